#pragma once
// The texts of the browse panel.

#include <QString>

namespace browse::texts {

inline const QString title = QStringLiteral("浏览窗口");
inline QString driveNotReady(const QString &drive)
{
    return QStringLiteral("驱动器[") + drive + QStringLiteral("]未准备好!");
}
inline QString folderNotOpened(const QString &folder) { return QStringLiteral("无法打开文件夹: ") + folder; }
inline const QString filePattern = QStringLiteral("*.GIF;*.JPG;*.BMP;*.DIB;*.ICO;*.WMF;*.EMF");

} // namespace browse::texts
