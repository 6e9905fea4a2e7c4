#include "PictureCache.h"

#include "common/Failure.h"
#include "decode/Animation.h"
#include "decode/BufferPool.h"
#include "decode/decode.h"
#include "decode/LetGo.h"
#include "decode/texts.h"
#include "platform/lookup.h"
#include "platform/memory.h"
#include "platform/nativepath.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRunnable>
#include <QScopeGuard>
#include <QThread>

#include <climits>

PictureCache &PictureCache::instance()
{
    // Never destroyed: pictures may still be let go during the program's exit.
    static PictureCache *cache = new PictureCache;
    return *cache;
}

namespace {

QMutex hookMutex;
std::function<void(const QString &, int)> rowsHook;
std::function<void(const QString &)> statHook;
std::function<bool()> waitLimitHook; // main thread only

void runRowsHook(const QString &path, int rows)
{
    std::function<void(const QString &, int)> hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = rowsHook;
    }
    if (hook)
        hook(path, rows);
}

// Runs callback on the main thread, from its event loop.
void post(std::function<void()> callback)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(callback), Qt::QueuedConnection);
}

} // namespace

void PictureCache::setRowsHook(std::function<void(const QString &path, int rows)> hook)
{
    QMutexLocker lock(&hookMutex);
    rowsHook = std::move(hook);
}

void PictureCache::setStatHook(std::function<void(const QString &path)> hook)
{
    QMutexLocker lock(&hookMutex);
    statHook = std::move(hook);
}

void PictureCache::setWaitLimitHook(std::function<bool()> hook) { waitLimitHook = std::move(hook); }

PictureCache::PictureCache()
{
    // One read ahead at a time, most wanted first: the next picture's top is in sooner when it
    // does not share the processor with the previous one's.
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(5000);
    // A read a window waits for never waits behind another window's (slide shows run in
    // several); a read left behind stops at its next rows, so few run at once.
    foreground.setMaxThreadCount(WindowReadThreads);
    foreground.setExpiryTimeout(5000);
    // A few full-size photos, and never more than an eighth of the machine's memory.
    const qint64 physical = platform::physicalMemory(8LL * 1024 * 1024 * 1024);
    maxBytes = qMin<qint64>(physical / 8, 400LL * 1024 * 1024);
}

PictureCache::~PictureCache() { clear(); }

// ---------------------------------------------------------------- a window's read

PictureCache::Load::Load(PictureCache &owner, QString file, std::shared_ptr<Entry> read)
    : cache(owner), path(std::move(file)), entry(std::move(read))
{}

PictureCache::Load::~Load() { cache.release(path, std::move(entry)); }

std::optional<Picture> PictureCache::showableLocked(Entry &e, int rows)
{
    if (e.state == State::Ready)
        return e.picture;
    if (e.state == State::Failed || e.state == State::Evicted)
        throw Failure(e.failure);
    const Attempt &a = *e.attempt;
    if (a.wholeOnly)
        return Picture(); // too long to wait for here
    if (e.state == State::Filling) {
        const int height = a.filling.height();
        const qint64 rest = qint64(height - qMax(rows, 0)) * a.filling.width();
        if (rest >= decode::TopFirstMinRestPixels) {
            if (rows <= 0)
                return Picture(); // nothing of it can be seen now: it comes whole, later
            if (a.rowsIn->load() >= rows)
                return Picture::filling(a.filling, a.rowsIn);
        }
        // Else not worth a paint of its own: the whole picture.
    }
    return std::nullopt;
}

void PictureCache::updateRowsWantedLocked(Entry &e)
{
    int fewest = e.rowsWaited.empty() ? INT_MAX : *e.rowsWaited.begin();
    for (const auto &waiter : e.whenRows)
        fewest = qMin(fewest, waiter.first);
    e.rowsWanted.store(fewest);
}

