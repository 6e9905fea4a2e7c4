/*
 * Looks files up under the program's rules: a file counts only when it is a regular file that is
 * neither hidden nor a system file. findFirstFile turns a plain name or a wildcard pattern into
 * the stored name of the first such file in its folder. isSystemWideInstall tells whether a
 * program folder lies under a location that belongs to the system.
 */
#include "files.h"

#include "listing.h"
#include "nativepath.h"
#include "paths.h"

#include <QDir>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform {

bool isHidden(const QString &path)
{
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
#else
    return paths::fileNameOf(path).startsWith(QLatin1Char('.'));
#endif
}

bool isSystemFile(const QString &path)
{
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_SYSTEM);
#else
    Q_UNUSED(path);
    return false;
#endif
}

namespace {

bool hasWildcard(const QString &name) { return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')); }

bool isPlainFile(const QString &path, const FileStatus &status)
{
    return status.isFile && !isHidden(path) && !isSystemFile(path);
}

} // namespace

QString findFirstFile(const QString &pattern) { return findFirstFile(pattern, std::nullopt); }

QString findFirstFile(const QString &pattern, const std::optional<FileStatus> &known)
{
    const QString name = paths::fileNameOf(pattern);
    if (name.isEmpty())
        return QString();
    QString folder = paths::folderOf(pattern);
    // A pattern with no folder part is looked up in the current directory. The separator is added
    // because the folder and name are joined by plain concatenation.
    if (folder.isEmpty())
        folder = QDir::currentPath() + paths::separator();
    if (!hasWildcard(name)) {
        const QString full = folder + name;
        // A status the caller has already taken is used as given, which saves a second stat of the
        // same path.
        if (!isPlainFile(full, known ? *known : statPath(full)))
            return QString();
        if (paths::caseSensitiveFileNames())
            return name;
        // Report the name as stored, not as asked for.
        const QStringList stored = QDir(folder).entryList({name}, QDir::Files | QDir::Hidden | QDir::System);
        // Listing the folder with the name as filter gives the stored spelling, so asking for
        // "A.JPG" returns "a.jpg". When the listing finds nothing, the name as asked is returned.
        return stored.isEmpty() ? name : stored.first();
    }
    const auto sensitivity = paths::caseSensitiveFileNames() ? QRegularExpression::NoPatternOption
                                                             : QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression re(
        QRegularExpression::wildcardToRegularExpression(name, QRegularExpression::UnanchoredWildcardConversion),
        sensitivity);
    // The unanchored conversion is anchored here so the whole name must match: "*.jpg" matches
    // "x.jpg" but not "x.jpg.bak".
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), sensitivity);
    // One empty ending lists every file of the folder in the listing's sorted order, so "first"
    // means first in that order.
    const QStringList entries = filesEndingIn(folder, {QString()});
    for (const QString &entry : entries) {
        if (anchored.match(entry).hasMatch() && isPlainFile(folder + entry, statPath(folder + entry)))
            return entry;
    }
    return QString();
}

bool isSystemWideInstall(const QString &programFolder)
{
#ifdef Q_OS_WIN
    const QString programFiles = qEnvironmentVariable("ProgramFiles");
    // Without the emptiness check, an unset variable would make startsWith of an empty prefix
    // match every folder.
    return !programFiles.isEmpty() &&
           programFolder.startsWith(QDir::fromNativeSeparators(programFiles), Qt::CaseInsensitive);
#else
    for (const char *root : {"/usr/", "/bin", "/sbin", "/opt/", "/snap/"})
        if (programFolder.startsWith(QLatin1String(root)))
            return true;
    return false;
#endif
}

} // namespace platform
