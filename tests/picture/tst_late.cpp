// Pictures that come after the user has moved on: each lands where a program that read every
// picture to its end at the moment it was asked for would have put it, and the window thread
// never waits for a read it does not need. Each case holds a read on its worker while the user
// acts, then lets it go.

#include "Centring.h"
#include "FileChanges.h"
#include "HeldReads.h"
#include "JpegBytes.h"
#include "MessageRecorder.h"
#include "PixelWmf.h"
#include "WindowFixture.h"

#include "browse/PicBrowse.h"
#include "common/KdMod.h"
#include "decode/decode.h"
#include "fullscreen/frmFull.h"
#include "intake/DropPics.h"
#include "picture/frmKD.h"
#include "picture/texts.h"
#include "platform/lookup.h"
#include "readahead/PictureCache.h"
#include "shell/frmMain.h"
#include "view/PictureBox.h"

#include <QDateTime>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

using fixture::MainWindow;

namespace {

// A progressive photo of noise: large, and nothing of it shows before it is whole.
QByteArray progressivePhoto(QSize size)
{
    QImage noise(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
    return jpegOf(noise, true);
}

// A second window 图2 showing a small bitmap of its own, made active.
frmKD *secondWindow(MainWindow &w, const QString &dir)
{
    const QString bitmap = fixture::makePicture(dir, QStringLiteral("w2.bmp"), QSize(40, 30), Qt::darkRed);
    w.main->mnuFileNew->trigger();
    frmKD *kd = w.window(2);
    if (kd)
        kd->OPic(bitmap);
    return kd;
}

// Two windows: 图1 on the first of two small photos, the second (t1.jpg) a large progressive
// photo when large is set; 图2 on a small bitmap of its own, active.
struct TwoWindows {
    QTemporaryDir dir;
    MainWindow w;
    frmKD *one = nullptr;
    frmKD *two = nullptr;
    QString next;

    bool open(bool large = true)
    {
        one = startOnPhotos(w, dir.path(), 2, QSize(300, 200));
        next = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        if (!one || (large && !fixture::writeFile(next, progressivePhoto(QSize(2000, 1500)))))
            return false;
        two = secondWindow(w, dir.path());
        return two;
    }
};

// Down in kd with the step's wait for what it can show cut to ms (-1: as long as it takes, as
// the tests run otherwise).
void stepDownWaitingAtMost(frmKD *kd, int ms)
{
    PictureCache::instance().setShowWaitLimit(ms);
    QTest::keyClick(kd, Qt::Key_Down);
    PictureCache::instance().setShowWaitLimit(-1);
}

// 图1 on a small photo, with a large progressive photo of size photo next in its folder (t1.jpg,
// whose path goes to next).
frmKD *startBeforeLargePhoto(MainWindow &w, const QString &dir, QSize photo, QString *next)
{
    *next = paths::join(dir, QStringLiteral("t1.jpg"));
    if (!fixture::writeFile(*next, progressivePhoto(photo)))
        return nullptr;
    return startOnPhotos(w, dir, 1, QSize(300, 200));
}

frmFull *enterFullScreen(MainWindow &w)
{
    w.main->mnuFileFullWindow->trigger();
    frmFull *view = w.main->fullView();
    return view && QTest::qWaitForWindowExposed(view) ? view : nullptr;
}

// 图1 on a small photo in the full-screen view, its slide show's tick stepping on to a large
// progressive photo of size photo (path whole), whose read is held until hold lets it go.
struct ViewOnAHeldPhoto {
    QTemporaryDir dir;
    MainWindow w;
    QString whole;
    frmKD *kd = nullptr;
    frmFull *view = nullptr;
    std::unique_ptr<HeldRead> hold;

    bool open(QSize photo)
    {
        kd = startBeforeLargePhoto(w, dir.path(), photo, &whole);
        view = kd ? enterFullScreen(w) : nullptr;
        if (!view)
            return false;
        hold = std::make_unique<HeldRead>(whole, 0, photo.height());
        tick(kd);
        return QTest::qWaitFor([this] { return hold->holding.load(); });
    }
};

// The read of one file held twice until the test lets it go: early at the first rows where first
// says, then late at row 1200 (stage says which has come).
struct TwoStageHold {
    QSemaphore early, late;
    std::atomic<int> stage{0};
    std::atomic<bool> timedOut{false};

    TwoStageHold(const QString &file, std::function<bool(int rows)> first)
    {
        PictureCache::setRowsHook([this, file, first](const QString &path, int rows) {
            if (path != file)
                return;
            if (stage == 0 && first(rows)) {
                stage = 1;
                timedOut = timedOut || !early.tryAcquire(1, 10000);
            } else if (stage == 1 && rows >= 1200) {
                stage = 2;
                timedOut = timedOut || !late.tryAcquire(1, 10000);
            }
        });
    }
    ~TwoStageHold()
    {
        early.release();
        late.release();
        PictureCache::instance().waitForReads();
        PictureCache::setRowsHook({});
    }
    TwoStageHold(const TwoStageHold &) = delete;
    TwoStageHold &operator=(const TwoStageHold &) = delete;
};

// Where the centring rules put a box holding a picture of size (pixels, at ratio 1) in window.
QRect centredIn(const QWidget *window, QSize size) { return centredIn(window->size(), size); }

bool leaveFullScreen(MainWindow &w)
{
    QPointer<frmFull> view = w.main->fullView();
    if (!view)
        return false;
    QTest::keyRelease(view, Qt::Key_Escape);
    return QTest::qWaitFor([&] { return !view; });
}

} // namespace

class TestLate : public QObject {
    Q_OBJECT
private slots:
    void init() { PictureCache::instance().clear(); }
    // Runs after a failed row too: the next row starts unzoomed.
    void cleanup()
    {
        KdMod::ZoomFactor = 1.0f;
        PictureCache::instance().clear();
    }

