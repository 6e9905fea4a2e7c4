#include "BufferPool.h"

#include "LetGo.h"
#include "platform/memory.h"

#include <limits>
#include <new>

namespace {

struct Handout {
    void *data;
    size_t capacity;
};

size_t roundUp(size_t bytes)
{
    // Whole pages, not whole huge pages: the system still backs the buffer's aligned middle with
    // huge pages, and a tail rounded up to 2 MB would be touched (and counted) for nothing.
    const size_t page = 4096;
    return (bytes + page - 1) / page * page;
}

} // namespace

BufferPool &BufferPool::instance()
{
    // Never destroyed: a picture may give its buffer back during the program's exit.
    static BufferPool *pool = new BufferPool;
    return *pool;
}

QImage BufferPool::allocate(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = ((qint64(size.width()) * depth + 31) / 32) * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (size.isEmpty() || bytes < MinPooledBytes || bytesPerLine > std::numeric_limits<int>::max()) {
        QImage image(size, format);
        if (image.isNull() && !size.isEmpty())
            throw std::bad_alloc();
        return image;
    }

    Block block;
    {
        QMutexLocker lock(&mutex);
        resting = false;
        // The smallest idle buffer that is large enough.
        auto best = idle.end();
        for (auto it = idle.begin(); it != idle.end(); ++it)
            if (it->capacity >= size_t(bytes) && (best == idle.end() || it->capacity < best->capacity))
                best = it;
        if (best != idle.end()) {
            block = *best;
            idleBytes -= qint64(block.capacity);
            idle.erase(best);
        }
    }
    if (!block.data) {
        block.capacity = roundUp(size_t(bytes));
        block.data = platform::takePages(block.capacity);
        if (!block.data)
            throw std::bad_alloc();
    }
    auto *handout = new Handout{block.data, block.capacity};
    return QImage(static_cast<uchar *>(block.data), size.width(), size.height(), qsizetype(bytesPerLine), format,
                  &BufferPool::returnBlock, handout);
}

void BufferPool::returnBlock(void *info)
{
    auto *handout = static_cast<Handout *>(info);
    instance().release(Block{handout->data, handout->capacity});
    delete handout;
}

void BufferPool::release(Block block)
{
    std::vector<Block> surplus;
    {
        QMutexLocker lock(&mutex);
        if (resting) {
            lock.unlock();
            freeBlock(block); // nothing is shown: nothing to keep it for
            return;
        }
        block.idleSince = std::chrono::steady_clock::now();
        idle.push_back(block);
        idleBytes += qint64(block.capacity);
        idleLook.scheduleLocked();
        // Keep the newest few; the oldest go back to the system.
        while (!idle.empty() && (int(idle.size()) > maxIdle || idleBytes > maxIdleBytes)) {
            surplus.push_back(idle.front());
            idleBytes -= qint64(idle.front().capacity);
            idle.erase(idle.begin());
        }
    }
    for (const Block &b : surplus)
        freeBlock(b);
}

void BufferPool::freeBlock(Block block) { platform::releasePages(block.data, block.capacity); }

qint64 BufferPool::releaseIdle(std::chrono::milliseconds age)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<Block> old;
    qint64 left = 0;
    {
        QMutexLocker lock(&mutex);
        for (auto it = idle.begin(); it != idle.end();) {
            if (now - it->idleSince >= age) {
                old.push_back(*it);
                idleBytes -= qint64(it->capacity);
                it = idle.erase(it);
            } else {
                ++it;
            }
        }
        left = idleBytes;
    }
    // Unmapping and trimming take long: done on the thread that frees pictures (the idle look
    // runs on the window thread).
    if (!old.empty())
        afterLettingGo([old = std::move(old)] {
            for (const Block &b : old)
                freeBlock(b);
            platform::giveBackFreeMemory();
        });
    return left;
}

int BufferPool::pooledCount()
{
    QMutexLocker lock(&mutex);
    return int(idle.size());
}

qint64 BufferPool::pooledBytes()
{
    QMutexLocker lock(&mutex);
    return idleBytes;
}

void BufferPool::clear()
{
    std::vector<Block> all;
    {
        QMutexLocker lock(&mutex);
        all.swap(idle);
        idleBytes = 0;
        resting = true;
    }
    for (const Block &b : all)
        freeBlock(b);
}
