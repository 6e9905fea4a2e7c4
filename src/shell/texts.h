/*
 * Fixed user-visible strings, each an inline constant at namespace scope so every file that
 * includes the header shares one object. Menu labels carry Qt's ampersand mnemonics. One helper
 * builds the numbered captions of picture windows.
 */
#pragma once
// The texts of the main window: its captions, menus and messages.

#include <QString>

namespace shell::texts {

inline const QString mainCaption = QStringLiteral("Zorvan");
inline const QString alreadyRunning = QStringLiteral("程序已经运行!");
inline const QString pickAFile = QStringLiteral("在浏览窗口指定一个文件,或直接把文件拖到Morrik的窗口即可!");
// The prefix is followed by the number in decimal, so 1 gives 图1, the name the usage text gives
// the first picture's window.
inline QString pictureWindowCaption(int number) { return QStringLiteral("图") + QString::number(number); }

// Qt reads an ampersand in a label as marking the next letter as the Alt mnemonic, so (&F) shows
// an underlined F.
inline const QString mnuFile = QStringLiteral("文件(&F)");
inline const QString mnuFileNew = QStringLiteral("新窗口(&N)");
inline const QString mnuFileClose = QStringLiteral("关闭(&C)");
inline const QString mnuFileBrowse = QStringLiteral("浏览(&B)");
// The key name is part of the label text, not a shortcut. Two-character labels are padded with six
// spaces and three-character ones with four, so the keys line up when each Chinese character takes
// two columns.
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
// The popup menu's Close has the same text as the File menu's.
inline const QString BMenuClose = QStringLiteral("关闭(&C)");
inline const QString BMenuAlignLeft = QStringLiteral("靠左(&L)");
inline const QString BMenuAlignRight = QStringLiteral("靠右(&R)");

// Names and descriptions a screen reader speaks.
inline const QString statusPanel = QStringLiteral("状态栏第%1栏");
// These are accessible names; statusPanel, above, takes the panel's number through its %1
// placeholder.
inline const QString statusBar = QStringLiteral("状态栏");
// The least the first status panel keeps room for when the window is narrow.
inline const QString statusPanelShortest = QStringLiteral("图1 …");
inline const QString pictureArea = QStringLiteral("图片窗口区");
inline const QString sizeGrip = QStringLiteral("调整窗口大小的手柄");

// Why a step could not be taken; never shown, since those steps' failures are ignored.
inline const QString noSavedFolder = QStringLiteral("没有保存的文件夹");
inline const QString emptyFileList = QStringLiteral("文件列表为空");
inline const QString noPictureWindow = QStringLiteral("没有打开的图片窗口");
inline const QString fullScreenClosed = QStringLiteral("全屏窗口已关闭");

// `zorvan --version` and `zorvan --help`, printed on standard output.
inline const QString version = QStringLiteral("Zorvan(Ostrel) 1.81\n");
// Adjacent literals join at compile time into one literal. Like version, it ends with a newline,
// so printing it leaves the terminal on a fresh line.
inline const QString usage =
    QStringLiteral("用法: zorvan [图片文件 ...]\n"
                   "      zorvan --help | -h      显示本说明\n"
                   "      zorvan --version | -v   显示版本\n"
                   "\n"
                   "查看 BMP、DIB、ICO、WMF、EMF、GIF 和 JPG 图片。每个参数是一个图片文件的路径: 只有一个时\n"
                   "它显示在最大化的窗口“图1”中; 有几个时第一个在“图1”中, 其余的各开一个新窗口。路径的最后\n"
                   "四个字符 (不分大小写) 须是 .BMP .DIB .ICO .WMF .EMF .GIF .JPG 或 JPGE 之一。选项只在作为\n"
                   "唯一的参数时才是选项; 名为 -h 的图片请写作 ./-h。\n"
                   "\n"
                   "设置文件 KD.CFG 在程序所在的文件夹中; 该文件夹不可写或属于系统 (如 /usr/bin) 时, 在\n"
                   "$XDG_CONFIG_HOME/Zorvan/KD.CFG (通常为 ~/.config/Zorvan/KD.CFG)。\n"
                   "\n"
                   "主要按键 (文件列表和图片窗口中):\n"
                   "  Down / Up        下一幅 / 上一幅\n"
                   "  Left / Right     首幅 / 末幅\n"
                   "  Space            自动浏览, 每五秒一幅\n"
                   "  Enter            最大化图片窗口\n"
                   "  Tab, Shift+Tab   在图片窗口与驱动器、文件夹、文件列表之间移动\n"
                   "  Shift+F10, Menu  弹出菜单\n"
                   "  F3               显示或隐藏浏览窗口\n"
                   "  F4               全屏: Esc 或 X 返回, I 放大, O 缩小, U 原始大小, D 上下滚动,\n"
                   "                   F 左右滚动, S 停止滚动, A 自动浏览, G 最前面\n"
                   "  Del              关闭图片窗口\n"
                   "  Ctrl+Q           退出\n"
                   "\n"
                   "详见 man zorvan。\n");

} // namespace shell::texts