Picture PictureCache::Load::showable(int rows)
{
    if (waitLimitHook && waitLimitHook())
        return Picture();
    const int limit = waitLimitHook ? -1 : cache.showWaitLimit.load();
    const auto started = WaitBudget::Clock::now();
    const QDeadlineTimer deadline(limit < 0
                                      ? QDeadlineTimer::Forever
                                      : QDeadlineTimer(cache.waits.left(std::chrono::milliseconds(limit), started)));
    auto spent = qScopeGuard([&] {
        if (limit >= 0)
            cache.waits.spend(WaitBudget::Clock::now() - started);
    });
    QMutexLocker lock(&cache.mutex);
    Entry &e = *entry;
    const auto waited = e.rowsWaited.insert(qMax(1, rows));
    cache.updateRowsWantedLocked(e);
    auto done = qScopeGuard([&] {
        e.rowsWaited.erase(waited);
        cache.updateRowsWantedLocked(e);
    });
    while (true) {
        if (std::optional<Picture> picture = showableLocked(e, rows))
            return *picture;
        if (!cache.finished.wait(&cache.mutex, deadline))
            return Picture(); // not worth keeping the window any longer: it comes later
    }
}

Picture PictureCache::Load::showableNow(int rows)
{
    QMutexLocker lock(&cache.mutex);
    try {
        return showableLocked(*entry, rows).value_or(Picture());
    } catch (const Failure &) {
        return Picture(); // told by whenDone
    }
}

void PictureCache::Load::whenShowable(int rows, std::function<void()> callback)
{
    QMutexLocker lock(&cache.mutex);
    Entry &e = *entry;
    if (e.ended() || e.attempt->wholeOnly)
        return;
    e.whenRows.emplace_back(qMax(1, rows), std::move(callback));
    cache.updateRowsWantedLocked(e);
}

Picture PictureCache::Load::result()
{
    QMutexLocker lock(&cache.mutex);
    while (!entry->ended())
        cache.finished.wait(&cache.mutex);
    if (entry->state != State::Ready)
        throw Failure(entry->failure);
    return entry->picture;
}

qint64 PictureCache::Load::fileSize() const
{
    QMutexLocker lock(&cache.mutex);
    return entry->stamp.size;
}

bool PictureCache::Load::done() const
{
    QMutexLocker lock(&cache.mutex);
    return entry->ended();
}

void PictureCache::Load::whenDone(std::function<void()> callback)
{
    {
        QMutexLocker lock(&cache.mutex);
        if (!entry->ended()) {
            entry->whenDone.push_back(std::move(callback));
            return;
        }
    }
    post(std::move(callback));
}

std::unique_ptr<PictureCache::Load> PictureCache::start(const QString &path,
                                                        const std::optional<platform::FileStatus> &known)
{
    // Unknown when the file's share does not answer at once: the window's own read then meets
    // it on its worker.
    const Stamp now = known ? stampFrom(*known) : stampNow(path);
    std::shared_ptr<Entry> entry;
    bool run = false;
    {
        QMutexLocker lock(&mutex);
        auto it = entries.find(path);
        if (it != entries.end()) {
            const std::shared_ptr<Entry> found = it.value();
            // Read ahead and not yet begun: the window's read, of the file as just looked up.
            if (found->state == State::Queued && found->stamp.size < 0 && !found->stop) {
                found->stamp = now;
                found->attempt->wholeOnly = decode::comesWholeOnly(path, now.size);
            }
            if (found->stamp == now && now.size >= 0 && !found->stop &&
                (!found->ended() || found->state == State::Ready)) {
                entry = found; // the read-ahead's read of the file as it is now
            } else {
                // Failed, evicted, or a read of the file as it was: the window's own read goes
                // first (a read another window still shows goes on for it).
                if (found->windows == 0)
                    found->stop = true;
                dropLocked(it);
            }
        }
        if (!entry) {
            entry = std::make_shared<Entry>();
            entry->stamp = now;
            // Known from its name and size: no window waits to hear it from the decoder.
            entry->attempt->wholeOnly = decode::comesWholeOnly(path, now.size);
            entries.insert(path, entry);
        }
        ++entry->windows;
        // New, or still queued behind the read-ahead: the window's own worker takes it.
        run = entry->state == State::Queued;
    }
    letGoOfDropped();
    if (run)
        startForWindow(path, entry);
    return std::unique_ptr<Load>(new Load(*this, path, entry));
}

