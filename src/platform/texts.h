#pragma once
// The texts of the system's answers that a user may read.

#include <QString>

namespace platform::texts {

inline QString deviceNotReady(const QString &root) { return QStringLiteral("设备未准备好: %1").arg(root); }

} // namespace platform::texts
