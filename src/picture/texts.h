#pragma once
// The texts a picture window shows: its caption and the status panels.

#include <QString>

namespace picture::texts {

// Names a screen reader speaks.
inline const QString windowName = QStringLiteral("图片窗口");
inline const QString pictureName = QStringLiteral("图片");
// A list with no entries to step through (never shown: stepping then does nothing).
inline const QString emptyList = QStringLiteral("列表为空");

inline QString title(const QString &tag) { return QStringLiteral("图") + tag + QStringLiteral(" "); }
inline QString loadingCaption(const QString &title, const QString &found)
{
    return title + QStringLiteral("(") + found + QStringLiteral(")") + QStringLiteral(" 读取中请稍候...");
}
inline QString caption(const QString &title, const QString &found)
{
    return title + QStringLiteral("(") + found + QStringLiteral(")");
}
inline QString loadingStatus(const QString &title) { return title + QStringLiteral("正在读取图片..."); }
inline QString failure(const QString &description) { return description + QStringLiteral(" Opic"); }

QString statusFile(const QString &tag, const QString &path);
QString statusCount(int pos, int lastIndex);
QString statusSize(int width, int height);
// "大小: 1.5 KB": bytes under 1024 as they are, then KB and MB rounded to one decimal place.
QString statusBytes(qint64 bytes);

} // namespace picture::texts
