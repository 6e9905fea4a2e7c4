#include "PictureCache.h"

#include "common/Failure.h"
#include "decode.h"
#include "platform/nativepath.h"

#include <QRunnable>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

PictureCache &PictureCache::instance()
{
    // Never destroyed: pictures may still be let go during the program's exit.
    static PictureCache *cache = new PictureCache;
    return *cache;
}

PictureCache::PictureCache()
{
    pool.setMaxThreadCount(2);
    pool.setExpiryTimeout(5000);
    // A few full-size photos, and never more than an eighth of the machine's memory.
    qint64 physical = 8LL * 1024 * 1024 * 1024;
#ifdef Q_OS_UNIX
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        physical = qint64(pages) * pageSize;
#endif
    maxBytes = qMin<qint64>(physical / 8, 400LL * 1024 * 1024);
}

PictureCache::~PictureCache() { clear(); }

PictureCache::Stamp PictureCache::stampOf(const QString &path)
{
    const platform::FileStatus status = platform::statPath(path);
    Stamp s;
    if (status.isFile) {
        s.size = status.size;
        s.modifiedNs = status.modifiedNs;
        s.changedNs = status.changedNs;
        s.inode = status.inode;
        s.device = status.device;
    }
    return s;
}

qint64 PictureCache::bytesOf(const Picture &picture)
{
    return picture.isVector() ? 0 : qint64(picture.image().sizeInBytes());
}

Picture PictureCache::load(const QString &path, const decode::FirstRows *first)
{
    const Stamp now = stampOf(path);
    {
        QMutexLocker lock(&mutex);
        auto it = entries.find(path);
        if (it != entries.end()) {
            std::shared_ptr<Entry> entry = it.value();
            if (entry->stamp == now && now.size >= 0) {
                while (entry->started && !entry->ready && !entry->failed)
                    finished.wait(&mutex);
                if (entry->ready)
                    return entry->picture;
            }
            if (!entry->started)
                entries.erase(it); // still queued: the user's own read goes first
        }
    }
    return decode::decodeFile(path, first);
}

void PictureCache::prefetch(const QStringList &paths)
{
    QList<QString> toStart;
    quint64 gen = 0;
    {
        QMutexLocker lock(&mutex);
        gen = ++generation;
        wanted = paths;
        // Wishes the user has left behind are dropped.
        for (auto it = entries.begin(); it != entries.end();) {
            if (!paths.contains(it.key()) && (it.value()->ready || it.value()->failed || !it.value()->started))
                it = entries.erase(it);
            else
                ++it;
        }
        for (const QString &path : paths) {
            const Stamp stamp = stampOf(path);
            if (stamp.size < 0)
                continue;
            auto it = entries.find(path);
            if (it != entries.end() && it.value()->stamp == stamp)
                continue;
            auto entry = std::make_shared<Entry>();
            entry->stamp = stamp;
            entries.insert(path, entry);
            toStart << path;
        }
    }
    for (const QString &path : toStart)
        pool.start([this, path, gen] { runJob(path, gen); });
}

void PictureCache::runJob(const QString &path, quint64)
{
    std::shared_ptr<Entry> entry;
    {
        QMutexLocker lock(&mutex);
        auto it = entries.find(path);
        if (it == entries.end())
            return; // dropped meanwhile
        entry = it.value();
        if (entry->started)
            return;
        entry->started = true;
    }
    Picture picture;
    bool ok = true;
    try {
        picture = decode::decodeFile(path);
    } catch (...) {
        ok = false; // the user's own read will report it
    }
    QMutexLocker lock(&mutex);
    if (ok) {
        entry->picture = picture;
        entry->ready = true;
    } else {
        entry->failed = true;
    }
    trimLocked();
    finished.wakeAll();
}

void PictureCache::trimLocked()
{
    // Over budget: let go of finished pictures, least wanted first.
    qint64 total = 0;
    for (const auto &entry : std::as_const(entries))
        total += bytesOf(entry->picture);
    for (qsizetype i = wanted.size() - 1; i >= 0 && total > maxBytes; --i) {
        auto it = entries.find(wanted.at(i));
        if (it != entries.end() && it.value()->ready) {
            total -= bytesOf(it.value()->picture);
            it.value()->picture = Picture();
            it.value()->ready = false;
            it.value()->failed = true;
        }
    }
}

int PictureCache::cachedCount()
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const auto &entry : std::as_const(entries))
        n += entry->ready ? 1 : 0;
    return n;
}

void PictureCache::clear()
{
    {
        QMutexLocker lock(&mutex);
        for (auto it = entries.begin(); it != entries.end();) {
            if (!it.value()->started)
                it = entries.erase(it);
            else
                ++it;
        }
    }
    pool.waitForDone();
    QMutexLocker lock(&mutex);
    entries.clear();
    wanted.clear();
}
