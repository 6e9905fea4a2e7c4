#pragma once
// The texts of failures every part of the program may meet.

#include <QString>

namespace common::texts {

inline const QString outOfMemory = QStringLiteral("内存不足");

} // namespace common::texts
