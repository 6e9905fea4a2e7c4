#pragma once
// File lookups with the rules of the program's file checks.

#include "nativepath.h"

#include <QString>

#include <optional>

namespace platform {

// Hidden files: the Windows attribute; elsewhere a name starting with ".".
bool isHidden(const QString &path);
// System files exist on Windows only.
bool isSystemFile(const QString &path);

// Looks pattern up in its folder ('*' and '?' are wildcards in its last part) and returns the
// stored name of the first regular file that matches and is neither hidden nor a system file;
// empty when none matches. Names compare with the platform's own case rules.
QString findFirstFile(const QString &pattern);
// The same, known being statPath(pattern) when the caller has just taken it (a name without
// wildcards is then not looked up again).
QString findFirstFile(const QString &pattern, const std::optional<FileStatus> &known);

// A program folder that belongs to the system (installed for everybody), even when this user
// (root, say) could write there.
bool isSystemWideInstall(const QString &programFolder);

} // namespace platform
