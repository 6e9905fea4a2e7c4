/*
 * Gives the usage for --help or -h, the version for --version or -v, and an empty text for any
 * other command line.
 */
#include "CommandLineInfo.h"

#include "texts.h"

QString commandLineInfo(const QStringList &arguments)
{
    if (arguments.size() != 1)
        return QString();
    const QString &only = arguments.first();
    if (only == QLatin1String("--help") || only == QLatin1String("-h"))
        return shell::texts::usage;
    if (only == QLatin1String("--version") || only == QLatin1String("-v"))
        return shell::texts::version;
    return QString();
}
