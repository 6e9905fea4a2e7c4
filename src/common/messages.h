#pragma once
// Every message box of the program goes through showMessage, so tests can record them.

#include <functional>
#include <QString>

enum class MsgIcon { None, Information, Warning, Stop };

// Shows a modal message box with an OK button. An empty caption means the application title.
void showMessage(const QString &text, MsgIcon icon = MsgIcon::None, const QString &caption = QString());

// Replaces the message box by a recorder (tests); pass an empty function to restore the box.
using MessageSink = std::function<void(const QString &text, MsgIcon icon, const QString &caption)>;
void setMessageSink(MessageSink sink);
