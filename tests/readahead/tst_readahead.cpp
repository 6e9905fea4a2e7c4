// The read-ahead: pictures read on workers before they are asked for, kept while unchanged and
// within their budget, let go when nobody wants them.

#include "common/Failure.h"
#include "decode/BufferPool.h"
#include "decode/decode.h"
#include "decode/LetGo.h"
#include "decode/texts.h"
#include "FileChanges.h"
#include "HeldReads.h"
#include "Photos.h"
#include "ReadAhead.h"
#include "readahead/PictureCache.h"
#include "readahead/WaitBudget.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>

namespace {

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestReadAhead : public QObject {
    Q_OBJECT
private slots:
    void unusedReadAheadGoesBack();
    void readAheadSharesAnUnchangedPicture();
    void readAheadRereadsAChangedFile();
    void readAheadRereadsAReplacedFile_data();
    void readAheadRereadsAReplacedFile();
    void readAheadKeepsToItsBudget_data();
    void readAheadKeepsToItsBudget();
    void fileCutWhileReadAhead_data();
    void fileCutWhileReadAhead();
    void budgetRefusalLeavesAJoinedReadAlone();
    void quittingStopsEveryRead();
    void fileTouchedWhileReadIsReadAgain_data();
    void fileTouchedWhileReadIsReadAgain();
    void lastRowsWaitForTheWholeRead();
    void statOfAFileReadAgainHoldsNoLock();
    void aFreeHeldUpHoldsNothingUp();
    void eachWindowKeepsItsOwnWishes();
    void stepsOfOneFrameShareTheirWait_data();
    void stepsOfOneFrameShareTheirWait();
};

// Read-ahead pictures no window has taken go back after a rest, their buffers with them; a
// picture a window holds stays.
void TestReadAhead::unusedReadAheadGoesBack()
{
    QTemporaryDir dir;
    const QString ahead = dir.filePath("ahead.jpg");
    const QString shown = dir.filePath("shown.jpg");
    QVERIFY(photoLike(QSize(1500, 1000), 1).save(ahead, "JPG"));
    QVERIFY(photoLike(QSize(1500, 1000), 2).save(shown, "JPG"));
    PictureCache &cache = PictureCache::instance();
    BufferPool &pool = BufferPool::instance();
    cache.clear();
    pool.clear();
    const std::unique_ptr<PictureCache::Load> window = cache.start(shown);
    const Picture onScreen = window->result();
    cache.prefetch({ahead});
    cache.waitForReads();
    QCOMPARE(cache.cachedCount(), 2);

    QCOMPARE(cache.releaseUnused(std::chrono::hours(1)), 2); // not resting long enough
    QCOMPARE(cache.releaseUnused(std::chrono::milliseconds(0)), 1);
    QCOMPARE(cache.cachedCount(), 1); // the window's
    QVERIFY(waitForLettingGo(10000)); // freed off the window thread
    QCOMPARE(pool.pooledCount(), 0);  // the read-ahead's buffer went back to the system
    // What the window holds is still the picture it showed, not the one read ahead.
    QCOMPARE(window->result().image(), decode::decodeFile(shown).image());
    QVERIFY(window->result().image() != decode::decodeFile(ahead).image());
    cache.clear();
    pool.clear();
}

void TestReadAhead::readAheadSharesAnUnchangedPicture()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    QVERIFY(photoLike(QSize(640, 480), 1).save(path, "JPG"));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    cache.prefetch({path});
    QTRY_COMPARE(cache.cachedCount(), 1);
    const Picture first = loadThroughCache(path);
    const Picture second = loadThroughCache(path);
    QVERIFY(first.sharesWith(second)); // read once, shared
    QCOMPARE(first.size(), QSize(640, 480));
    cache.prefetch({});
    QCOMPARE(cache.cachedCount(), 0); // let go when nobody wants it
    cache.clear();
}

