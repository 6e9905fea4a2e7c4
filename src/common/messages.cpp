#include "messages.h"

#include "KdMod.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageSink &sink()
{
    static MessageSink s;
    return s;
}
} // namespace

void setMessageSink(MessageSink s) { sink() = std::move(s); }

void showMessage(const QString &text, MsgIcon icon, const QString &caption)
{
    const QString title = caption.isEmpty() ? KdMod::AppTitle : caption;
    if (sink()) {
        sink()(text, icon, title);
        return;
    }
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MsgIcon::Information: boxIcon = QMessageBox::Information; break;
    case MsgIcon::Warning: boxIcon = QMessageBox::Warning; break;
    case MsgIcon::Stop: boxIcon = QMessageBox::Critical; break;
    case MsgIcon::None: break;
    }
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
