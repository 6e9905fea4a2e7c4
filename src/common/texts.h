#pragma once
// The program's name as its windows and message boxes show it, and the texts of failures every
// part of the program may meet.

#include <QString>

namespace common::texts {

// The application title, also the caption of every message box that names none.
inline const QString appTitle = QStringLiteral("Zorvan(Ostrel)");

inline const QString outOfMemory = QStringLiteral("内存不足");

} // namespace common::texts