void TestReadAhead::readAheadRereadsAChangedFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    QVERIFY(photoLike(QSize(320, 200), 1).save(path, "JPG"));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    cache.prefetch({path});
    QTRY_COMPARE(cache.cachedCount(), 1);

    // Replaced by another picture: the step shows the new one.
    QVERIFY(QFile::remove(path));
    QVERIFY(photoLike(QSize(100, 60), 2).save(path, "JPG"));
    QCOMPARE(loadThroughCache(path).size(), QSize(100, 60));

    // Spoilt since it was read ahead, at the same length: the step gives the failure.
    cache.prefetch({path});
    QTRY_COMPARE(cache.cachedCount(), 1);
    QFile file(path);
    const qint64 length = file.size();
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(length, 'x')) == length);
    file.flush();
    // A different time even on file systems that keep whole seconds.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY_THROWS_EXCEPTION(Failure, loadThroughCache(path));

    // Removed: the step fails as a fresh read would.
    cache.prefetch({path});
    QVERIFY(QFile::remove(path));
    QVERIFY_THROWS_EXCEPTION(Failure, loadThroughCache(path));
    cache.clear();
}

void TestReadAhead::readAheadRereadsAReplacedFile_data()
{
    QTest::addColumn<bool>("inPlace"); // rewritten in place (cp -p), else renamed over (rsync -t)
    QTest::newRow("renamed over") << false;
    QTest::newRow("rewritten in place") << true;
}

void TestReadAhead::readAheadRereadsAReplacedFile()
{
    QFETCH(bool, inPlace);
    // Two pictures of the same size in bytes, the second given the first one's times.
    const QByteArray red = encoded(solid(64, 48, Qt::red), "BMP");
    const QByteArray blue = encoded(solid(64, 48, Qt::blue), "BMP");
    QCOMPARE(red.size(), blue.size());
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bmp");
    QVERIFY(writeFile(path, red));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    cache.prefetch({path});
    QTRY_COMPARE(cache.cachedCount(), 1);
    const QDateTime modified = QFileInfo(path).lastModified();

    QVERIFY(changeTimeMovesOn(dir, path));
    const QString written = inPlace ? path : dir.filePath("copy.tmp");
    QVERIFY(writeFile(written, blue));
    {
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    if (!inPlace)
        QVERIFY(::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0);
    QCOMPARE(QFileInfo(path).size(), qint64(red.size()));
    QCOMPARE(QFileInfo(path).lastModified(), modified);

    QCOMPARE(loadThroughCache(path).image().pixelColor(10, 10), QColor(Qt::blue));
    cache.clear();
}

void TestReadAhead::readAheadKeepsToItsBudget_data()
{
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("cached");
    const qint64 picture = 1500 * 1000 * 4; // each file's pixels
    QTest::newRow("room for it") << 10 * picture << 1 << 1;
    QTest::newRow("no room") << picture - 1 << 1 << 0;
    QTest::newRow("room for one of three") << picture * 3 / 2 << 3 << 1;
}

void TestReadAhead::readAheadKeepsToItsBudget()
{
    QFETCH(qint64, budget);
    QFETCH(int, files);
    QFETCH(int, cached);
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths << dir.filePath(QStringLiteral("%1.jpg").arg(i));
        QVERIFY(writeFile(paths.last(), encoded(photoLike(QSize(1500, 1000), 10 + i), "JPG", 75)));
    }
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    const qint64 before = cache.budget();
    cache.setBudget(budget);
    auto restore = qScopeGuard([&] {
        cache.setBudget(before);
        cache.clear();
    });
    BufferPool::instance().clear();
    cache.prefetch(paths);
    cache.waitForReads();
    QCOMPARE(cache.cachedCount(), cached);
    // A picture decoded and then let go for want of room would have left its buffer in the pool:
    // the budget is looked at before a read-ahead decodes, not after.
    QCOMPARE(BufferPool::instance().pooledCount(), 0);
}

