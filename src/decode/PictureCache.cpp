#include "PictureCache.h"

#include "Animation.h"
#include "common/Failure.h"
#include "decode.h"
#include "platform/nativepath.h"
#include "texts.h"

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

void PictureCache::setBudget(qint64 bytes)
{
    QMutexLocker lock(&mutex);
    maxBytes = bytes;
}

qint64 PictureCache::bytesOf(const Picture &picture)
{
    // An animation holds its file besides its first frame.
    const qint64 file = picture.isAnimated() ? picture.animation()->byteCount() : 0;
    return picture.isVector() ? 0 : qint64(picture.image().sizeInBytes()) + file;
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
            // Queued, failed, or a read of the file as it was: the user's own read goes first.
            entry->stop = true;
            entries.remove(path);
        }
    }
    return decode::decodeFile(path, first);
}

void PictureCache::prefetch(const QStringList &paths)
{
    QList<QString> toStart;
    {
        QMutexLocker lock(&mutex);
        wanted = paths;
        // Wishes the user has left behind are dropped, and their reads stopped.
        for (auto it = entries.begin(); it != entries.end();) {
            if (paths.contains(it.key())) {
                ++it;
                continue;
            }
            it.value()->stop = true;
            it = entries.erase(it);
        }
        for (const QString &path : paths) {
            const Stamp stamp = stampOf(path);
            if (stamp.size < 0)
                continue;
            auto it = entries.find(path);
            if (it != entries.end() && it.value()->stamp == stamp)
                continue;
            if (it != entries.end())
                it.value()->stop = true; // a read of the file as it was
            auto entry = std::make_shared<Entry>();
            entry->stamp = stamp;
            entries.insert(path, entry);
            toStart << path;
        }
    }
    for (const QString &path : toStart)
        pool.start([this, path] { runJob(path); });
}

void PictureCache::admitLocked(Entry &entry, QSize size)
{
    // What the pictures held and the reads under way take, against what this one would.
    qint64 taken = 0;
    for (const auto &other : std::as_const(entries))
        if (other.get() != &entry)
            taken += bytesOf(other->picture) + other->reserved;
    const qint64 needed = qint64(size.width()) * size.height() * 4;
    if (taken + needed > maxBytes)
        throw Failure(decode::texts::stopped()); // the user's own read decides when the step comes
    entry.reserved = needed;
}

void PictureCache::runJob(const QString &path)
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
        decode::Control control;
        control.stop = &entry->stop;
        control.admit = [&](QSize size) {
            QMutexLocker lock(&mutex);
            admitLocked(*entry, size);
        };
        picture = decode::decodeFile(path, control);
    } catch (...) {
        ok = false; // the user's own read will report it
    }
    QMutexLocker lock(&mutex);
    entry->reserved = 0;
    if (ok && !entry->stop) {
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
        for (const auto &entry : std::as_const(entries))
            entry->stop = true;
        entries.clear();
        wanted.clear();
    }
    // Queued reads find their entry gone; running ones stop at their next rows or scan.
    pool.waitForDone();
}
