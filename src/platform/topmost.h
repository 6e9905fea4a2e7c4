#pragma once
// Keeps a top-level window above all windows that are not top-most, keeping its place and size.

class QWidget;

namespace platform {

void setTopMost(QWidget *window, bool on);

} // namespace platform
