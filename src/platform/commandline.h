#pragma once
// The paths named on the command line, as the system hands them over.

#include <QString>
#include <QStringList>

namespace platform {

// The arguments after the program's name. Windows hands a program one text: it is trimmed and
// split at single spaces. Elsewhere the system has split it already: each argument is one path,
// spaces and all, its bytes kept whatever they are (see nativepath.h).
QStringList commandLineArguments(int argc, char **argv);

// Split at every single space; two spaces in a row give an empty argument.
QStringList splitCommandLine(const QString &trimmed);

} // namespace platform
