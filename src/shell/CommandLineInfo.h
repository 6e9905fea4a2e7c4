#pragma once
// The command line's two questions about the program itself, answered before anything else
// starts: no window, no lock, no KD.CFG.

#include <QString>
#include <QStringList>

// What to print on standard output for the arguments after the program's name: the usage for
// --help or -h, the version for --version or -v, each only as the sole argument; an empty text
// for any other command line, whose arguments name pictures.
QString commandLineInfo(const QStringList &arguments);
