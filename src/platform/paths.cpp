#include "paths.h"

#include <QDir>

namespace paths {

QChar separator()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QString separatorText() { return QString(separator()); }

QString fileNameOf(const QString &path)
{
    const qsizetype at = path.lastIndexOf(separator());
    return at < 0 ? path : path.mid(at + 1);
}

QString folderOf(const QString &path)
{
    const qsizetype at = path.lastIndexOf(separator());
    return at < 0 ? QString() : path.left(at + 1);
}

QString join(const QString &folder, const QString &name) { return folder + separator() + name; }

QString asPrefix(const QString &path) { return path + separator(); }

QString inFolder(const QString &prefix, const QString &name) { return prefix + name; }

QString withoutTrailingSeparator(const QString &path)
{
    QString p = path;
    const auto isDriveRoot = [](const QString &t) { return t.size() == 3 && t.at(1) == QLatin1Char(':'); };
    while (p.size() > 1 && p.endsWith(separator()) && !isDriveRoot(p))
        p.chop(1);
    return p;
}

QString parentFolder(const QString &folder)
{
    const QString parent = withoutTrailingSeparator(folderOf(folder));
    return parent == folder || parent == QLatin1String(".") ? QString() : parent;
}

QString entryOf(const QString &folder, const QString &name)
{
    return folder.endsWith(separator()) ? folder + name : folder + separator() + name;
}

bool hiddenByName(const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return false;
#else
    return name.startsWith(QLatin1Char('.'));
#endif
}

QString fromQt(const QString &path) { return QDir::toNativeSeparators(path); }

QString lastFourUpper(const QString &path) { return path.right(4).toUpper(); }

bool caseSensitiveFileNames()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return false;
#else
    return true;
#endif
}

} // namespace paths
