#include "commandline.h"

#include "nativepath.h"

#ifdef Q_OS_WIN
#include <shellapi.h>
#include <windows.h>
#endif

namespace platform {

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
#ifdef Q_OS_WIN
    // argv is in the ANSI code page, which may lack a name's characters: the wide one has them.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
    const QString text = arguments.join(QLatin1Char(' ')).trimmed();
    return text.isEmpty() ? QStringList() : splitCommandLine(text);
#else
    for (int i = 1; i < argc; ++i)
        arguments << fromNativePath(QByteArray(argv[i]));
    return arguments;
#endif
}

QStringList splitCommandLine(const QString &trimmed)
{
    if (!trimmed.contains(QLatin1Char(' ')))
        return {trimmed};
    return trimmed.split(QLatin1Char(' '));
}

} // namespace platform
