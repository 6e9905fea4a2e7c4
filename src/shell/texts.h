#pragma once
// The texts of the main window: its captions, menus and messages.

#include <QString>

namespace shell::texts {

inline const QString mainCaption = QStringLiteral("Zorvan");
inline const QString alreadyRunning = QStringLiteral("程序已经运行!");
inline const QString pickAFile = QStringLiteral("在浏览窗口指定一个文件,或直接把文件拖到Morrik的窗口即可!");
inline QString pictureWindowCaption(int number) { return QStringLiteral("图") + QString::number(number); }

inline const QString mnuFile = QStringLiteral("文件(&F)");
inline const QString mnuFileNew = QStringLiteral("新窗口(&N)");
inline const QString mnuFileClose = QStringLiteral("关闭(&C)");
inline const QString mnuFileBrowse = QStringLiteral("浏览(&B)");
inline const QString mnuFileBrowseAuto = QStringLiteral("自动      Space");
inline const QString mnuFileBrowseFrist = QStringLiteral("首幅      Left");
inline const QString mnuFileBrowsePrev = QStringLiteral("上一幅    Up");
inline const QString mnuFileBrowseNext = QStringLiteral("下一幅    Down");
inline const QString mnuFileBrowseLast = QStringLiteral("末幅      Right");
inline const QString mnuFileBrowseWindow = QStringLiteral("浏览窗口(&W)");
inline const QString mnuFileFullWindow = QStringLiteral("全屏(&F)");
inline const QString mnuFileExit = QStringLiteral("退出(&E)");
inline const QString mnuWindows = QStringLiteral("窗口(&W)");
inline const QString mnuWindowsHorizontal = QStringLiteral("水平平铺(&H)");
inline const QString mnuWindowsVertical = QStringLiteral("垂直平铺(&V)");
inline const QString mnuWindowsCascade = QStringLiteral("层叠(&C)");
inline const QString mnuWindowsArrangeIcons = QStringLiteral("排列图标(&A)");
inline const QString mnuWindowsMinimized = QStringLiteral("全部最小化(&M)");
inline const QString mnuWindowsCloseAll = QStringLiteral("全部关闭(&L)");
inline const QString mnuHelpAbout = QStringLiteral("关于(&A)");
inline const QString Bmenu = QStringLiteral("BMenu");
inline const QString BMenuClose = QStringLiteral("关闭(&C)");
inline const QString BMenuAlignLeft = QStringLiteral("靠左(&L)");
inline const QString BMenuAlignRight = QStringLiteral("靠右(&R)");

inline const QString statusPanel = QStringLiteral("状态栏第%1栏");

} // namespace shell::texts
