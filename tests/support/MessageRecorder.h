#pragma once
// Records every message the code under test shows instead of opening a box.
// Install one for the span of a test (or a whole test class); it restores the box when it goes.

#include "common/messages.h"

#include <QList>
#include <QString>

struct RecordedMessage {
    QString text;
    MsgIcon icon = MsgIcon::None;
    QString caption;
};

class MessageRecorder {
public:
    MessageRecorder()
    {
        setMessageSink([this](const QString &text, MsgIcon icon, const QString &caption) {
            messages.append({text, icon, caption});
        });
    }
    ~MessageRecorder() { setMessageSink({}); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    void clear() { messages.clear(); }
    qsizetype count() const { return messages.size(); }
    bool isEmpty() const { return messages.isEmpty(); }
    const RecordedMessage &last() const { return messages.last(); }

    QList<RecordedMessage> messages;
};
