#include "lookup.h"

#include "codepage.h"
#include "files.h"
#include "paths.h"

#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

QMutex hookMutex;
std::function<void(const QString &)> lookupHook;

// Threads for look-ups: one stuck on a stalled share holds its thread until the share answers.
// A folder whose look-ups stopped answering holds at most StuckPerFolder of them (a further
// look-up there does not even start: it has no answer at once), so a dead share strands a few
// threads and leaves the others to every folder that answers.
constexpr int StuckPerFolder = 4;

QThreadPool &lookups()
{
    // Never destroyed: a look-up may still wait in the kernel while the program ends.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

// Look-ups given up on by their callers and not yet ended, by folder.
QMutex stuckMutex;
QHash<QString, int> stuckByFolder;

template <typename T>
std::optional<T> answerWithin(const QString &path, int ms, std::function<T()> lookUp)
{
    struct Answer {
        QSemaphore ready;
        T value{};
        bool ended = false;   // under stuckMutex
        bool counted = false; // counted stuck, under stuckMutex
    };
    const QString folder = paths::folderOf(path);
    {
        QMutexLocker lock(&stuckMutex);
        if (stuckByFolder.value(folder) >= StuckPerFolder)
            return std::nullopt;
    }
    auto answer = std::make_shared<Answer>();
    const bool started = lookups().tryStart([answer, path, folder, lookUp = std::move(lookUp)] {
        std::function<void(const QString &)> hook;
        {
            QMutexLocker lock(&hookMutex);
            hook = lookupHook;
        }
        if (hook)
            hook(path);
        answer->value = lookUp();
        {
            QMutexLocker lock(&stuckMutex);
            answer->ended = true;
            if (answer->counted && --stuckByFolder[folder] <= 0)
                stuckByFolder.remove(folder);
        }
        answer->ready.release();
    });
    if (!started)
        return std::nullopt;
    if (answer->ready.tryAcquire(1, ms))
        return answer->value;
    QMutexLocker lock(&stuckMutex);
    if (!answer->ended) {
        answer->counted = true;
        ++stuckByFolder[folder];
        return std::nullopt;
    }
    lock.unlock();
    answer->ready.acquire(); // it ended just now: its answer is in
    return answer->value;
}

} // namespace

std::optional<FileStatus> statWithin(const QString &path, int ms)
{
    return answerWithin<FileStatus>(path, ms, [path] { return statPath(path); });
}

std::optional<FoundFile> findFileWithin(const QString &pattern, int ms)
{
    return answerWithin<FoundFile>(pattern, ms, [pattern] {
        FoundFile found;
        found.status = statPath(pattern);
        found.name = findFirstFile(pattern, found.status);
        return found;
    });
}

QString pathFromCodePage936Within(const QByteArray &bytes, int ms)
{
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii)
        return pathFromCodePage936(bytes); // nothing to look up
    const QString asText = fromCodePage936(bytes);
    const auto answer = answerWithin<QString>(asText, ms, [bytes] { return pathFromCodePage936(bytes); });
    return answer ? *answer : asText;
}

void setLookupHook(std::function<void(const QString &)> hook)
{
    QMutexLocker lock(&hookMutex);
    lookupHook = std::move(hook);
}

} // namespace platform
