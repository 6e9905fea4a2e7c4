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

// Names and descriptions a screen reader speaks.
inline const QString panelName = QStringLiteral("浏览窗口");
inline const QString titleBarName = title + QStringLiteral("标题栏");
inline const QString titleBarDescription =
    QStringLiteral("拖到主窗口的左半或右半可把浏览窗口停靠在那一侧；双击隐藏浏览窗口；右键打开停靠菜单");
inline const QString driveListName = QStringLiteral("驱动器列表");
inline const QString folderListName = QStringLiteral("文件夹列表");
inline const QString fileListName = QStringLiteral("图片文件列表");

} // namespace browse::texts
