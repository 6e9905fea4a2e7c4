#include "topmost.h"

#include "windowsystem.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform {

void setTopMost(QWidget *window, bool on)
{
    // Under Wayland Qt cannot keep a window above others: the flag would only make it unmap
    // the window and map a new one, which the view would show as a flash, for nothing.
    if (!window || windowSystemPlacesWindows())
        return;
#ifdef Q_OS_WIN
    SetWindowPos(reinterpret_cast<HWND>(window->winId()), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
#else
    const QRect geometry = window->geometry();
    const bool visible = window->isVisible();
    const Qt::WindowStates states = window->windowState();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        // Changing the flags hides the window; put it back where it was.
        window->setGeometry(geometry);
        window->setWindowState(states);
        window->show();
    }
#endif
}

} // namespace platform
