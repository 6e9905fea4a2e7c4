#include "shell/frmMain.h"

#include <QApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Two read-ahead threads need no memory arenas of their own; fewer arenas keep the
    // resident size flat over a long slide show.
    mallopt(M_ARENA_MAX, 2);
#endif
    QApplication app(argc, argv);
    return frmMain::run(app, frmMain::commandLineArguments(argc, argv));
}