void TestReadAhead::fileCutWhileReadAhead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("half"); // cut to half its length, else to nothing

    const QByteArray big = encoded(photoLike(QSize(3000, 2000), 3), "JPG", 100);
    // clang-format off
    QTest::newRow("jpeg over 2 MB, to nothing") << "big.jpg" << big << false;
    QTest::newRow("jpeg over 2 MB, to half") << "big.jpg" << big << true;
    QTest::newRow("bitmap read as decoded, to half") << "big.bmp" << encoded(photoLike(QSize(1200, 800), 4), "BMP") << true;
    // clang-format on
}

// Cut on the read-ahead: the step that follows reads the file as it now is.
void TestReadAhead::fileCutWhileReadAhead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, half);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, bytes));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    {
        CutWhenOpened cut(path, half ? bytes.size() / 2 : 0);
        cache.prefetch({path});
        cache.waitForReads();
        QCOMPARE(cut.cuts.loadRelaxed(), 1);
    }
    QCOMPARE(cache.cachedCount(), 0);
    // The step shows what reading the cut file afresh shows: what is left of the picture, or the
    // same failure; never the whole picture read before the cut.
    QString expectedFailure, failure;
    QImage expected, shown;
    try {
        expected = decode::decodeFile(path).image();
    } catch (const Failure &f) {
        expectedFailure = f.description();
    }
    try {
        shown = loadThroughCache(path).image();
    } catch (const Failure &f) {
        failure = f.description();
    }
    QCOMPARE(failure, expectedFailure);
    QCOMPARE(shown, expected);
    if (!half)
        QVERIFY2(!failure.isEmpty(), "an empty file gave a picture");
    cache.clear();
}

// The read-ahead's budget refuses a read just as a window joins it: the window's read goes on.
void TestReadAhead::budgetRefusalLeavesAJoinedReadAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    QVERIFY(writeFile(path, encoded(photoLike(QSize(1500, 1000), 21), "JPG", 80)));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    const qint64 before = cache.budget();
    cache.setBudget(1);
    auto restore = qScopeGuard([&] {
        cache.setBudget(before);
        cache.clear();
    });
    {
        HeldRead hold(path, -1, 1000);
        cache.prefetch({path});
        QTRY_VERIFY(hold.holding);
        const std::unique_ptr<PictureCache::Load> window = cache.start(path);
        hold.release();
        QCOMPARE(window->result().size(), QSize(1500, 1000));
        QVERIFY(!hold.timedOut);
    }
}

// When the program ends, the reads windows hold stop too, at their next rows.
void TestReadAhead::quittingStopsEveryRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tall.jpg");
    QVERIFY(writeFile(path, encoded(photoLike(QSize(1000, 3200), 22), "JPG", 90)));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    HeldRead hold(path, 1200, 3200);
    const std::unique_ptr<PictureCache::Load> window = cache.start(path);
    QTRY_VERIFY(hold.holding);
    cache.stopAll();
    hold.release();
    QVERIFY_THROWS_EXCEPTION(Failure, window->result());
    QVERIFY(cache.waitForReads(10000));
    QCOMPARE(hold.whole.load(), 0);
}

void TestReadAhead::fileTouchedWhileReadIsReadAgain_data()
{
    QTest::addColumn<bool>("forWindow");
    QTest::addColumn<int>("touches");
    QTest::addColumn<bool>("shown"); // the window gets the picture, else the failure
    QTest::newRow("a window's read, touched once") << true << 1 << true;
    QTest::newRow("a window's read, touched at every read") << true << 100 << false;
    QTest::newRow("the read-ahead's read, dropped") << false << 1 << true;
}

