#pragma once
// A look, from the main thread's event loop, at things held for later that may have gone
// unused too long: the pool's idle buffers, the read-ahead's pictures.

#include <chrono>
#include <functional>
#include <QMutex>

class IdleLook {
public:
    // letGo(unusedFor) lets go of what has been unused that long and returns how many are still
    // held; those are looked at again later. guard is the holder's mutex.
    IdleLook(QMutex &guard, std::chrono::milliseconds unusedFor, std::function<qint64(std::chrono::milliseconds)> letGo)
        : mutex(guard), lifetime(unusedFor), release(std::move(letGo))
    {}

    // With mutex held: a look is due a little after lifetime from now, unless one is due
    // already. Without an event loop none is: what is held stays until its holder lets it go.
    void scheduleLocked();

private:
    QMutex &mutex;
    const std::chrono::milliseconds lifetime;
    const std::function<qint64(std::chrono::milliseconds)> release;
    bool scheduled = false;
};
