#pragma once
// Reads held on their worker at a chosen row, so that a test can act while a picture is on its
// way, and the photos and windows such tests start from.

#include "picture/frmKD.h"
#include "platform/paths.h"
#include "readahead/PictureCache.h"
#include "WindowFixture.h"

#include <atomic>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTimer>
#include <QtTest>

// A photo of noise (JPEG at quality 90), costly enough to decode that its top is shown first.
inline bool writeNoisePhoto(const QString &path, QSize size)
{
    QImage noise(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, QRandomGenerator::global()->bounded(256)));
    return noise.save(path, "JPG", 90);
}

// Holds the decode of one file on its worker once it has put in rows rows (0: also once it says
// it comes whole only; -1: once the read-ahead's budget refused it; -2: once its read failed),
// until released, or after ten seconds (a hang guard: timedOut tells that the test's own thread
// waited for the read); counts the decodes of that file that put in all its rows.
class HeldRead {
public:
    HeldRead(const QString &path, int rows, int height)
    {
        PictureCache::setRowsHook([this, path, rows, height](const QString &file, int in) {
            if (file != path)
                return;
            if (in >= height)
                ++whole;
            if (in >= rows && !holding.exchange(true) && !gate.tryAcquire(1, 10000))
                timedOut = true;
        });
    }
    ~HeldRead()
    {
        release();
        PictureCache::instance().waitForReads();
        PictureCache::setRowsHook({});
    }
    HeldRead(const HeldRead &) = delete;
    HeldRead &operator=(const HeldRead &) = delete;
    void release() { gate.release(); }

    std::atomic<bool> holding{false};
    std::atomic<bool> timedOut{false};
    std::atomic<int> whole{0};

private:
    QSemaphore gate;
};

// w started on the first of count noise photos t0.jpg, t1.jpg, ... written into dir, the panel
// on dir, with nothing read ahead (each step reads its file); null when that fails.
inline frmKD *startOnPhotos(fixture::MainWindow &w, const QString &dir, int count, QSize size)
{
    for (int i = 0; i < count; ++i) {
        if (!writeNoisePhoto(paths::join(dir, QStringLiteral("t%1.jpg").arg(i)), size))
            return nullptr;
    }
    if (!w.start(paths::join(dir, QStringLiteral("t0.jpg")), fixture::optionsShowing(dir)))
        return nullptr;
    frmKD *kd = w.active();
    if (!kd || !QTest::qWaitFor([kd] { return kd->caption() == QStringLiteral("图1 (t0.jpg)"); }))
        return nullptr;
    PictureCache::instance().clear();
    return kd;
}

// Fires a window's slide-show tick now, as its timer would after five seconds.
inline void tick(frmKD *kd) { QVERIFY(QMetaObject::invokeMethod(kd->Timer1, "timeout")); }
