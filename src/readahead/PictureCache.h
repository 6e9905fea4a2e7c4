#pragma once
// Reading pictures on worker threads: the picture a window asks for, and read-ahead of the
// pictures it will most likely show next, decoded while the user looks at the current one.
// A window takes its picture from here when the file is the same file, unchanged since it was
// read (same device and inode, size, modification and change time); otherwise the file is read
// again, so what the user sees (pictures and failures) is what a fresh read gives.
//
// A window's read never keeps its thread waiting for the whole picture: a large photo can be
// shown as soon as its top rows are in, and the window hears from the read when the rest is.

#include "common/Failure.h"
#include "decode/decode.h"
#include "decode/IdleLook.h"
#include "decode/Picture.h"
#include "platform/nativepath.h"
#include "WaitBudget.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>
#include <set>
#include <vector>

class PictureCache {
    struct Entry;

public:
    static PictureCache &instance();
    ~PictureCache();

    // One read a window waits for: the file it asked for, read by a worker (or the read-ahead's
    // read of that file, joined). Kept by the window while it shows what the read gives; let go
    // (destroyed) when the window moves on, which stops the read unless the read-ahead wants
    // the file (it is next in line). Used on the main thread.
    class Load {
    public:
        ~Load();
        Load(const Load &) = delete;
        Load &operator=(const Load &) = delete;

        // Waits until the picture can be shown: the whole picture; or, from a decoder that fills
        // it from the top with at least decode::TopFirstMinRestPixels still to come below, the
        // picture with its first rows rows in (isComplete() false; the rest follows into the
        // same pixels); or no picture at all (null) as soon as the decoder says that nothing of
        // its large picture shows before the end (decode::Control::wholeOnly): such a picture
        // is only ever shown whole. With rows 0 (nothing of it can be seen now: a hidden box),
        // any large picture is null as soon as the decoder knows it is large. Null too once the
        // cache's wait limit has passed (the picture comes later). Throws Failure when the
        // read fails first.
        Picture showable(int rows);
        // What showable would give now, without waiting: null while nothing can be told yet,
        // and when the read has failed.
        Picture showableNow(int rows);
        // Calls callback once, on the main thread from its event loop, when the picture can be
        // shown with its first rows rows in (a large photo filled from the top). Never when the
        // read ends first or the picture comes whole only: whenDone tells of that.
        void whenShowable(int rows, std::function<void()> callback);
        // The whole picture, waiting for it; throws Failure with the read's failure.
        Picture result();
        bool done() const;
        // Calls callback once, on the main thread from its event loop, when the read has ended
        // (soon after, when it has already).
        void whenDone(std::function<void()> callback);
        // The file's size in bytes as the read found it (-1: not found, or not yet known when
        // its share did not answer at once).
        qint64 fileSize() const;

    private:
        friend class PictureCache;
        Load(PictureCache &cache, QString path, std::shared_ptr<Entry> entry);
        PictureCache &cache;
        const QString path;
        std::shared_ptr<Entry> entry;
    };

    // Starts the read of the file at path for a window, or joins the read-ahead's read of it
    // when that is of the file as it is now (a picture it already holds comes at once). The
    // file is looked up unless the window has just done so (known). A known status that names
    // no file (a look-up that had no answer in time, on a share) starts the read unknown: its
    // worker meets the file, and nothing looks it up again here.
    std::unique_ptr<Load> start(const QString &path, const std::optional<platform::FileStatus> &known = {});

    // How long Load::showable waits, in ms, before the window goes on and takes its picture
    // when it comes (-1, as long as it takes: a test's steps then end with their picture). The
    // steps of one frame share it (WaitBudget).
    void setShowWaitLimit(int msecs) { showWaitLimit = msecs; }

