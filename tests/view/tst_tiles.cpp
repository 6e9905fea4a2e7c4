// The picture box with vector pictures: drawings painted from tiles. A large drawing never holds
// up a paint (no record replayed on this thread), its tiles come from worker threads and are
// kept, so a repaint replays nothing; a small drawing shows at once, as one render paints it;
// only the tiles in view are made, work no longer wanted is cancelled, a drawing too costly
// to paint ends in a part of it, and the tiles kept stay within their memory budget.

#include "PixelWmf.h"
#include "Samples.h"

#include "decode/metafile/Metafile.h"
#include "view/PictureBox.h"
#include "view/TileRenderer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QPainter>
#include <QThread>
#include <QtTest>

namespace {

qint64 replayedHere() { return metafile::recordsReplayedOnThisThread(); }

// The part of picture at its natural size (or filling target) as one render paints it on a
// white page (as one piece of a picture painted in pieces, with inPieces).
QImage reference(const Picture &picture, const QRect &part, bool inPieces = false, QSizeF target = QSizeF())
{
    if (target.isEmpty())
        target = picture.size();
    QImage image(part.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-part.topLeft());
    painter.setClipRect(part);
    RenderOptions options;
    options.inPieces = inPieces;
    picture.vectorSource()->renderWithin(painter, QRectF(QPointF(0, 0), target), options);
    return image;
}

// The largest difference of a colour channel between two pictures of one size (256 when the sizes
// differ). Painted in tiles, an anti-aliased edge may come out a few levels apart from one
// render of the whole (the rounding of its position differs, not the shape); a line that does
// not meet itself at a tile's edge is a whole level of grey or more.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

QImage shot(PictureBox *box, const QRect &part = QRect())
{
    return box->grab(part.isNull() ? box->rect() : part).toImage().convertToFormat(QImage::Format_RGB32);
}

int countColour(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// A box in a shown window of the given size.
struct Shown {
    explicit Shown(QSize size)
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        box = new PictureBox(window.get());
        window->show();
        ok = QTest::qWaitForWindowExposed(window.get());
    }
    std::unique_ptr<QWidget> window;
    PictureBox *box = nullptr;
    bool ok = false;
};

// A drawing whose every render runs until it is cancelled (or 20 s pass), noting the widths of
// the renders under way.
class Endless : public VectorSource {
public:
    QSize naturalSize() const override { return {600, 400}; }
    void render(QPainter &, const QRectF &) const override {}
    qint64 records() const override { return 1'000'000; }
    RenderResult renderWithin(QPainter &, const QRectF &target, const RenderOptions &options) const override
    {
        note(target.width(), +1);
        const QDeadlineTimer guard(20000);
        while (!options.cancelled() && !guard.hasExpired())
            QThread::msleep(1);
        note(target.width(), -1);
        return {false, true, 0};
    }
    int runningAt(qreal width) const
    {
        QMutexLocker lock(&mutex);
        return running.value(width);
    }
    int runningAll() const
    {
        QMutexLocker lock(&mutex);
        int n = 0;
        for (int v : running)
            n += v;
        return n;
    }

private:
    void note(qreal width, int change) const
    {
        QMutexLocker lock(&mutex);
        running[width] += change;
    }
    mutable QMutex mutex;
    mutable QHash<qreal, int> running;
};

constexpr qint64 TileBytes = qint64(TileRenderer::TileSide) * TileRenderer::TileSide * 4;

} // namespace

class TestTiles : public QObject {
    Q_OBJECT

private slots:
    void largeDrawingNeverHoldsUpThePaint();
    void renderedTilesAreKept_data();
    void renderedTilesAreKept();
    void smallDrawingShowsAtOnce_data();
    void smallDrawingShowsAtOnce();
    void posterMakesOnlyTheTilesInView_data();
    void posterMakesOnlyTheTilesInView();
    void zoomedTilesAreRenderedAtTheZoom();
    void workBudgetEndsACostlyDrawingInAPart();
    void unwantedWorkIsCancelled_data();
    void unwantedWorkIsCancelled();
    void tilesOutOfViewAreLetGoPastTheBudget();
};

