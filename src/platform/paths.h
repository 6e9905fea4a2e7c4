#pragma once
// Path texts as the program builds them: joined with the native separator, never normalised,
// so a doubled separator at a root stays as it is (it names the same file).

#include <QString>

namespace paths {

// "\" on Windows, "/" elsewhere.
QChar separator();
QString separatorText();

// The part after the last separator; all of the path when it has none.
QString fileNameOf(const QString &path);

// The path up to and including its last separator; empty when it has none.
QString folderOf(const QString &path);

// folder + separator + name, whatever the folder ends in.
QString join(const QString &folder, const QString &name);
// A folder as a prefix of its entries' paths: path + separator, whatever path ends in.
QString asPrefix(const QString &path);
// The path of name in the folder prefix gives (a folder with its trailing separator, as
// folderOf and asPrefix give it).
QString inFolder(const QString &prefix, const QString &name);
// A folder's path as the lists show it: no trailing separator, except at a root ("/", "C:\").
QString withoutTrailingSeparator(const QString &path);
// The folder that holds folder (as withoutTrailingSeparator gives it); empty at a root or for a
// name with no folder.
QString parentFolder(const QString &folder);
// The path of name in folder, whether or not folder ends in a separator (a root does).
QString entryOf(const QString &folder, const QString &name);
// A name hidden by its form alone: one starting with a dot, except on Windows (where a file's
// attribute hides it).
bool hiddenByName(const QString &name);
// A path Qt gave (with "/" between the names) in the platform's own separators.
QString fromQt(const QString &path);

// The last four characters upper-cased (all of it when shorter).
QString lastFourUpper(const QString &path);

// Letter case matters for file names on this platform.
bool caseSensitiveFileNames();

} // namespace paths
