#pragma once
// Reading a folder's file names quickly: the browse panel lists folders of tens of thousands.

#include <QString>
#include <QStringList>

namespace platform {

// Names of the regular files in folder (hidden ones too; links count as what they point to)
// whose name ends, in any letter case, in one of the given endings ("*.GIF" style patterns
// reduced to ".GIF"). In the order the file system gives them.
QStringList filesEndingIn(const QString &folder, const QStringList &upperEndings);

} // namespace platform
