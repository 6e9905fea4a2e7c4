#include "lookup.h"

#include "files.h"

#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace platform {

namespace {

QMutex hookMutex;
std::function<void(const QString &)> lookupHook;

// Threads for look-ups: one stuck on a stalled share holds its thread until the share answers,
// so there are several; when every one is stuck, a look-up is not even started.
QThreadPool &lookups()
{
    // Never destroyed: a look-up may still wait in the kernel while the program ends.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

template <typename T>
std::optional<T> answerWithin(const QString &path, int ms, std::function<T()> lookUp)
{
    struct Answer {
        QSemaphore ready;
        T value{};
    };
    auto answer = std::make_shared<Answer>();
    const bool started = lookups().tryStart([answer, path, lookUp = std::move(lookUp)] {
        std::function<void(const QString &)> hook;
        {
            QMutexLocker lock(&hookMutex);
            hook = lookupHook;
        }
        if (hook)
            hook(path);
        answer->value = lookUp();
        answer->ready.release();
    });
    if (!started || !answer->ready.tryAcquire(1, ms))
        return std::nullopt;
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

void setLookupHook(std::function<void(const QString &)> hook)
{
    QMutexLocker lock(&hookMutex);
    lookupHook = std::move(hook);
}

} // namespace platform
