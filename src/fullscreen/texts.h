#pragma once
// The texts of the full-screen view.

#include <QString>

namespace fullscreen::texts {

inline const QString mnuOpt = QStringLiteral("opt");
inline const QString mnuOptOnTop = QStringLiteral("最前面      G");
inline const QString mnuAutoPlay = QStringLiteral("自动浏览    A");
inline const QString mnuScroll = QStringLiteral("自动滚动");
inline const QString mnuScrollStop = QStringLiteral("停止       S");
inline const QString mnuScrollUpToDown = QStringLiteral("上下循回   D");
inline const QString mnuScrollLeftToRight = QStringLiteral("左右循回   F");
inline const QString mnuZoom = QStringLiteral("缩放");
inline const QString mnuZoomIn = QStringLiteral("放大       I");
inline const QString mnuZoomOut = QStringLiteral("缩小       O");
inline const QString mnuUnZoom = QStringLiteral("原始大小   U");
inline const QString mnuOptBack = QStringLiteral("回到窗口    Esc");

// Each hint is stored in two pieces.
inline const QString verticalHint = QStringLiteral("当图片高") + QStringLiteral("度大于屏幕时才会显示滚动效果");
inline const QString horizontalHint = QStringLiteral("当图片宽") + QStringLiteral("度大于屏幕时才会显示滚动效果");

// Names and descriptions a screen reader speaks.
inline const QString viewName = QStringLiteral("全屏查看");
inline const QString pictureName = QStringLiteral("全屏图片");
inline const QString hintDescription = QStringLiteral("滚动提示");

} // namespace fullscreen::texts