    // A file on a share that stops answering: the window thread's look-ups of it give up at once
    // (the read on a worker meets the file again), so the step onto it, its status texts and the
    // steps after it go on, and its picture comes when its read does.
    void aStalledLookupHoldsNothingUp()
    {
        MessageRecorder messages;
        QTemporaryDir dir;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 3, QSize(300, 200));
        QVERIFY(kd);
        const QString stalled = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QSemaphore share;
        std::atomic<int> held{0};
        std::atomic<bool> timedOut{false};
        platform::setLookupHook([&](const QString &path) {
            if (path != stalled && path != QStringLiteral("?"))
                return;
            held.fetch_add(1);
            if (!share.tryAcquire(1, 10000))
                timedOut = true;
        });
        auto answer = qScopeGuard([&] {
            share.release(1000);
            platform::setLookupHook({});
        });
        // Padded past its end to a size whose text is known: 100 KB.
        QVERIFY(QFileInfo(stalled).size() < 100 * 1024);
        QVERIFY(QFile::resize(stalled, 100 * 1024));
        QTest::keyClick(kd, Qt::Key_Down);
        QTRY_VERIFY(held.load() > 0); // asked on a look-up thread, counted when it runs
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
        QCOMPARE(kd->P1->picture().image(), decode::decodeFile(stalled).image());
        QCOMPARE(w.main->statusPanel(PictureHost::Panel::Bytes)->text(), QStringLiteral("大小: 100 KB"));
        QTest::keyClick(kd, Qt::Key_Down);
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t2.jpg)"));
        // The new window's stand-in name is no file on a share: unanswered, it names nothing.
        w.main->mnuFileNew->trigger();
        QVERIFY(w.window(2));
        QCOMPARE(w.window(2)->caption(), QStringLiteral("图2"));
        QVERIFY(!timedOut.load());
        QVERIFY(messages.isEmpty());
    }

    // Reads of files on a share that stopped answering keep their threads, deaf to their stop:
    // however many the user has stepped over, a step onto a file that answers shows it.
    void stuckReadsLeaveTheNextStepAThread()
    {
        MessageRecorder messages;
        QTemporaryDir dir;
        MainWindow w;
        for (int i = 1; i <= 10; ++i) {
            const QString name = QStringLiteral("s%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(writeNoisePhoto(paths::join(dir.path(), name), QSize(300, 200)));
        }
        frmKD *kd = startOnPhotos(w, dir.path(), 1, QSize(300, 200)); // on t0.jpg, after s01 to s10
        QVERIFY(kd);
        const QString answering = paths::join(dir.path(), QStringLiteral("s10.jpg"));
        QSemaphore share;
        QMutex mutex;
        QStringList stuck;
        std::atomic<bool> timedOut{false};
        decode::setOpenedHook([&](const QString &path) {
            if (path == answering)
                return;
            {
                QMutexLocker lock(&mutex);
                stuck << path;
            }
            if (!share.tryAcquire(1, 20000))
                timedOut = true;
        });
        auto answer = qScopeGuard([&] {
            share.release(1000);
            PictureCache::instance().waitForReads();
            decode::setOpenedHook({});
        });
        auto isStuck = [&](const QString &file) {
            QMutexLocker lock(&mutex);
            return stuck.contains(file);
        };
        // s01 to s09, each read stuck on its worker before the next step (the read-ahead's one
        // worker, stuck on the first file it reads, may hold one of them).
        for (int i = 1; i <= 9; ++i) {
            stepDownWaitingAtMost(kd, 0);
            const QString file = paths::join(dir.path(), QStringLiteral("s%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            QTRY_VERIFY(isStuck(file));
        }
        stepDownWaitingAtMost(kd, 0);
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (s10.jpg)"));
        QCOMPARE(kd->P1->picture().image(), decode::decodeFile(answering).image());
        QVERIFY(messages.isEmpty());
        QVERIFY(!timedOut.load());
    }

    // On a share each look-up is a round trip: a step looks its file up once, and its read
    // starts from what that look-up found (the read-ahead's own look-ups are of other files).
    // On a slow share (each look-up answering past the window thread's patience) the step looks
    // its file up once all the same: no second look-up for its read.
    void aStepLooksItsFileUpOnce_data()
    {
        QTest::addColumn<int>("answerMs");
        QTest::newRow("a look-up that answers at once") << 0;
        QTest::newRow("a look-up slower than the patience") << 4 * platform::LookupPatienceMs;
    }
    void aStepLooksItsFileUpOnce()
    {
        QFETCH(int, answerMs);
        QTemporaryDir dir;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 3, QSize(300, 200));
        QVERIFY(kd);
        const QString next = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        std::atomic<int> lookups{0}, inside{0};
        platform::setLookupHook([&](const QString &path) {
            if (path != next)
                return;
            inside.fetch_add(1);
            lookups.fetch_add(1);
            QThread::msleep(answerMs);
            inside.fetch_sub(1);
        });
        auto answered = qScopeGuard([&] { (void)QTest::qWaitFor([&] { return inside.load() == 0; }, 10000); });
        auto unhook = qScopeGuard([] { platform::setLookupHook({}); });
        QTest::keyClick(kd, Qt::Key_Down);
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
        QCOMPARE(kd->P1->picture().image(), decode::decodeFile(next).image());
        QCOMPARE(lookups.load(), 1);
    }

    // A load into the full-screen view belongs to that view and, once the view has gone, to the
    // window that took the view's picture: never to the next view, nor to another window.
    void viewLoadBelongsToItsView()
    {
        MessageRecorder messages;
        TwoWindows windows;
        QVERIFY(windows.open());
        auto &[dir, w, one, two, big] = windows;
        const Picture twoShows = two->P1->picture();

        w.activate(one);
        QVERIFY(enterFullScreen(w));
        HeldRead hold(big, 0, 1500);
        tick(one); // the view's slide show steps to the large photo
        QTRY_VERIFY(hold.holding);
        QVERIFY(leaveFullScreen(w));
        w.activate(two);
        frmFull *view = enterFullScreen(w);
        QVERIFY(view);
        hold.release();
        QTRY_COMPARE(one->caption(), QStringLiteral("图1 (t1.jpg)"));

        QVERIFY(view->I1->picture().sharesWith(twoShows));
        QCOMPARE(KdMod::PicWidth, 2000.0f); // the most recently loaded picture, as ever
        QVERIFY(leaveFullScreen(w));
        QVERIFY(two->P1->picture().sharesWith(twoShows));
        QCOMPARE(two->caption(), QStringLiteral("图2 (w2.bmp)"));
        QCOMPARE(one->P1->picture().size(), QSize(2000, 1500));
        QVERIFY(one->P1->picture().isComplete());
        QVERIFY(messages.isEmpty());
        QVERIFY(!hold.timedOut);
    }

    // A window's load that ends while another window's view shows still places its picture in
    // its own window: larger than the window, pinned to its top-left corner.
    void loadEndingUnderAnotherViewIsPlaced()
    {
        TwoWindows windows;
        QVERIFY(windows.open());
        auto &[dir, w, one, two, big] = windows;

        w.activate(one);
        HeldRead hold(big, 0, 1500);
        QTest::keyClick(one, Qt::Key_Down);
        QTRY_VERIFY(hold.holding);
        w.activate(two);
        QVERIFY(enterFullScreen(w));
        hold.release();
        QTRY_COMPARE(one->caption(), QStringLiteral("图1 (t1.jpg)"));
        QVERIFY(leaveFullScreen(w));
        QCOMPARE(one->P1->picture().size(), QSize(2000, 1500));
        QCOMPARE(one->P1->pos(), QPoint(0, 0));
        QVERIFY(!hold.timedOut);
    }

    // The view's picture handed to the window while its rest is still read: when that rest does
    // not come (the file fails, or a step leaves it for an entry that fails), the window shows
    // what the view showed before it, whole, never the torn top.
    void handedBackTopNeverStaysTorn_data()
    {
        QTest::addColumn<bool>("stepAway");
        QTest::newRow("its read fails") << false;
        QTest::newRow("left for a damaged entry") << true;
    }
    void handedBackTopNeverStaysTorn()
    {
        QFETCH(bool, stepAway);
        QTemporaryDir dir;
        const QSize small(300, 200), size(1000, 3200);
        MessageRecorder messages;
        MainWindow w;
        const QString tall = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        const QString damaged = paths::join(dir.path(), QStringLiteral("t2.jpg"));
        QVERIFY(writeNoisePhoto(tall, size));
        QVERIFY(fixture::writeFile(damaged, QByteArray(3000, '\x5a')));
        frmKD *kd = startOnPhotos(w, dir.path(), 1, small);
        QVERIFY(kd);
        const Picture before = kd->P1->picture();
        frmFull *view = enterFullScreen(w);
        QVERIFY(view && view->height() < 2400);

        auto hold = std::make_unique<HeldRead>(tall, 2400, size.height());
        tick(kd);
        QTRY_VERIFY(hold->holding);
        QVERIFY(!view->I1->picture().isComplete());
        QVERIFY(leaveFullScreen(w));
        QVERIFY(!kd->P1->picture().isComplete()); // the top the view showed, its rest on its way
        if (stepAway) {
            QTest::keyClick(kd, Qt::Key_Right); // the last entry, not the next in line
        } else {
            QVERIFY(fixture::writeFile(tall, QByteArray(3000, '\x5a')));
        }
        hold->release();
        QTRY_COMPARE(messages.count(), qsizetype(1));
        QVERIFY(messages.last().text.endsWith(QStringLiteral(" Opic")));
        QVERIFY(kd->P1->picture().sharesWith(before));
        QVERIFY(kd->P1->picture().isComplete());
        // Placed in the window, by the window's centring rules, not where the view had it.
        QCOMPARE(kd->P1->geometry(), centredIn(kd, small));
        QVERIFY(!hold->timedOut);
    }

    // The other way round: the view took a window's torn top (F4 while it fills), and the read
    // fails: the view shows the window's earlier picture as the view places it.
    void topTakenIntoTheViewFallsBackInTheView()
    {
        QTemporaryDir dir;
        const QSize small(300, 200), size(1000, 3200);
        MessageRecorder messages;
        MainWindow w;
        const QString tall = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QVERIFY(writeNoisePhoto(tall, size));
        frmKD *kd = startOnPhotos(w, dir.path(), 1, small);
        QVERIFY(kd && kd->height() < 2400);
        const Picture before = kd->P1->picture();
        HeldRead hold(tall, 2400, size.height());
        QTest::keyClick(kd, Qt::Key_Down);
        QTRY_VERIFY(hold.holding);
        QVERIFY(!kd->P1->picture().isComplete());
        frmFull *view = enterFullScreen(w);
        QVERIFY(view);
        QVERIFY(!view->I1->picture().isComplete());
        QVERIFY(fixture::writeFile(tall, QByteArray(3000, '\x5a')));
        hold.release();
        QTRY_COMPARE(messages.count(), qsizetype(1));
        QVERIFY(view->I1->picture().sharesWith(before));
        QCOMPARE(view->I1->geometry(), centredIn(view, small));
        QVERIFY(kd->P1->picture().sharesWith(before));
        QCOMPARE(kd->P1->geometry(), centredIn(kd, small));
    }

    // Two loads into the view from two windows, the older one whole only and held, the newer
    // one's top shown: the older one comes while the newer one's top covers it, and stays when
    // the newer one is left for a damaged entry, as if it had been read to its end first.
    void shadowedLoadInTheViewIsKept()
    {
        QTemporaryDir dir;
        const QSize small(300, 200), photo(2000, 1500), tallSize(1000, 3200);
        MessageRecorder messages;
        MainWindow w;
        const QString whole = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        // The tall photo last: no read ahead from window 1's steps reaches it.
        const QString damaged = paths::join(dir.path(), QStringLiteral("t2.jpg"));
        const QString tall = paths::join(dir.path(), QStringLiteral("t3.jpg"));
        QVERIFY(fixture::writeFile(whole, progressivePhoto(photo)));
        QVERIFY(writeNoisePhoto(tall, tallSize));
        QVERIFY(fixture::writeFile(damaged, QByteArray(3000, '\x5a')));
        frmKD *one = startOnPhotos(w, dir.path(), 1, small);
        QVERIFY(one);
        w.main->mnuFileNew->trigger();
        frmKD *two = w.window(2);
        QVERIFY(two);
        w.activate(one);
        frmFull *view = enterFullScreen(w);
        QVERIFY(view && view->height() < 2400);

        HeldRead holdWhole(whole, 0, photo.height());
        tick(one); // t1, into the view, not waited for
        QTRY_VERIFY(holdWhole.holding);
        PictureCache::setRowsHook({});
        HeldRead holdTall(tall, 2400, tallSize.height());
        two->SetPos(3); // t3, its top shown in the view
        QTRY_VERIFY(holdTall.holding);
        QCOMPARE(view->I1->picture().size(), tallSize);
        QVERIFY(!view->I1->picture().isComplete());

        holdWhole.release();
        QTRY_COMPARE(one->caption(), QStringLiteral("图1 (t1.jpg)"));
        QCOMPARE(view->I1->picture().size(), tallSize); // the newer top still covers it
        two->SetPos(2);                                 // t3 left for a damaged entry
        QTRY_COMPARE(messages.count(), qsizetype(1));
        holdTall.release();
        QCOMPARE(view->I1->picture().size(), photo);
        QVERIFY(view->I1->picture().isComplete());
        QCOMPARE(view->I1->geometry(), centredIn(view, photo));
        QVERIFY(!holdWhole.timedOut && !holdTall.timedOut);
    }

    // A zoom is a drawing of the same picture, made as it would be had every picture been read
    // when asked for: a load into the view asked for before it lands first (leaving the view
    // hands that picture back), and the zoom covers that picture's size times the factor.
    void zoomLetsALatePictureLand()
    {
        const QSize photo(2000, 1500);
        ViewOnAHeldPhoto held;
        QVERIFY(held.open(photo));
        auto &[dir, w, whole, kd, view, holding] = held;
        HeldRead &hold = *holding;
        const Picture windowShows = kd->P1->picture();
        QTest::keyRelease(view, Qt::Key_I);
        QVERIFY(!view->I1->showsScaledDrawing()); // drawn once the photo has come
        // The slide show started and stopped again: each time the window takes what the view
        // holds, the photo on its way with it; the zoom still draws what the window held before.
        QTest::keyRelease(view, Qt::Key_A);
        QTest::keyRelease(view, Qt::Key_A);
        hold.release();
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
        QTRY_VERIFY(view->I1->showsScaledDrawing());
        QVERIFY(view->I1->paints().sharesWith(windowShows)); // the window's own picture, zoomed
        QCOMPARE(view->I1->size(), QSize(2400, 1800));       // 2000 x 1500 zoomed by 1.2
        QCOMPARE(KdMod::PicWidth, 2000.0f);
        QCOMPARE(KdMod::PicHeight, 1500.0f);
        QVERIFY(leaveFullScreen(w));
        QCOMPARE(kd->P1->picture().size(), photo);
        QVERIFY(!hold.timedOut);
    }

    // U after a zoom still waiting for a photo on its way: the window's picture, copied in by U,
    // is not covered by the zoom's drawing once the photo has come (U came after the zoom).
    void unzoomAfterAZoomStillWaiting()
    {
        ViewOnAHeldPhoto held;
        QVERIFY(held.open(QSize(2000, 1500)));
        frmFull *view = held.view;
        const Picture windowShows = held.kd->P1->picture();
        QTest::keyRelease(view, Qt::Key_I);
        QTest::keyRelease(view, Qt::Key_U);
        held.hold->release();
        QVERIFY(PictureCache::instance().waitForReads(10000));
        QTest::qWait(50); // what waited for the photo runs from the event loop
        QVERIFY(!view->I1->showsScaledDrawing());
        QVERIFY(view->I1->paints().sharesWith(windowShows));
        QCOMPARE(view->I1->geometry(), centredIn(view, QSize(300, 200)));
        QVERIFY(!held.hold->timedOut);
    }

    // A zoom waiting for a photo on its way, the view left before it was drawn: a picture asked
    // for after the zoom covers the zoomed box all the same (PicWidth), as it would had the
    // photo been read when asked for and the box been zoomed at once.
    void zoomNotYetDrawnWhenTheViewWent()
    {
        TwoWindows windows;
        QVERIFY(windows.open());
        auto &[dir, w, one, two, photo] = windows;
        frmFull *view = enterFullScreen(w);
        QVERIFY(view);
        HeldRead hold(photo, 0, 1500);
        tick(one); // to the photo, into the view
        QTRY_VERIFY(hold.holding);
        QTest::keyRelease(view, Qt::Key_I);
        tick(two); // on to t0.jpg, into the view too, after the zoom
        QVERIFY(leaveFullScreen(w));
        hold.release();
        QTRY_COMPARE(one->caption(), QStringLiteral("图1 (t1.jpg)"));
        QTRY_COMPARE(KdMod::PicWidth, 2400.0f); // the photo's 2000 x 1500, zoomed by 1.2
        QCOMPARE(KdMod::PicHeight, 1800.0f);
        QVERIFY(!hold.timedOut);
    }

    // D right after a step to a photo still on its way: the scroll measures and moves the photo
    // once it has come, as it would had the photo been read when asked for (it took the small
    // picture before it, too small to scroll, and said so).
    void scrollTakesThePictureAskedBeforeIt()
    {
        const QSize photo(2000, 1500);
        ViewOnAHeldPhoto held;
        QVERIFY(held.open(photo));
        frmFull *view = held.view;
        HeldRead &hold = *held.hold;
        QVERIFY(view->height() < photo.height());
        const int pace = std::exchange(frmFull::scrollStepMs, 0);
        int highest = 0; // how far up the photo went
        frmFull::setScrollStepHook([&](bool waiting) {
            if (waiting)
                hold.release(); // the photo comes while the scroll waits for it
            highest = qMin(highest, view->I1->y());
        });
        auto restore = qScopeGuard([pace] {
            frmFull::setScrollStepHook({});
            frmFull::scrollStepMs = pace;
        });
        QTest::keyRelease(view, Qt::Key_D);
        QVERIFY(!view->L1->isVisible());
        QCOMPARE(view->I1->paints().size(), photo);
        QCOMPARE(highest, view->height() - photo.height()); // up until its bottom edge showed
        QCOMPARE(view->I1->pos(), QPoint(0, 0));            // and back
        QVERIFY(!hold.timedOut);
    }

    // S while a scroll waits for the photo asked for before it (a share that does not answer):
    // the scroll ends there, and the next one is not stopped by it.
    void stopWhileTheScrollWaits()
    {
        ViewOnAHeldPhoto held;
        QVERIFY(held.open(QSize(2000, 1500)));
        frmFull *view = held.view;
        int waits = 0;
        frmFull::setScrollStepHook([&](bool waiting) {
            if (waiting && ++waits == 1)
                QTest::keyRelease(view, Qt::Key_S);
        });
        auto unhook = qScopeGuard([] { frmFull::setScrollStepHook({}); });
        QTest::keyRelease(view, Qt::Key_D);
        QVERIFY(!held.hold->timedOut); // the photo was not waited for
        QVERIFY(!view->L1->isVisible());
        QVERIFY(!view->mnuScrollStop->isEnabled());
        QVERIFY(view->mnuScrollUpToDown->isEnabled());
        held.hold->release();
        QTRY_COMPARE(view->I1->paints().size(), QSize(2000, 1500));
        const int pace = std::exchange(frmFull::scrollStepMs, 0);
        auto paced = qScopeGuard([pace] { frmFull::scrollStepMs = pace; });
        int highest = 0;
        frmFull::setScrollStepHook([&](bool) { highest = qMin(highest, view->I1->y()); });
        QTest::keyRelease(view, Qt::Key_D);
        QCOMPARE(highest, view->height() - 1500);
    }

    // U while a tall photo on its way shows its top in the view, pinned to the corner, and a
    // photo asked for after U, still showing nothing: once the tall one has come, U sizes and
    // centres the window's picture it copied, as it would have at once had every picture been
    // read when asked for (a picture merely on its way into the box is no reason to leave it).
    void unzoomPlacesItsPictureThoughALaterOneIsOnItsWay()
    {
        QTemporaryDir dir;
        const QString tall = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        const QString later = paths::join(dir.path(), QStringLiteral("t2.jpg"));
        QVERIFY(writeNoisePhoto(tall, QSize(1000, 3200)));
        QVERIFY(fixture::writeFile(later, progressivePhoto(QSize(2000, 1500))));
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 1, QSize(300, 200)); // on t0.jpg
        QVERIFY(kd);
        frmFull *view = enterFullScreen(w);
        QVERIFY(view);
        QSemaphore tallGoes, laterGoes;
        std::atomic<bool> tallHeld{false}, laterHeld{false}, timedOut{false};
        PictureCache::setRowsHook([&](const QString &file, int rows) {
            const bool hold = (file == tall && rows >= 800 && !tallHeld.exchange(true)) ||
                              (file == later && rows == 0 && !laterHeld.exchange(true));
            if (hold && !(file == tall ? tallGoes : laterGoes).tryAcquire(1, 10000))
                timedOut = true;
        });
        auto unhook = qScopeGuard([&] {
            tallGoes.release();
            laterGoes.release();
            PictureCache::instance().waitForReads();
            PictureCache::setRowsHook({});
        });
        tick(kd);
        QTRY_VERIFY(tallHeld.load());
        QTRY_COMPARE(view->I1->pos(), QPoint(0, 0)); // its top, pinned
        QTest::keyRelease(view, Qt::Key_U);
        tick(kd);
        QTRY_VERIFY(laterHeld.load());
        tallGoes.release();
        QTRY_COMPARE(view->I1->geometry(), centredIn(view, QSize(300, 200)));
        QCOMPARE(view->I1->paints().size(), QSize(300, 200));
        QVERIFY(!timedOut.load());
    }

    // The window's picture still on its way when the view opens is the one a zoom draws, at its
    // own size times the factor, once it has come.
    void zoomDrawsTheWindowsPictureOnItsWay()
    {
        QTemporaryDir dir;
        const QSize photo(2000, 1500);
        MainWindow w;
        QString whole;
        frmKD *kd = startBeforeLargePhoto(w, dir.path(), photo, &whole);
        QVERIFY(kd);
        HeldRead hold(whole, 0, photo.height());
        QTest::keyClick(kd, Qt::Key_Down);
        QTRY_VERIFY(hold.holding);
        frmFull *view = enterFullScreen(w);
        QVERIFY(view);
        QTest::keyRelease(view, Qt::Key_I);
        QTest::keyRelease(view, Qt::Key_I);
        hold.release();
        QTRY_VERIFY(view->I1->showsScaledDrawing());
        QCOMPARE(view->I1->paints().size(), photo);
        QVERIFY(view->I1->paints().isComplete());
        QCOMPARE(view->I1->size(), QSize(2800, 2100)); // zoomed twice: by 1.4
        QCOMPARE(view->I1->pos(), QPoint(0, 0));       // larger than the screen: pinned to its corner
        QVERIFY(leaveFullScreen(w));
        QVERIFY(!hold.timedOut);
    }

    // A window whose picture is still on its way holds it: the view's slide-show toggle does not
    // start the window at its list's first entry.
    void pictureOnItsWayCountsAsHeld()
    {
        QTemporaryDir dir;
        const QSize photo(2000, 1500);
        MainWindow w;
        frmKD *one = startOnPhotos(w, dir.path(), 1, QSize(300, 200));
        QVERIFY(one);
        const QString whole = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QVERIFY(fixture::writeFile(whole, progressivePhoto(photo)));
        w.main->mnuFileNew->trigger();
        frmKD *two = w.window(2);
        QVERIFY(two);
        HeldRead hold(whole, 0, photo.height());
        two->OPic(whole); // not waited for
        QTRY_VERIFY(hold.holding);
        QVERIFY(two->P1->hasPicture());
        frmFull *view = enterFullScreen(w);
        QVERIFY(view);
        QTest::keyRelease(view, Qt::Key_A);
        two->PlayPic(false);
        hold.release();
        QTRY_VERIFY(!two->isLoading());
        QCOMPARE(two->caption(), QStringLiteral("图2 (t1.jpg)"));
        QCOMPARE(view->I1->picture().size(), photo);
        QCOMPARE(two->P1->picture().size(), photo);
        QVERIFY(!hold.timedOut);
    }

    // A minimised window's slide show does not wait for a large picture: the tick returns at
    // once, and the picture comes when it is whole.
    void minimisedSlideShowWaitsForNothing_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("photo that comes whole only") << true;
        QTest::newRow("photo filled from the top") << false;
    }
    void minimisedSlideShowWaitsForNothing()
    {
        QFETCH(bool, progressive);
        QTemporaryDir dir;
        const QSize size(2000, 1500);
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 2, QSize(300, 200));
        QVERIFY(kd);
        const QString big = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QVERIFY(progressive ? fixture::writeFile(big, progressivePhoto(size)) : writeNoisePhoto(big, size));
        kd->subWindow()->showMinimized();
        QTRY_VERIFY(!kd->isVisible());

        HeldRead hold(big, 0, size.height());
        tick(kd);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg) 读取中请稍候..."));
        QTRY_VERIFY(hold.holding);
        hold.release();
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
        QCOMPARE(kd->P1->picture().size(), size);
        QVERIFY(kd->P1->picture().isComplete());
        QVERIFY(!hold.timedOut);
    }

    // The status bar, the browse panel and the slide-show check describe the active window: a
    // load of another window, early or late, leaves them alone.
    void statusBarDescribesTheActiveWindow_data()
    {
        QTest::addColumn<bool>("large");
        QTest::newRow("small picture, read at once") << false;
        QTest::newRow("large picture, in after the click") << true;
    }
    void statusBarDescribesTheActiveWindow()
    {
        QFETCH(bool, large);
        TwoWindows windows;
        QVERIFY(windows.open(large));
        auto &[dir, w, one, two, next] = windows;
        one->PlayPic(true);

        std::unique_ptr<HeldRead> hold;
        if (large) {
            w.activate(one);
            hold = std::make_unique<HeldRead>(next, 0, 1500);
            tick(one);
            QTRY_VERIFY(hold->holding);
        }
        w.activate(two);
        const QStringList twoStatus{w.status(1), w.status(2), w.status(3), w.status(4)};
        QVERIFY(twoStatus.first().startsWith(QStringLiteral("图2 ")));
        if (large)
            hold->release();
        else
            tick(one);
        QTRY_COMPARE(one->caption(), QStringLiteral("图1 (t1.jpg)"));
        QCoreApplication::processEvents();
        QCOMPARE((QStringList{w.status(1), w.status(2), w.status(3), w.status(4)}), twoStatus);
        QVERIFY(!w.main->mnuFileBrowseAuto->isChecked());
        QVERIFY(!hold || !hold->timedOut);
    }

    // A slide show stepping in the full-screen view does not wait for another window's load
    // into that window's own box.
    void viewStepWaitsForNoOtherWindow()
    {
        TwoWindows windows;
        QVERIFY(windows.open());
        auto &[dir, w, one, two, big] = windows;

        w.activate(one);
        HeldRead hold(big, 0, 1500);
        QTest::keyClick(one, Qt::Key_Down);
        QTRY_VERIFY(hold.holding);
        w.activate(two);
        frmFull *view = enterFullScreen(w);
        QVERIFY(view);
        two->SetPos(0); // a step of its own, small, into the view
        QCOMPARE(two->caption(), QStringLiteral("图2 (t0.jpg)"));
        QCOMPARE(view->I1->picture().size(), QSize(300, 200));
        QCOMPARE(one->caption(), QStringLiteral("图1 (t1.jpg) 读取中请稍候..."));
        hold.release();
        QTRY_COMPARE(one->caption(), QStringLiteral("图1 (t1.jpg)"));
        QVERIFY(!hold.timedOut);
    }

    // Closing the last window while a long drawing is read waits for nothing.
    void closingTheLastWindowWaitsForNoRead()
    {
        QTemporaryDir dir;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 1, QSize(300, 200));
        QVERIFY(kd);
        const QString drawing = paths::join(dir.path(), QStringLiteral("long.wmf"));
        QVERIFY(fixture::writeFile(drawing, PixelWmf(QSize(400, 300)).strewn(80000).file()));
        HeldRead hold(drawing, 0, 300);
        kd->OPic(drawing);
        QTRY_VERIFY(hold.holding);
        w.main->mnuFileClose->trigger();
        QTRY_VERIFY(w.windows().isEmpty());
        QTest::qWait(50); // the memory is let go once the window has gone
        hold.release();
        QVERIFY(PictureCache::instance().waitForReads(10000));
        QVERIFY(!hold.timedOut);
    }

    // Past the window's wait limit a step gives the keys back with the box as it was; the top
    // of a large photo is shown once it is in, and the whole picture after it.
    void topShownWhenInPastTheWaitLimit()
    {
        QTemporaryDir dir;
        const QSize size(1000, 3200);
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 2, size);
        QVERIFY(kd && kd->height() < 1200);
        const Picture before = kd->P1->picture();
        const QString tall = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        TwoStageHold hold(tall, [](int rows) { return rows >= 16; });
        auto &[early, late, stage, timedOut] = hold;
        stepDownWaitingAtMost(kd, 5);
        QVERIFY(kd->P1->picture().sharesWith(before)); // the read is held at its first rows
        QCOMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg) 读取中请稍候..."));
        early.release();
        QTRY_COMPARE(stage.load(), 2);
        QTRY_COMPARE(kd->P1->picture().size(), size); // the top, while the rest is held
        QVERIFY(!kd->P1->picture().isComplete());
        QCOMPARE(kd->P1->pos(), QPoint(0, 0));
        late.release();
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
        QVERIFY(kd->P1->picture().isComplete());
        QVERIFY(!timedOut.load());
    }

    // A picture replaced another way before it came (a dropped bitmap) does not come after it,
    // and its caption or its message come as if it had been read to its end before the drop; a
    // step to an entry deleted meanwhile changes nothing, so the picture asked for before it
    // still comes.
    void replacedPictureDoesNotComeBack_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("a bitmap dropped") << true << false;
        QTest::newRow("a bitmap dropped, the file damaged") << true << true;
        QTest::newRow("a step to a deleted entry") << false << false;
    }
    void replacedPictureDoesNotComeBack()
    {
        QFETCH(bool, drop);
        QFETCH(bool, damaged);
        QTemporaryDir dir;
        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 3, QSize(300, 200));
        QVERIFY(kd);
        const QString big = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QVERIFY(fixture::writeFile(big, damaged ? QByteArray(3000, 'Z') : progressivePhoto(QSize(2000, 1500))));
        QVERIFY(QFile::remove(paths::join(dir.path(), QStringLiteral("t2.jpg"))));

        // A damaged file's read is held at its failure, once the step has stopped waiting for it.
        HeldRead hold(big, damaged ? -2 : 0, 1500);
        stepDownWaitingAtMost(kd, damaged ? 0 : -1);
        QTRY_VERIFY(hold.holding);
        QImage bitmap(64, 32, QImage::Format_RGB32);
        bitmap.fill(Qt::green);
        if (drop) {
            QMimeData data;
            data.setImageData(bitmap);
            DropPics(*w.main, &data, false);
        } else {
            QTest::keyClick(kd, Qt::Key_Down);
        }
        hold.release();
        QTRY_VERIFY(!kd->isLoading());
        QCoreApplication::processEvents();
        QCOMPARE(kd->caption(),
                 damaged ? QStringLiteral("图1 (t1.jpg) 读取中请稍候...") : QStringLiteral("图1 (t1.jpg)"));
        QCOMPARE(messages.count(), damaged ? 1 : 0);
        QCOMPARE(kd->P1->picture().size(), drop ? bitmap.size() : QSize(2000, 1500));
        QVERIFY(kd->P1->picture().isComplete());
        // The photo's read ended before the drop, its size written then; the drop writes none.
        if (!damaged)
            QCOMPARE(w.main->statusPanel(PictureHost::Panel::Size)->text(), QStringLiteral("尺寸: 2000 x 1500"));
        QVERIFY(!hold.timedOut);
    }

    // A file touched while it is read is read afresh: the new read's top is shown once it is
    // in, even when the first read's news of its rows reaches the window after that read ended.
    void topOfAFreshReadIsShown()
    {
        QTemporaryDir dir;
        const QSize size(1000, 3200);
        MainWindow w;
        const QString tall = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QVERIFY(writeNoisePhoto(tall, size));
        frmKD *kd = startOnPhotos(w, dir.path(), 1, QSize(300, 200));
        QVERIFY(kd && kd->height() < 1200);
        const Picture before = kd->P1->picture();
        TouchWhenOpened touched(tall);
        std::atomic<int> previous{0};
        TwoStageHold hold(tall, [&previous](int rows) { return rows < previous.exchange(rows); }); // read afresh
        auto &[early, late, stage, timedOut] = hold;
        stepDownWaitingAtMost(kd, 0); // the top comes when it is in
        for (int i = 0; i < 1000 && stage.load() == 0; ++i)
            QThread::msleep(10); // no event handled meanwhile: the first read's news waits
        QCOMPARE(stage.load(), 1);
        QCoreApplication::processEvents();
        QVERIFY(kd->P1->picture().sharesWith(before));
        early.release();
        QTRY_COMPARE(stage.load(), 2);
        QTRY_COMPARE(kd->P1->picture().size(), size); // the fresh read's top
        QVERIFY(!kd->P1->picture().isComplete());
        late.release();
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
        QVERIFY(kd->P1->picture().isComplete());
        QVERIFY(!timedOut.load());
    }

    // Quitting stops the slide shows with the window: no tick falls between the window's going
    // and the end of the program, to step onto a damaged file and say so.
    void quitStopsTheSlideShows()
    {
        QTemporaryDir dir;
        MessageRecorder messages;
        MainWindow w;
        const QString damaged = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QVERIFY(fixture::writeFile(damaged, QByteArray(3000, 'Z')));
        frmKD *kd = startOnPhotos(w, dir.path(), 1, QSize(300, 200));
        QVERIFY(kd);
        kd->Timer1->setInterval(1);
        kd->PlayPic(true);
        w.main->mnuFileExit->trigger();
        QVERIFY(!kd->Timer1->isActive());
        QTest::qWait(50);
        QVERIFY(messages.isEmpty());
    }

    // A step in an empty window waiting for the panel's list when the user quits is not taken
    // once the list comes: no read starts, and nothing is said.
    void quitDropsAStepWaitingForTheList()
    {
        QTemporaryDir dir;
        MessageRecorder messages;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            QVERIFY(fixture::writeFile(paths::join(dir.path(), QLatin1String(name)), QByteArray(3000, 'Z')));
        browse::setListWaitLimit(0); // lists come through the event loop
        auto waitForLists = qScopeGuard([] { browse::setListWaitLimit(-1); });
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.window(1);
        QVERIFY(kd && !kd->P1->hasPicture());
        w.main->browsePanel()->setFolder(dir.path()); // read again: the list is still to come
        QVERIFY(w.main->listComing());
        QTest::keyClick(kd, Qt::Key_Down);
        QVERIFY(!kd->isLoading()); // waiting for the list
        w.main->mnuFileExit->trigger();
        QTRY_VERIFY(!w.main->listComing());
        QTest::qWait(100);
        QVERIFY(PictureCache::instance().waitForReads(10000));
        QCoreApplication::processEvents();
        QVERIFY(messages.isEmpty());
    }

    // A picture still on its way when the user quits says nothing afterwards: its failure's
    // message does not come once the window has gone.
    void quitLeavesNoMessageBehind()
    {
        QTemporaryDir dir;
        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 2, QSize(300, 200));
        QVERIFY(kd);
        const QString damaged = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        QVERIFY(fixture::writeFile(damaged, QByteArray(3000, 'Z')));
        HeldRead hold(damaged, -2, 0);
        stepDownWaitingAtMost(kd, 0);
        QTRY_VERIFY(hold.holding);
        w.main->mnuFileExit->trigger();
        QVERIFY(!w.main->isVisible()); // the window has gone while its picture is still on its way
        QVERIFY(!kd->isVisible());
        hold.release();
        QVERIFY(PictureCache::instance().waitForReads(10000));
        QCoreApplication::processEvents();
        QVERIFY(messages.isEmpty());
        QVERIFY(!hold.timedOut);
    }
};

int runLateTests(int argc, char **argv)
{
    TestLate tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_late.moc"
