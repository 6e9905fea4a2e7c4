#pragma once
// The texts of the About box.

#include <QString>

namespace about::texts {

inline const QString caption = QStringLiteral("关于 Zorvan");
inline const QString name = QStringLiteral("Zorvan(Ostrel) v1.81");
inline const QString subtitle = QStringLiteral("多窗口图片查看器");
// Five short lines, so that none wraps in the notice's width whichever CJK font draws them.
inline const QString notice = QStringLiteral("本程序可以免费使用和复制。\r\n"
                                             "使用后果由使用者自行承担。\r\n"
                                             "有什么建议和意见请写信给我。\r\n"
                                             "\r\n"
                                             "Zorvan 开发者保留所有权利。");
inline const QString footer = QStringLiteral("感谢您使用 Zorvan!");
inline const QString ok = QStringLiteral("确定");

// The name a screen reader speaks for the program's icon.
inline const QString iconName = QStringLiteral("程序图标");
} // namespace about::texts