// A file whose times change while it is read (a touch, a sync tool, a backup) is read again; one
// that keeps changing fails in the end. The read-ahead's read is just dropped, the step then
// reading the file as it is.
void TestReadAhead::fileTouchedWhileReadIsReadAgain()
{
    QFETCH(bool, forWindow);
    QFETCH(int, touches);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    QVERIFY(writeFile(path, encoded(photoLike(QSize(320, 200), 23), "JPG", 80)));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    TouchWhenOpened touched(path, touches);
    if (!forWindow) {
        cache.prefetch({path});
        cache.waitForReads();
        QCOMPARE(touched.touches.loadRelaxed(), 1);
        QCOMPARE(cache.cachedCount(), 0);
    }
    try {
        const Picture picture = loadThroughCache(path);
        QVERIFY2(shown, "a file that never stops changing gave a picture");
        QCOMPARE(picture.size(), QSize(320, 200));
    } catch (const Failure &f) {
        QVERIFY2(!shown, qPrintable(f.description()));
        QCOMPARE(f.description(), decode::texts::changedWhileRead());
        QCOMPARE(touched.touches.loadRelaxed(), 3);
    }
    cache.clear();
}

void TestReadAhead::stepsOfOneFrameShareTheirWait_data()
{
    // Waits one after another: when each starts (ms from the first), how long it waited (µs),
    // and what was left of an 8 ms limit as it started (ms).
    QTest::addColumn<QList<int>>("startsAt");
    QTest::addColumn<QList<int>>("waited");
    QTest::addColumn<QList<int>>("left");
    QTest::newRow("three slide shows ticking together")
        << QList<int>{0, 8, 8} << QList<int>{8000, 0, 0} << QList<int>{8, 0, 0};
    QTest::newRow("two short waits, then what is left")
        << QList<int>{0, 3, 6} << QList<int>{3000, 3000, 2000} << QList<int>{8, 5, 2};
    QTest::newRow("a part of a millisecond counts whole") << QList<int>{0, 1} << QList<int>{300, 0} << QList<int>{8, 7};
    QTest::newRow("the next frame has its own")
        << QList<int>{0, 8, 16, 24} << QList<int>{8000, 0, 8000, 0} << QList<int>{8, 0, 8, 0};
}

// Several windows' steps that come in one turn of the event loop keep the keys waiting no longer,
// in all, than one step may.
void TestReadAhead::stepsOfOneFrameShareTheirWait()
{
    QFETCH(QList<int>, startsAt);
    QFETCH(QList<int>, waited);
    QFETCH(QList<int>, left);
    using namespace std::chrono;
    WaitBudget budget;
    const WaitBudget::Clock::time_point zero = WaitBudget::Clock::now();
    for (qsizetype i = 0; i < startsAt.size(); ++i) {
        QCOMPARE(budget.left(milliseconds(8), zero + milliseconds(startsAt.at(i))).count(), left.at(i));
        budget.spend(microseconds(waited.at(i)));
    }
}

QTEST_MAIN(TestReadAhead)

// A photo shown top first is not whole before its read has ended whole: its last rows count as
// in only then (a file changed meanwhile is read again, and those rows would be mixed).
void TestReadAhead::lastRowsWaitForTheWholeRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tall.jpg");
    const QSize size(1000, 3200);
    QVERIFY(writeFile(path, encoded(photoLike(size, 31), "JPG", 90)));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    HeldRead hold(path, size.height(), size.height());
    const std::unique_ptr<PictureCache::Load> window = cache.start(path);
    QTRY_VERIFY(hold.holding); // every row decoded, the read not yet ended
    const Picture top = window->showableNow(16);
    QCOMPARE(top.size(), size);
    QVERIFY(!top.isComplete());
    hold.release();
    QVERIFY(window->result().isComplete());
    QVERIFY(top.isComplete()); // the same pixels, whole now
    QVERIFY(!hold.timedOut);
    cache.clear();
}

