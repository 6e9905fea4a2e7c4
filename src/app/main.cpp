#include "shell/CommandLineInfo.h"
#include "shell/frmMain.h"

#include <QApplication>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
    // --help and --version are answered before anything starts, without a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString info = commandLineInfo(arguments);
    if (!info.isEmpty()) {
        std::fputs(info.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
#ifdef __GLIBC__
    // The reading threads need no memory arenas of their own; fewer arenas keep the
    // resident size flat over a long slide show.
    mallopt(M_ARENA_MAX, 2);
#endif
    frmMain::prepare();
    QApplication app(argc, argv);
    return frmMain::run(app, frmMain::commandLineArguments(argc, argv));
}