void PictureCache::release(const QString &path, std::shared_ptr<Entry> entry)
{
    {
        QMutexLocker lock(&mutex);
        entry->readySince = std::chrono::steady_clock::now();
        if (--entry->windows > 0)
            return;
        auto it = entries.find(path);
        const bool held = it != entries.end() && it.value() == entry;
        // Next in line: the read goes on, or its picture stays, for the read-ahead.
        if (held && wanted.contains(path))
            return;
        if (!entry->ended())
            entry->stop = true;
        if (held)
            dropLocked(it);
        // The window's own reference goes with its Load: the entry is let go of off this thread.
        dropped.push_back(std::move(entry));
    }
    letGoOfDropped();
}

QHash<QString, std::shared_ptr<PictureCache::Entry>>::iterator
PictureCache::dropLocked(QHash<QString, std::shared_ptr<Entry>>::iterator it)
{
    dropped.push_back(it.value());
    return entries.erase(it);
}

void PictureCache::letGoOfDropped()
{
    std::vector<std::shared_ptr<Entry>> now;
    std::vector<Picture> pictures;
    {
        QMutexLocker lock(&mutex);
        now.swap(dropped);
        pictures.swap(unheld);
    }
    for (std::shared_ptr<Entry> &entry : now)
        letGoLater(std::shared_ptr<const void>(std::move(entry)));
    for (Picture &picture : pictures)
        letGoLater(std::move(picture));
}

// ---------------------------------------------------------------- read-ahead and workers

PictureCache::Stamp PictureCache::stampOf(const QString &path)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = statHook;
    }
    if (hook)
        hook(path);
    return stampFrom(platform::statPath(path));
}

PictureCache::Stamp PictureCache::stampNow(const QString &path)
{
    const std::optional<platform::FileStatus> status = platform::statWithin(path);
    return status ? stampFrom(*status) : Stamp();
}