// A window's read of a file touched while it was read looks the file up again before it reads
// it afresh: a look-up that takes long (a stalled share) keeps no lock the window thread takes.
void TestReadAhead::statOfAFileReadAgainHoldsNoLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    QVERIFY(writeFile(path, encoded(photoLike(QSize(320, 200), 41), "JPG", 80)));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    TouchWhenOpened touched(path);
    QSemaphore gate;
    std::atomic<bool> holding{false}, timedOut{false};
    PictureCache::setStatHook([&](const QString &file) {
        // The worker's look-up, not the window thread's own.
        if (file != path || QThread::currentThread() == QCoreApplication::instance()->thread() ||
            holding.exchange(true))
            return;
        if (!gate.tryAcquire(1, 10000))
            timedOut = true;
    });
    auto unhook = qScopeGuard([&] {
        gate.release();
        cache.waitForReads();
        PictureCache::setStatHook({});
        cache.clear();
    });
    const std::unique_ptr<PictureCache::Load> window = cache.start(path);
    QTRY_VERIFY(holding.load());
    (void)cache.cachedCount(); // the window thread takes the cache's lock while the look-up hangs
    QVERIFY(!timedOut.load());
    gate.release();
    QCOMPARE(window->result().size(), QSize(320, 200));
}

// The thread that frees let-go pictures held inside a free (an unmapping that takes long): the
// window thread's steps, read-ahead, evictions, rests and drops go on, nothing waiting for it.
void TestReadAhead::aFreeHeldUpHoldsNothingUp()
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        QVERIFY(photoLike(QSize(1200, 800), 50 + i).save(files.last(), "JPG"));
    }
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    QVERIFY(waitForLettingGo(10000));
    QSemaphore gate;
    std::atomic<int> held{0};
    std::atomic<bool> timedOut{false};
    setLettingGoHook([&] {
        held.fetch_add(1);
        if (!gate.tryAcquire(1, 10000))
            timedOut = true;
    });
    auto unhook = qScopeGuard([&] {
        gate.release(1000);
        QVERIFY(waitForLettingGo(10000));
        setLettingGoHook({});
        cache.clear();
    });
    // Two pictures read ahead go after their rest: the disposer is inside a free then.
    cache.prefetch({files.at(0), files.at(1)});
    cache.waitForReads();
    QTRY_COMPARE(cache.cachedCount(), 2);
    QCOMPARE(cache.releaseUnused(std::chrono::milliseconds(0)), 0);
    QTRY_VERIFY(held.load() > 0);
    // A window's step, the read-ahead moving on, and every picture dropped.
    QCOMPARE(loadThroughCache(files.at(2)).size(), QSize(1200, 800));
    cache.prefetch({files.at(3)});
    cache.waitForReads();
    QTRY_COMPARE(cache.cachedCount(), 1);
    cache.dropAll();
    QCOMPARE(cache.cachedCount(), 0);
    QVERIFY(!timedOut.load());
}

// Two windows read ahead at once (slide shows in both): one's step does not cancel the other's
// read-ahead, and a window's wishes go with it.
void TestReadAhead::eachWindowKeepsItsOwnWishes()
{
    QTemporaryDir dir;
    const QString one = dir.filePath("one.jpg"), two = dir.filePath("two.jpg");
    QVERIFY(photoLike(QSize(640, 480), 1).save(one, "JPG"));
    QVERIFY(photoLike(QSize(640, 480), 2).save(two, "JPG"));
    PictureCache &cache = PictureCache::instance();
    cache.clear();
    const int first = 1, second = 2; // the two windows
    cache.prefetch({one}, &first);
    cache.waitForReads();
    cache.prefetch({two}, &second);
    cache.waitForReads();
    QCOMPARE(cache.cachedCount(), 2);
    cache.want({two}, &second); // the second window moves on: the first one's wish stands
    QCOMPARE(cache.cachedCount(), 2);
    cache.prefetch({}, &first); // the first window closes
    QCOMPARE(cache.cachedCount(), 1);
    QCOMPARE(loadThroughCache(two).size(), QSize(640, 480));
    cache.clear();
}

#include "tst_readahead.moc"
