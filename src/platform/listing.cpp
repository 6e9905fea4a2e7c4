#include "listing.h"

#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace platform {

namespace {

bool endsInOneOf(const QString &name, const QStringList &upperEndings)
{
    for (const QString &ending : upperEndings)
        if (name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QStringList filesEndingIn(const QString &folder, const QStringList &upperEndings)
{
    QStringList names;
#ifdef Q_OS_WIN
    QStringList filters;
    for (const QString &ending : upperEndings)
        filters << QLatin1Char('*') + ending;
    names = QDir(folder).entryList(filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
#else
    const QByteArray encoded = QFile::encodeName(folder);
    DIR *dir = opendir(encoded.constData());
    if (!dir)
        return names;
    const int dirFd = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!endsInOneOf(name, upperEndings))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            regular = fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (regular)
            names << name;
    }
    closedir(dir);
#endif
    return names;
}

} // namespace platform
