#pragma once
// Pixel buffers for large pictures, reused: a buffer whose picture is gone goes back to the pool
// with its memory already touched, so the next picture of a similar size does not pay for page
// faults again. A buffer left unused for IdleLifetime goes back to the system. Thread-safe.

#include "IdleLook.h"

#include <chrono>
#include <QImage>
#include <QMutex>
#include <vector>

class BufferPool {
public:
    static BufferPool &instance();

    // A picture of size and format whose pixels live in a pooled buffer (contents undefined).
    // Small pictures get an ordinary QImage. Throws std::bad_alloc when memory runs out.
    QImage allocate(QSize size, QImage::Format format);

    // Buffers kept for reuse, and their bytes (for tests and benchmarks).
    int pooledCount();
    qint64 pooledBytes();
    // Gives back every idle buffer; until the next allocate, a buffer that comes back (from a
    // read that was still stopping, a picture let go of late) goes back to the system at once.
    void clear();
    // Gives back the buffers unused for at least age; what the pool then holds, in bytes.
    qint64 releaseIdle(std::chrono::milliseconds age);

    // How long an unused buffer is kept for the next picture: the time of a step or two, not of
    // a rest. Once one is idle, the main thread's event loop looks again after this long.
    static constexpr std::chrono::milliseconds IdleLifetime{3000};

    // Pictures below this many bytes are not worth pooling.
    static constexpr qint64 MinPooledBytes = 4LL * 1024 * 1024;

private:
    struct Block {
        void *data = nullptr;
        size_t capacity = 0;
        std::chrono::steady_clock::time_point idleSince{};
    };
    static void returnBlock(void *info);
    void release(Block block);
    static void freeBlock(Block block);
    QMutex mutex;
    std::vector<Block> idle;
    qint64 idleBytes = 0;
    // The main thread looks at the idle buffers once they may have aged.
    IdleLook idleLook{mutex, IdleLifetime, [this](std::chrono::milliseconds age) { return releaseIdle(age); }};
    // Enough for the next picture while a window shows one and the read-ahead holds another.
    int maxIdle = 2;
    qint64 maxIdleBytes = 512LL * 1024 * 1024;
    bool resting = false; // cleared, and nothing allocated since
};
