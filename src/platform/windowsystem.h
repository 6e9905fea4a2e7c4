#pragma once
// What the window system lets a program do with its own top-level windows.

namespace platform {

// True where the compositor alone places and stacks the windows (a Wayland session): a
// program's position for its window and a keep-above hint are not honoured there.
bool windowSystemPlacesWindows();

// Sends what the program has asked of the window system (a window hidden, a window destroyed)
// now rather than at the event loop's next turn: for a program about to wait for something, or
// to end, whose windows must leave the screen first.
void sendToWindowSystemNow();

} // namespace platform