    // Asks for these files to be read ahead for owner (a window), most wanted first, each looked
    // up by its worker (a file on a share that does not answer at once is not read ahead). Owner's
    // earlier wishes that no owner has now are dropped: queued ones are not started, running
    // ones are stopped, finished ones are let go. Other owners' wishes stand (one window's step
    // does not cancel another's read-ahead), and a read a window still holds is kept. An empty
    // list forgets owner's wishes.
    void prefetch(const QStringList &paths, const void *owner = nullptr);
    // Starts the read of the program's first picture while its windows are built, before any
    // window asks for it: the file is looked up on the worker, not here.
    void readFirst(const QString &path);
    // Only says which files owner wants next, starting nothing: what no owner wants now is
    // dropped as prefetch drops it. For a window about to move, so that the read it leaves is
    // kept only when it is next in line.
    void want(const QStringList &paths, const void *owner = nullptr);

    // Lets every picture the read-ahead holds go and stops its reads; the reads windows hold go
    // on. Waits for nothing.
    void dropAll();
    // The program is ending: every read stops, windows' too. Waits for nothing.
    void stopAll();
    // dropAll, then waits for the workers to leave (tests).
    void clear();
    // Waits until every read asked for has ended, stopping none; false when msecs passed first
    // (-1: no limit).
    bool waitForReads(int msecs = -1);

    // Read-ahead budget in bytes of decoded pixels. A read-ahead whose picture would take the
    // pictures held and the reads under way beyond it is not started.
    qint64 budget() const { return maxBytes; }
    void setBudget(qint64 bytes); // tests
    // Pictures held whole, read ahead or for a window.
    int cachedCount();

    // Lets go of the read-ahead's pictures that no window has taken for at least age (their
    // pixel buffers go back to the system too); how many pictures are left.
    int releaseUnused(std::chrono::milliseconds age);
    // How long a picture read ahead waits for its step: longer than the slide show's five
    // seconds, far shorter than a rest. Once one is ready, the main thread's event loop looks
    // again after this long.
    static constexpr std::chrono::milliseconds ReadAheadLifetime{15000};

    // For tests: runs on the decoding thread after each block of rows a decoder filling a
    // picture from the top has put in, with the file's path and the count of rows in, with 0
    // rows when a decoder has said its picture comes whole only, with -1 when the read-ahead's
    // budget refused the read, and with -2 when the read failed (before anyone is told); a
    // test can hold a read there.
    // Empty unless a test sets it.
    static void setRowsHook(std::function<void(const QString &path, int rows)> hook);
    // For tests: runs before each look-up of a file's stamp (a stat, which on a share can take
    // long), with the file's path; a test can hold a worker there. Empty unless a test sets it.
    static void setStatHook(std::function<void(const QString &path)> hook);
    // For tests, on the main thread: asked at each wait of a window for what it can show, in
    // place of the clock; true means the wait limit has passed before anything was in (nothing
    // is shown at once), false that it never passes. Empty unless a test sets it.
    static void setWaitLimitHook(std::function<bool()> hook);

private:
    PictureCache();