PictureCache::Stamp PictureCache::stampFrom(const platform::FileStatus &status)
{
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

void PictureCache::setWishesLocked(const void *owner, const QStringList &paths)
{
    wishes.erase(std::remove_if(wishes.begin(), wishes.end(), [&](const auto &w) { return w.first == owner; }),
                 wishes.end());
    if (!paths.isEmpty())
        wishes.insert(wishes.begin(), {owner, paths});
    wanted.clear();
    for (const auto &[who, list] : wishes)
        for (const QString &path : list)
            if (!wanted.contains(path))
                wanted << path;
}

void PictureCache::want(const QStringList &paths, const void *owner)
{
    {
        QMutexLocker lock(&mutex);
        setWishesLocked(owner, paths);
        dropUnwantedLocked();
    }
    letGoOfDropped();
}

void PictureCache::dropUnwantedLocked()
{
    // Wishes the user has left behind are dropped, and their reads stopped; a window's own
    // read stays while the window holds it.
    for (auto it = entries.begin(); it != entries.end();) {
        if (wanted.contains(it.key()) || it.value()->windows > 0) {
            ++it;
            continue;
        }
        it.value()->stop = true;
        it = dropLocked(it);
    }
}

void PictureCache::prefetch(const QStringList &paths, const void *owner) { readAhead(paths, owner); }

void PictureCache::readFirst(const QString &path) { readAhead({path}, nullptr); }

void PictureCache::readAhead(const QStringList &paths, const void *owner)
{
    QList<QString> toStart;
    QList<std::shared_ptr<Entry>> started;
    {
        QMutexLocker lock(&mutex);
        setWishesLocked(owner, paths);
        dropUnwantedLocked();
        for (const QString &path : paths) {
            // Read already, or being read: a window that takes it sees whether it is of the file
            // as it is then, and reads the file afresh if not.
            if (entries.contains(path))
                continue;
            auto entry = std::make_shared<Entry>(); // its stamp is looked up by its worker
            entries.insert(path, entry);
            toStart << path;
            started << entry;
        }
    }
    letGoOfDropped();
    for (qsizetype i = 0; i < toStart.size(); ++i)
        pool.start([this, path = toStart.at(i), entry = started.at(i)] {
            platform::giveWayToWindowThread();
            runJob(path, entry);
        });
}

void PictureCache::admitLocked(const Entry &entry, Attempt &attempt, QSize size)
{
    // What the read-ahead's pictures and reads under way take, against what this one would. The
    // pictures windows hold are theirs, not the read-ahead's.
    qint64 taken = 0;
    for (const auto &other : std::as_const(entries))
        if (other.get() != &entry && other->windows == 0)
            taken += bytesOf(other->picture) + other->attempt->reserved;
    const qint64 needed = qint64(size.width()) * size.height() * 4;
    if (taken + needed > maxBytes)
        throw Failure(decode::texts::stopped(),
                      Failure::Code::Stopped); // the user's own read decides when the step comes
    attempt.reserved = needed;
}

void PictureCache::startForWindow(const QString &path, const std::shared_ptr<Entry> &entry)
{
    const auto job = [this, path, entry] {
        platform::giveWayToWindowThread();
        runJob(path, entry);
    };
    // A read of a file on a share that stopped answering waits in the kernel, deaf to its stop,
    // for as long as the share does: a window's read never queues behind such reads but gets a
    // thread of its own, up to a bound. Once they have ended, the pool is back to its size.
    if (foreground.activeThreadCount() < WindowReadThreads)
        foreground.setMaxThreadCount(WindowReadThreads);
    if (!foreground.tryStart(job)) {
        foreground.setMaxThreadCount(qMin(foreground.maxThreadCount() + 1, MaxWindowReadThreads));
        foreground.start(job);
    }
}

void PictureCache::runJob(const QString &path, const std::shared_ptr<Entry> &entry)
{
    {
        QMutexLocker lock(&mutex);
        if (entry->state != State::Queued)
            return; // taken by the other pool
        entry->state = State::Reading;
        if (entry->stop) {
            lock.unlock();
            const QString stopped = decode::texts::stopped();
            finishJob(*entry, Picture(), &stopped, false);
            return;
        }
    }
    Picture picture;
    QString failure;
    Failure::Code code = Failure::Code::Plain;
    bool refused = false;
    std::shared_ptr<Attempt> attempt; // this worker's: it publishes to nothing else
    bool lookUp = false;
    bool forWindow = false;
    {
        QMutexLocker lock(&mutex);
        attempt = entry->attempt;
        lookUp = entry->stamp.size < 0;
        forWindow = entry->windows > 0;
    }
    if (lookUp) {
        // Not known when it was asked for (read ahead, or its share did not answer the window
        // at once): looked up here. A window's read waits for the share however long it takes;
        // the read-ahead lets a file that does not answer at once go, so a stalled share keeps
        // none of its threads (the step reads the file).
        std::optional<Stamp> now;
        if (forWindow) {
            now = stampOf(path);
        } else if (const auto status = platform::statWithin(path)) {
            now = stampFrom(*status);
        }
        if (!now) {
            const QString stopped = decode::texts::stopped();
            if (finishJob(*entry, Picture(), &stopped, true)) // joined by a window meanwhile
                startForWindow(path, entry);
            return;
        }
        QMutexLocker lock(&mutex);
        if (entry->stamp.size < 0) {
            entry->stamp = *now;
            if (!attempt->wholeOnly && decode::comesWholeOnly(path, now->size)) {
                attempt->wholeOnly = true;
                finished.wakeAll(); // a window waiting for its top waits no more
            }
        }
    }
    for (int tries = 1;; ++tries) {
        try {
            picture = decodeInto(path, entry, attempt, refused);
            break;
        } catch (const Failure &f) {
            failure = f.description();
            code = f.code();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
            code = Failure::Code::Plain;
        }
        attempt = readAgain(path, *entry, code, tries);
        if (!attempt)
            break;
    }
    if (refused)
        runRowsHook(path, -1);
    else if (picture.isNull())
        runRowsHook(path, -2);
    if (finishJob(*entry, picture, picture.isNull() ? &failure : nullptr, refused))
        startForWindow(path, entry);
}

Picture PictureCache::decodeInto(const QString &path, const std::shared_ptr<Entry> &entry,
                                 const std::shared_ptr<Attempt> &attempt, bool &refused)
{
    decode::Control control;
    control.stop = &entry->stop;
    control.admit = [&](QSize size) {
        QMutexLocker lock(&mutex);
        if (entry->windows == 0) {
            refused = true;
            admitLocked(*entry, *attempt, size);
            refused = false;
        }
    };
    // A picture filled from the top can be shown while it fills: its rows are counted for the
    // windows that wait for them, which are woken or told once they are in.
    // Its last row counts as in only once the read has ended whole: a file changed meanwhile is
    // read again, and what this attempt filled must never pass for the whole picture.
    int lastRow = INT_MAX;
    decode::Filling filling;
    filling.begun = [&](const QImage &image) {
        lastRow = image.height() - 1;
        QMutexLocker lock(&mutex);
        attempt->filling = image;
        entry->state = State::Filling;
        finished.wakeAll();
    };
    filling.progressed = [&](int rows) {
        attempt->rowsIn->store(qMin(rows, lastRow));
        if (rows >= entry->rowsWanted.load()) {
            std::vector<std::function<void()>> told;
            {
                QMutexLocker lock(&mutex);
                finished.wakeAll();
                auto &waiters = entry->whenRows;
                for (auto it = waiters.begin(); it != waiters.end();) {
                    if (it->first <= rows) {
                        told.push_back(std::move(it->second));
                        it = waiters.erase(it);
                    } else {
                        ++it;
                    }
                }
                // A window still waiting in showable takes its rows itself; until it has, the
                // next blocks wake it again.
                updateRowsWantedLocked(*entry);
            }
            for (auto &callback : told)
                post(std::move(callback));
        }
        runRowsHook(path, rows);
    };
    control.filling = &filling;
    control.wholeOnly = [&] {
        {
            QMutexLocker lock(&mutex);
            attempt->wholeOnly = true;
            finished.wakeAll();
        }
        runRowsHook(path, 0);
    };
    return decode::decodeFile(path, control);
}

std::shared_ptr<PictureCache::Attempt> PictureCache::readAgain(const QString &path, Entry &entry, Failure::Code failure,
                                                               int tries)
{
    constexpr int Attempts = 3;
    if (failure != Failure::Code::ChangedWhileRead || tries >= Attempts)
        return nullptr;
    // The file as it is now, looked at before the lock is taken: on a share a look-up can take
    // long, and the window thread takes that lock.
    const Stamp now = stampOf(path);
    QMutexLocker lock(&mutex);
    // The read-ahead's read is simply dropped (the step reads the file as it then is).
    if (entry.windows == 0 || entry.stop)
        return nullptr;
    // Rows shown from the read before stay with the picture they were shown in, and the next
    // read fills a picture of its own.
    entry.stamp = now;
    entry.state = State::Reading;
    entry.attempt = std::make_shared<Attempt>();
    return entry.attempt;
}

bool PictureCache::finishJob(Entry &entry, const Picture &picture, const QString *failure, bool refused)
{
    std::vector<std::function<void()>> callbacks;
    // What the read filled is swapped out under the lock and freed off it, on the thread that
    // frees pictures: its last reference may be a buffer to unmap.
    std::shared_ptr<Attempt> earlier;
    QImage filled;
    auto letGoOfFilled = qScopeGuard([&] {
        if (earlier)
            letGoLater(std::shared_ptr<const void>(std::move(earlier)));
        if (!filled.isNull())
            letGoLater(std::make_shared<const QImage>(std::move(filled)));
    });
    {
        QMutexLocker lock(&mutex);
        if (refused && entry.windows > 0 && !entry.stop) {
            // Refused for the read-ahead's budget while a window joined it: the window's read.
            entry.state = State::Queued;
            earlier = std::exchange(entry.attempt, std::make_shared<Attempt>());
            return true;
        }
        Attempt &last = *entry.attempt;
        last.reserved = 0;
        filled = std::exchange(last.filling, QImage());
        if (!failure && !(entry.stop && entry.windows == 0)) {
            entry.picture = picture;
            last.rowsIn->store(picture.size().height()); // the top shown is whole now
            entry.state = State::Ready;
            entry.readySince = std::chrono::steady_clock::now();
            idleLook.scheduleLocked();
        } else {
            entry.state = State::Failed;
            entry.failure = failure ? *failure : decode::texts::stopped();
        }
        callbacks.swap(entry.whenDone);
        entry.whenRows.clear();
        finished.wakeAll();
    }
    // The table is changed on the window thread only: the read-ahead keeps to its budget there,
    // before the read's waiters hear of it.
    post([this] {
        {
            QMutexLocker lock(&mutex);
            trimLocked();
        }
        letGoOfDropped();
    });
    for (auto &callback : callbacks)
        post(std::move(callback));
    return false;
}

void PictureCache::trimLocked()
{
    // Over budget: let go of finished read-ahead pictures, least wanted first.
    qint64 total = 0;
    for (const auto &entry : std::as_const(entries))
        if (entry->windows == 0)
            total += bytesOf(entry->picture);
    for (qsizetype i = wanted.size() - 1; i >= 0 && total > maxBytes; --i) {
        auto it = entries.find(wanted.at(i));
        if (it != entries.end() && it.value()->state == State::Ready && it.value()->windows == 0) {
            total -= bytesOf(it.value()->picture);
            unheld.push_back(std::exchange(it.value()->picture, Picture())); // freed off the lock
            it.value()->state = State::Evicted;
        }
    }
}

int PictureCache::cachedCount()
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const auto &entry : std::as_const(entries))
        n += entry->state == State::Ready ? 1 : 0;
    return n;
}