void TestTiles::largeDrawingNeverHoldsUpThePaint()
{
    PixelWmf drawing(QSize(1000, 800));
    drawing.brush(qRgb(0, 0, 255)).strewn(100000);
    // Thin lines across the tiles' edges, solid and dashed.
    drawing.pen(metafile::PenStyle::Solid, qRgb(0, 0, 0)).line({0, 0}, {1000, 800}).line({0, 300}, {1000, 180});
    drawing.pen(metafile::PenStyle::Dash, qRgb(255, 0, 0)).line({300, 0}, {100, 600}).line({0, 240}, {700, 290});
    const Picture picture = drawing.picture();
    Shown shown(QSize(1000, 800));
    QVERIFY(shown.ok);
    PictureBox *box = shown.box;
    const qint64 before = replayedHere();
    box->setPicture(picture);
    box->repaint();
    // Painted at once, from no record: the white page, 4 x 4 tiles asked for.
    QCOMPARE(replayedHere(), before);
    QCOMPARE(box->tiles().pendingTiles(), 16);
    QCOMPARE(countColour(shot(box), qRgb(0, 0, 255)), 0);

    QVERIFY(box->waitForTiles());
    QCOMPARE(box->tiles().tilesRendered(), 16);
    QCOMPARE(box->tiles().tilesCutShort(), 0);
    QCOMPARE(replayedHere(), before);
    box->repaint();
    QCOMPARE(replayedHere(), before);
    QCOMPARE(box->tiles().tilesRendered(), 16);
    QCOMPARE(box->tiles().pendingTiles(), 0);

    // The tiles fit together: a part across four of them is what one render paints there.
    const QRect part(156, 156, 200, 200);
    QVERIFY(largestDifference(shot(box, part), reference(picture, part, true)) <= 10);
}

void TestTiles::renderedTilesAreKept_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("minimised and restored") << 0;
    QTest::newRow("hidden and shown") << 1;
    QTest::newRow("covered and uncovered") << 2;
}

void TestTiles::renderedTilesAreKept()
{
    // The window's state changes and the drawing comes back from its tiles: no record replayed.
    QFETCH(int, change);
    Shown shown(QSize(700, 500));
    QVERIFY(shown.ok);
    PictureBox *box = shown.box;
    box->setPicture(PixelWmf(QSize(700, 500)).brush(qRgb(0, 0, 255)).strewn(5000).picture());
    QVERIFY(box->waitForTiles());
    const qint64 tiles = box->tiles().tilesRendered();
    QCOMPARE(tiles, 6);
    const qint64 before = replayedHere();
    QWidget *window = shown.window.get();
    if (change == 0) {
        window->showMinimized();
        QCoreApplication::processEvents();
        window->showNormal();
    } else if (change == 1) {
        window->hide();
        QCoreApplication::processEvents();
        window->show();
    } else {
        auto *cover = new QWidget(window);
        cover->setAutoFillBackground(true);
        cover->setGeometry(window->rect());
        cover->show();
        QCoreApplication::processEvents();
        delete cover;
    }
    QVERIFY(QTest::qWaitForWindowExposed(window));
    box->repaint();
    QVERIFY(box->waitForTiles());
    QVERIFY(countColour(shot(box), qRgb(0, 0, 255)) > 0);
    QCOMPARE(replayedHere(), before);
    QCOMPARE(box->tiles().tilesRendered(), tiles);
}

void TestTiles::smallDrawingShowsAtOnce_data()
{
    QTest::addColumn<QByteArray>("file");
    PixelWmf drawing(QSize(600, 300));
    drawing.brush(qRgb(200, 60, 0)).strewn(150).text(200, 240, 40, "Tiles 256");
    QTest::newRow("shapes and text across tiles") << drawing.file();
    QFile sample(samples::path("metafile-eval/wmf/libwmf-fulltest.wmf"));
    QTest::newRow("sample") << (sample.open(QIODevice::ReadOnly) ? sample.readAll() : QByteArray());
}

