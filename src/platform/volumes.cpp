#include "volumes.h"

#include "common/Failure.h"
#include "lookup.h"
#include "paths.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStorageInfo>

#ifdef Q_OS_LINUX
#include <mntent.h>
#include <stdio.h>
#endif

namespace platform {

namespace {

// (mount point, file system type) of every mounted volume, from the mount table alone: nothing
// is asked of the volumes themselves, so a share that answers nothing holds nobody up.
QList<QPair<QString, QByteArray>> mountTable()
{
    QList<QPair<QString, QByteArray>> table;
#ifdef Q_OS_LINUX
    FILE *mounts = setmntent("/proc/self/mounts", "r");
    if (!mounts)
        return table;
    while (const mntent *entry = getmntent(mounts))
        table.append({QFile::decodeName(entry->mnt_dir), QByteArray(entry->mnt_type)});
    endmntent(mounts);
#else
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        table.append({volume.rootPath(), volume.fileSystemType()});
#endif
    return table;
}

} // namespace

QStringList volumes()
{
    QStringList roots;
#ifdef Q_OS_WIN
    for (const QFileInfo &drive : QDir::drives())
        roots << QDir::toNativeSeparators(drive.absoluteFilePath()).left(2).toLower();
#else
    roots << QStringLiteral("/");
    QStringList others;
    for (const auto &[root, type] : mountTable()) {
        if (root == QLatin1String("/") || root.isEmpty())
            continue;
        // Pseudo file systems are no place for pictures.
        if (type == "proc" || type == "sysfs" || type == "devpts" || type == "cgroup" || type == "cgroup2" ||
            type == "securityfs" || type == "debugfs" || type == "tracefs" || type == "pstore" || type == "bpf" ||
            type == "mqueue" || type == "hugetlbfs" || type == "configfs" || type == "fusectl" || type == "autofs" ||
            type == "binfmt_misc" || type == "nsfs" || type == "rpc_pipefs" || type == "efivarfs" ||
            type == "devtmpfs" || type == "selinuxfs")
            continue;
        if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
            root.startsWith(QLatin1String("/dev")) || root.startsWith(QLatin1String("/run")))
            continue;
        if (!others.contains(root))
            others << root;
    }
    others.sort();
    roots << others;
#endif
    return roots;
}

QString volumeOf(const QString &path)
{
#ifdef Q_OS_WIN
    return path.left(2);
#else
    QString best = QStringLiteral("/");
    for (const QString &root : volumes()) {
        if (root.size() > best.size() && (path == root || path.startsWith(root + paths::separator())))
            best = root;
    }
    return best;
#endif
}

QString driveTextUpper(const QString &drive) { return paths::caseSensitiveFileNames() ? drive : drive.toUpper(); }

void checkVolumeReady(const QString &root)
{
    // A volume that does not answer at once (a share) is not held against it: its listing,
    // on a worker, fills the lists when it answers.
    const std::optional<FileStatus> status = statWithin(root);
    if (status && !(status->isDir && status->readable))
        throw Failure(texts::deviceNotReady(root));
}

} // namespace platform
