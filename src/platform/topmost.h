#pragma once
// Keeps a top-level window above all windows that are not top-most, keeping its place and size.
// Does nothing where the compositor alone stacks the windows (platform::windowSystemPlacesWindows).

class QWidget;

namespace platform {

void setTopMost(QWidget *window, bool on);

} // namespace platform
