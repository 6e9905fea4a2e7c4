#pragma once
// Reading a folder's names quickly: the browse panel lists folders of tens of thousands.
// Names are matched and sorted on the bytes the file system gives, and only the names kept
// become QStrings.

#include <QString>
#include <QStringList>

namespace platform {

// Names of the regular files in folder (hidden ones too; links count as what they point to)
// whose name ends, in any letter case, in one of the given ASCII endings (".GIF" style),
// sorted without regard to case. Names equal but for case keep the file system's order.
// An unreadable folder gives no names.
QStringList filesEndingIn(const QString &folder, const QStringList &upperEndings);

// Names of the folders in folder (links count as what they point to; "." and ".." left out),
// sorted as above. Names starting with a dot are kept; on Windows folders marked hidden are not.
QStringList subfoldersOf(const QString &folder);

} // namespace platform