int PictureCache::releaseUnused(std::chrono::milliseconds age)
{
    const auto now = std::chrono::steady_clock::now();
    QList<Picture> aged; // let go outside the lock: their buffers go back to the pool
    int left = 0;
    {
        QMutexLocker lock(&mutex);
        for (auto it = entries.begin(); it != entries.end();) {
            Entry &entry = *it.value();
            if (entry.state == State::Ready && entry.windows == 0 && now - entry.readySince >= age) {
                aged << std::exchange(entry.picture, Picture());
                it = dropLocked(it);
            } else {
                left += entry.state == State::Ready ? 1 : 0;
                ++it;
            }
        }
    }
    letGoOfDropped();
    if (!aged.isEmpty()) {
        // Freed on the disposer's thread; their buffers were kept for pictures to come, and
        // after such a rest none are near: they go back to the system there too.
        for (Picture &picture : aged)
            letGoLater(std::move(picture));
        afterLettingGo([] { BufferPool::instance().releaseIdle(std::chrono::milliseconds(0)); });
    }
    return left;
}

bool PictureCache::waitForReads(int msecs)
{
    QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    return pool.waitForDone(int(qMin<qint64>(deadline.remainingTime(), INT_MAX))) &&
           foreground.waitForDone(int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
}

void PictureCache::dropAll()
{
    {
        QMutexLocker lock(&mutex);
        // Reads windows wait for go on to their end; the rest stop at their next rows or scan,
        // or find themselves stopped when a worker takes them.
        for (auto it = entries.begin(); it != entries.end();) {
            if (it.value()->windows == 0)
                it.value()->stop = true;
            it = dropLocked(it);
        }
        wishes.clear();
        wanted.clear();
    }
    letGoOfDropped(); // what they hold is freed off this thread
}

void PictureCache::stopAll()
{
    {
        QMutexLocker lock(&mutex);
        for (auto it = entries.begin(); it != entries.end();) {
            it.value()->stop = true;
            it = dropLocked(it);
        }
        wishes.clear();
        wanted.clear();
    }
    letGoOfDropped();
}

void PictureCache::clear()
{
    dropAll();
    waitForReads();
}