void TestTiles::smallDrawingShowsAtOnce()
{
    // Grabbed right after it is set, a drawing of few records shows whole, pixel for pixel as
    // one render paints it: painted straight, not in tiles.
    QFETCH(QByteArray, file);
    QVERIFY2(!file.isEmpty(), "sample missing: metafile-eval/wmf/libwmf-fulltest.wmf in the tree's samples");
    const Picture picture = Picture::fromVector(metafile::load(file));
    QVERIFY(picture.vectorSource()->paintCost() <= TileRenderer::QuickRecords);
    PictureBox box;
    box.setPicture(picture);
    QCOMPARE(shot(&box), reference(picture, QRect(QPoint(0, 0), picture.size())));
    QCOMPARE(box.tiles().cachedTiles(), 0);
}

void TestTiles::posterMakesOnlyTheTilesInView_data()
{
    QTest::addColumn<int>("ellipses");
    QTest::addColumn<bool>("xorMode");
    QTest::addColumn<int>("tilesAtFirst");
    QTest::addColumn<int>("tilesMoved");
    // clang-format off
    QTest::newRow("few records, painted straight") << 500 << false << 0 << 0;
    QTest::newRow("many records, in tiles") << 5000 << false << 4 << 8;
    // Each shape drawn with a raster operation costs as much as many others.
    QTest::newRow("few records in XOR mode, in tiles") << 500 << true << 4 << 8;
    // clang-format on
}

void TestTiles::posterMakesOnlyTheTilesInView()
{
    // 12,000 x 15,000 pixels (720 MB as one bitmap) in a 400 x 300 window: the tiles of the part
    // in view, 2 x 2 of them, and as many again where the poster is moved.
    QFETCH(int, ellipses);
    QFETCH(bool, xorMode);
    QFETCH(int, tilesAtFirst);
    QFETCH(int, tilesMoved);
    Shown shown(QSize(400, 300));
    QVERIFY(shown.ok);
    PictureBox *box = shown.box;
    PixelWmf poster(QSize(12000, 15000));
    if (xorMode)
        poster.rec(metafile::WmfRecord::SetRop2, {qint16(metafile::Rop2::XorPen)});
    box->setPicture(poster.brush(qRgb(0, 0, 255)).strewn(ellipses).picture());
    QCOMPARE(box->size(), QSize(12000, 15000));
    QVERIFY(box->waitForTiles());
    QCOMPARE(box->tiles().cachedTiles(), tilesAtFirst);
    QCOMPARE(box->tiles().cachedBytes(), tilesAtFirst * TileBytes);
    box->move(-6000, -7000);
    QVERIFY(box->waitForTiles());
    QCOMPARE(box->tiles().tilesRendered(), tilesMoved);
    QCOMPARE(box->tiles().cachedBytes(), tilesMoved * TileBytes);
}

void TestTiles::zoomedTilesAreRenderedAtTheZoom()
{
    // Zoomed 2.8 times, the tiles are the drawing rendered at that size (sharp text and edges),
    // not the natural size enlarged.
    PixelWmf drawing(QSize(400, 300));
    drawing.brush(qRgb(0, 0, 255)).strewn(3000).text(40, 120, 40, "Sharp");
    const Picture picture = drawing.picture();
    Shown shown(QSize(800, 600));
    QVERIFY(shown.ok);
    PictureBox *box = shown.box;
    box->setAutoSize(false);
    const QSize zoomed(1120, 840);
    box->resize(zoomed);
    box->drawScaled(picture);
    QVERIFY(box->waitForTiles());
    const QRect part(100, 300, 400, 200); // the text, across tiles
    QVERIFY(largestDifference(shot(box, part), reference(picture, part, true, QSizeF(zoomed))) <= 10);
}

