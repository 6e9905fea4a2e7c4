/*
 * Runs frees and follow-up work on one worker thread shared by the whole program. letGoLater moves
 * a reference into a task that calls the test hook and then drops it there.
 */
#include "LetGo.h"

#include <QMutex>
#include <QThreadPool>

namespace {

QThreadPool &disposer()
{
    // Never destroyed: pictures may still be let go during the program's exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // One thread, so tasks run one at a time in the order started, and afterLettingGo's task
        // follows everything let go of before it.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

QMutex hookMutex;
std::function<void()> hook;

void runHook()
{
    std::function<void()> now;
    {
        QMutexLocker lock(&hookMutex);
        // Copied under the lock and called outside it, so a hook that blocks never holds up
        // setLettingGoHook.
        now = hook;
    }
    if (now)
        now();
}

} // namespace

void setLettingGoHook(std::function<void()> then)
{
    QMutexLocker lock(&hookMutex);
    hook = std::move(then);
}

void afterLettingGo(std::function<void()> then) { disposer().start(std::move(then)); }

bool waitForLettingGo(int msecs) { return disposer().waitForDone(msecs); }

void letGoLater(std::shared_ptr<const void> held)
{
    if (!held)
        return;
    disposer().start([held = std::move(held)]() mutable {
        runHook();
        // Dropped here, so a last reference is freed on this thread.
        held.reset();
    });
}
