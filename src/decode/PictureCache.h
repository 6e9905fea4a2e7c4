#pragma once
// Read-ahead: the pictures a window will most likely show next are decoded on worker threads
// while the user looks at the current one. A step takes its picture from here when the file is
// the same file, unchanged since it was read (same device and inode, size, modification and
// change time); otherwise it reads the file again, so what the user sees (pictures and
// failures) is what a fresh read gives.

#include "decode.h"
#include "Picture.h"

#include <atomic>
#include <memory>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>

class PictureCache {
public:
    static PictureCache &instance();
    ~PictureCache();

    // The picture in the file at path: from the read-ahead when it holds the file as it is now
    // (waiting for a read already under way), else decoded here and now, handing over its top
    // rows early when first asks for them. Throws Failure.
    Picture load(const QString &path, const decode::FirstRows *first = nullptr);

    // Asks for these files to be read ahead, most wanted first. Earlier wishes that are not in
    // the list are dropped: queued ones are not started, running ones are stopped, finished
    // ones are let go.
    void prefetch(const QStringList &paths);

    // Lets every picture go, stops the reads under way and waits for the workers to leave
    // (tests, shut-down): no read nobody will see is waited for to its end.
    void clear();
    // Waits until every read asked for has ended, stopping none (tests).
    void waitForReads() { pool.waitForDone(); }

    // Read-ahead budget in bytes of decoded pixels. A read-ahead whose picture would take the
    // pictures held and the reads under way beyond it is not started.
    qint64 budget() const { return maxBytes; }
    void setBudget(qint64 bytes); // tests
    int cachedCount();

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
    struct Entry {
        Stamp stamp;
        Picture picture;
        qint64 reserved = 0; // bytes a read under way will take
        bool ready = false;
        bool failed = false;
        bool started = false;
        std::atomic<bool> stop{false};
    };

    static Stamp stampOf(const QString &path);
    static qint64 bytesOf(const Picture &picture);
    void runJob(const QString &path);
    void admitLocked(Entry &entry, QSize size);
    void trimLocked();

    QThreadPool pool;
    QMutex mutex;
    QWaitCondition finished;
    QHash<QString, std::shared_ptr<Entry>> entries;
    QStringList wanted;
    qint64 maxBytes = 0;
};