void TestTiles::workBudgetEndsACostlyDrawingInAPart()
{
    // 3,000 ellipses filling the whole tile, the last 200 red, with a budget for a third of
    // them: the render ends, showing the green ones it painted.
    PixelWmf drawing(QSize(256, 256));
    drawing.brush(qRgb(0, 160, 0));
    for (int i = 0; i < 2800; ++i)
        drawing.ellipse(QRect(0, 0, 256, 256));
    drawing.brush(qRgb(255, 0, 0));
    for (int i = 0; i < 200; ++i)
        drawing.ellipse(QRect(0, 0, 256, 256));
    PictureBox box;
    box.tiles().setTileBudget(300'000);
    box.setPicture(drawing.picture());
    box.grab();
    QVERIFY(box.waitForTiles());
    QCOMPARE(box.tiles().tilesRendered(), 1);
    QCOMPARE(box.tiles().tilesCutShort(), 1);
    QCOMPARE(shot(&box).pixel(128, 128), qRgb(0, 160, 0));
    // With the budget it always has, the same drawing is painted whole.
    PictureBox whole;
    whole.setPicture(drawing.picture());
    whole.grab();
    QVERIFY(whole.waitForTiles());
    QCOMPARE(whole.tiles().tilesCutShort(), 0);
    QCOMPARE(shot(&whole).pixel(128, 128), qRgb(255, 0, 0));
}

void TestTiles::unwantedWorkIsCancelled_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("another picture") << 0;
    QTest::newRow("zoomed") << 1;
    QTest::newRow("box closed") << 2;
}

void TestTiles::unwantedWorkIsCancelled()
{
    // Tiles whose render never ends by itself: what stops them is the cancellation.
    QFETCH(int, change);
    auto endless = std::make_shared<Endless>();
    Shown shown(QSize(600, 400));
    QVERIFY(shown.ok);
    PictureBox *box = shown.box;
    box->setPicture(Picture::fromVector(endless));
    box->repaint();
    QCOMPARE(box->tiles().pendingTiles(), 6);
    QTRY_VERIFY(endless->runningAt(600) > 0);
    if (change == 0) {
        QImage other(20, 20, QImage::Format_RGB32);
        other.fill(Qt::gray);
        box->setPicture(Picture::fromImage(other));
        QCOMPARE(box->tiles().pendingTiles(), 0);
    } else if (change == 1) {
        box->setAutoSize(false);
        box->resize(900, 600);
        box->drawScaled(Picture::fromVector(endless));
        box->repaint();
        QCOMPARE(box->tiles().pendingTiles(), 6); // those of the new scale in view
    } else {
        delete box;
    }
    QTRY_COMPARE(endless->runningAt(600), 0);
    if (change == 1) {
        QTRY_VERIFY(endless->runningAt(900) > 0);
        box->setPicture(Picture());
    }
    QTRY_COMPARE(endless->runningAll(), 0);
    if (change != 2)
        QCOMPARE(box->tiles().tilesRendered(), 0);
}

void TestTiles::tilesOutOfViewAreLetGoPastTheBudget()
{
    // Zooming through five scales with room for four tiles: those of the old scales go, the
    // four in view stay (the last repaint replays nothing).
    Shown shown(QSize(300, 300));
    QVERIFY(shown.ok);
    PictureBox *box = shown.box;
    box->tiles().setMemoryBudget(4 * TileBytes);
    const Picture picture = PixelWmf(QSize(500, 400)).brush(qRgb(0, 0, 255)).strewn(3000).picture();
    box->setAutoSize(false);
    for (int step = 0; step < 5; ++step) {
        box->resize(QSize(500, 400) * (1 + 0.2 * step));
        box->drawScaled(picture);
        box->repaint();
        QVERIFY(box->waitForTiles());
        QVERIFY2(box->tiles().cachedBytes() <= 4 * TileBytes, qPrintable(QString::number(box->tiles().cachedBytes())));
    }
    const qint64 before = replayedHere();
    box->repaint();
    QCOMPARE(replayedHere(), before);
    QCOMPARE(box->tiles().cachedTiles(), 4);
}

int runTileTests(int argc, char **argv)
{
    TestTiles tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_tiles.moc"
