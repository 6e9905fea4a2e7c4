#pragma once
// What the window system lets a program do with its own top-level windows.

namespace platform {

// True where the compositor alone places and stacks the windows (a Wayland session): a
// program's position for its window and a keep-above hint are not honoured there.
bool windowSystemPlacesWindows();

} // namespace platform
