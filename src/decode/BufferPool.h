#pragma once
// Pixel buffers for large pictures, reused: a buffer whose picture is gone goes back to the pool
// with its memory already touched, so the next picture of a similar size does not pay for page
// faults again. Thread-safe.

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
    void clear();

    // Pictures below this many bytes are not worth pooling.
    static constexpr qint64 MinPooledBytes = 4LL * 1024 * 1024;

private:
    struct Block {
        void *data = nullptr;
        size_t capacity = 0;
    };
    static void returnBlock(void *info);
    void release(Block block);
    static void freeBlock(Block block);

    QMutex mutex;
    std::vector<Block> idle;
    qint64 idleBytes = 0;
    int maxIdle = 3;
    qint64 maxIdleBytes = 512LL * 1024 * 1024;
};
