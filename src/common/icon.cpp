#include "icon.h"

QIcon programIcon()
{
    // The pictures live in the core library's resources, which a static link may drop unless
    // they are named here.
    Q_INIT_RESOURCE(zorvan);
    QIcon icon;
    // The sizes windows use; the large ones are for the desktop's menus and are installed apart.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/zorvan-%1.png").arg(size), QSize(size, size));
    return icon;
}
