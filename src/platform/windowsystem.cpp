#include "windowsystem.h"

#include <QGuiApplication>

namespace platform {

bool windowSystemPlacesWindows()
{
    // Qt's Wayland platforms are named "wayland", "wayland-egl", "wayland-brcm" and so on.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace platform
