#include "windowsystem.h"

#include <QGuiApplication>

#if defined(ZORVAN_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform {

bool windowSystemPlacesWindows()
{
    // Qt's Wayland platforms are named "wayland", "wayland-egl", "wayland-brcm" and so on.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void sendToWindowSystemNow()
{
#if defined(ZORVAN_HAVE_XCB) && QT_CONFIG(xcb)
    // Only where Qt itself talks to an X server (the offscreen platform has an X11 interface of
    // its own, without a connection).
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (xcb_connection_t *connection = x11->connection())
        xcb_flush(connection);
#endif
}

} // namespace platform
