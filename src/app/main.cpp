#include "platform/commandline.h"
#include "platform/memory.h"
#include "shell/CommandLineInfo.h"
#include "shell/frmMain.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    const QStringList arguments = platform::commandLineArguments(argc, argv);
    // --help and --version are answered before anything starts, without a display.
    const QString info = commandLineInfo(arguments);
    if (!info.isEmpty()) {
        std::fputs(info.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The reading threads need no memory arenas of their own.
    platform::limitAllocatorArenas();
    frmMain::prepare();
    QApplication app(argc, argv);
    return frmMain::run(app, arguments);
}