    // A file as it is now: a replaced file (even with its old size and time) is another inode
    // or has another change time.
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const Stamp &) const = default;
    };
    // Where a read stands. Queued until a worker takes it; Reading while nothing of it can be
    // shown; Filling while a decoder fills its picture from the top (the rows in can be shown);
    // then Ready with its picture, Failed with its failure, or Evicted: a picture read ahead
    // and let go again to keep within the budget (read again when asked for).
    enum class State { Queued, Reading, Filling, Ready, Failed, Evicted };
    // One read of the file from its start: what its worker fills and publishes while it runs. A
    // read run again (the file changed while it was read; the budget refused it while a window
    // joined it) is a new attempt: what windows were shown of an earlier one stays with the
    // picture it was shown in, and nothing of it passes into the next.
    struct Attempt {
        QImage filling; // Filling: its pixels
        std::shared_ptr<std::atomic<int>> rowsIn = std::make_shared<std::atomic<int>>(0);
        // Nothing of its large picture shows before the end: known from the file's name and
        // size, or said by its decoder.
        bool wholeOnly = false;
        qint64 reserved = 0; // bytes it will take, for the read-ahead's budget
    };
    struct Entry {
        Stamp stamp;
        State state = State::Queued;
        Picture picture;                                                // Ready
        std::chrono::steady_clock::time_point readySince{};             // or last taken by a window
        QString failure;                                                // Failed
        std::shared_ptr<Attempt> attempt = std::make_shared<Attempt>(); // the newest
        // The rows windows wait for (showable) or want to be told of (whenShowable); the
        // fewest of them in rowsWanted, for the worker to look at without the lock.
        std::multiset<int> rowsWaited;
        std::vector<std::pair<int, std::function<void()>>> whenRows;
        std::atomic<int> rowsWanted{INT_MAX};
        int windows = 0; // windows holding this read (Load)
        // Nobody waits for the read any more: the decoder gives up at its next rows or scan.
        std::atomic<bool> stop{false};
        std::vector<std::function<void()>> whenDone;

        bool ended() const { return state == State::Ready || state == State::Failed || state == State::Evicted; }
    };

    // The file as it is now, looked up on the calling thread however long that takes (a worker).
    static Stamp stampOf(const QString &path);
    // The same on the window thread, which waits a moment at most: unknown (size -1) when the
    // look-up does not answer by then.
    static Stamp stampNow(const QString &path);
    static Stamp stampFrom(const platform::FileStatus &status);
    // Sets owner's wishes and starts the reads of the files no entry holds yet, each worker
    // looking its file up.
    void readAhead(const QStringList &paths, const void *owner);
    // What a window can show of entry with its first rows rows now: the picture (null when it
    // comes whole only), or nothing while that cannot be told yet. Throws its failure.
    static std::optional<Picture> showableLocked(Entry &entry, int rows);
    static void updateRowsWantedLocked(Entry &entry);
    static qint64 bytesOf(const Picture &picture);
    // A read a window waits for, on a worker of the windows' own.
    void startForWindow(const QString &path, const std::shared_ptr<Entry> &entry);
    void runJob(const QString &path, const std::shared_ptr<Entry> &entry);
    // Reads the file once, as decode::decodeFile does, into entry's attempt.
    Picture decodeInto(const QString &path, const std::shared_ptr<Entry> &entry,
                       const std::shared_ptr<Attempt> &attempt, bool &refused);
    // The attempt that reads the file again after failure, at the tries-th; null when it is
    // not read again. A window's read of a file whose times changed while it was read (a touch,
    // a sync tool) is, a few times.
    std::shared_ptr<Attempt> readAgain(const QString &path, Entry &entry, Failure::Code failure, int tries);
    // True when the read must run again on a window's worker: the read-ahead's budget refused it
    // while a window joined it.
    bool finishJob(Entry &entry, const Picture &picture, const QString *failure, bool refused);
    // Reserves what attempt, entry's read, will take, or refuses it for the budget.
    void admitLocked(const Entry &entry, Attempt &attempt, QSize size);
    void setWishesLocked(const void *owner, const QStringList &paths);
    void dropUnwantedLocked();
    void trimLocked();
    void release(const QString &path, std::shared_ptr<Entry> entry);
    // Takes an entry out of the table; what it holds is freed off the caller's thread (see
    // letGoOfDropped, called once the lock is let go).
    QHash<QString, std::shared_ptr<Entry>>::iterator dropLocked(QHash<QString, std::shared_ptr<Entry>>::iterator it);
    void letGoOfDropped();

    QThreadPool pool;       // read-ahead
    QThreadPool foreground; // the reads windows wait for, never queued behind a read-ahead
    // The foreground's threads: as a rule, and with reads stuck on a stalled share.
    static constexpr int WindowReadThreads = 8;
    static constexpr int MaxWindowReadThreads = 64;
    QMutex mutex;
    QWaitCondition finished;
    QHash<QString, std::shared_ptr<Entry>> entries;
    std::vector<std::shared_ptr<Entry>> dropped; // taken out, to be let go of
    std::vector<Picture> unheld;                 // evicted pictures, to be let go of
    // Each owner's wishes, the most recent first, and all of them in that order.
    std::vector<std::pair<const void *, QStringList>> wishes;
    QStringList wanted;
    qint64 maxBytes = 0;
    std::atomic<int> showWaitLimit{-1};
    WaitBudget waits; // the window thread's, for what steps can show
    // The main thread looks at the read-ahead's pictures once they may have aged.
    IdleLook idleLook{mutex, ReadAheadLifetime, [this](std::chrono::milliseconds age) { return releaseUnused(age); }};
};
