#include "icon.h"

QIcon programIcon()
{
    // Made once and shared by every window: each new QIcon would look up and read its files
    // again. Never destroyed, as pixmaps must not outlive the application object.
    static const QIcon *icon = [] {
        // The pictures live in the core library's resources, which a static link may drop
        // unless they are named here.
        Q_INIT_RESOURCE(zorvan);
        auto *made = new QIcon;
        // The sizes windows use; the large ones are for the desktop's menus and are installed
        // apart.
        for (int size : {16, 22, 24, 32, 48, 64})
            made->addFile(QStringLiteral(":/icons/zorvan-%1.png").arg(size), QSize(size, size));
        return made;
    }();
    return *icon;
}
