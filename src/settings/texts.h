#pragma once
// The texts of the settings file: the two messages a user reads, and why a record was refused.

#include <QString>

namespace settings::texts {

inline const QString loadError = QStringLiteral("LoadOptions Error !");
inline const QString saveError = QStringLiteral("SaveOptions Error !");

inline const QString notRegularFile = QStringLiteral("不是普通文件");
inline QString pathTooLong(qsizetype bytes) { return QStringLiteral("路径过长 (%1 字节)").arg(bytes); }
inline QString pathLengthOutOfRecord(int length) { return QStringLiteral("路径长度 %1 超出记录").arg(length); }

} // namespace settings::texts
