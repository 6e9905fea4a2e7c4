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
