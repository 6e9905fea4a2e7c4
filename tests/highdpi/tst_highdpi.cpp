// One picture pixel lands on one device pixel, on screens of device pixel ratio 2 (the first
// one), 1, 1.25 and 1.5 side by side: a picture's box is its pixel count over the ratio in
// logical pixels, it is drawn sharp wherever the box stands between device pixels, the status
// bar gives the picture's own pixels, and the full-screen view and its zoom keep to the same
// device pixels. A window moved to a screen of another ratio shows the same pixels there, and
// the view covers the screen of the main window, going where it goes. A large drawing's tiles
// are device pixels too.

#include "MessageRecorder.h"
#include "PixelWmf.h"
#include "WindowFixture.h"

#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "shell/frmMain.h"
#include "view/PictureBox.h"
#include "view/TileRenderer.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <optional>

using fixture::MainWindow;

class TestHighDpi : public QObject {
    Q_OBJECT

    QTemporaryDir pics;
    QString checkerPath;
    QImage checker; // one-pixel checks, which any scaling would blur or double

    // The box's pixels as the screen gets them, one device pixel each.
    static QImage devicePixels(PictureBox *box)
    {
        const QPixmap shot = box->grab();
        return shot.toImage().convertToFormat(QImage::Format_RGB32);
    }

    static bool samePixels(const QImage &shot, const QImage &picture, QPoint at = QPoint(0, 0))
    {
        if (!QRect(QPoint(0, 0), shot.size()).contains(QRect(at, picture.size())))
            return false;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (shot.pixel(at.x() + x, at.y() + y) != picture.pixel(x, y))
                    return false;
        return true;
    }

    // Where shot holds picture pixel for pixel, looked for within a device pixel of near.
    static std::optional<QPoint> foundNear(const QImage &shot, const QImage &picture, QPointF near)
    {
        const QPoint around(qFloor(near.x()), qFloor(near.y()));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (samePixels(shot, picture, around + QPoint(dx, dy)))
                    return around + QPoint(dx, dy);
        return std::nullopt;
    }

    static QImage pixelsOf(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The device pixels of shot that are not black.
    static QRect nonBlack(const QImage &shot)
    {
        QRect found;
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                if (qRed(row[x]) | qGreen(row[x]) | qBlue(row[x]))
                    found |= QRect(x, y, 1, 1);
        }
        return found;
    }

    static QScreen *screenOfRatio(qreal ratio)
    {
        for (QScreen *s : QGuiApplication::screens())
            if (s->devicePixelRatio() == ratio)
                return s;
        return nullptr;
    }

    // Moves the main window onto screen; false when it did not get there.
    static bool moveOnto(QWidget *window, QScreen *screen)
    {
        window->move(screen->geometry().topLeft() + QPoint(20, 20));
        return QTest::qWaitFor([&] { return window->screen() == screen; });
    }

    // The picture window's own pixels, its box among them wherever it stands between device
    // pixels: the checks are there, sharp, in a box of their size, centred as CenterPic puts it.
    void checkWindowShowsChecks(frmKD *kd, qreal ratio)
    {
        QCOMPARE(kd->devicePixelRatioF(), ratio);
        QCOMPARE(kd->P1->size(), QSize(qCeil(201 / ratio), qCeil(101 / ratio)));
        QCOMPARE(kd->P1->pos(), QPoint((kd->width() - kd->P1->width()) / 2, (kd->height() - kd->P1->height()) / 2));
        QVERIFY(foundNear(pixelsOf(kd), checker, QPointF(kd->P1->pos()) * ratio));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pics.isValid());
        QCOMPARE(QGuiApplication::screens().size(), 4);
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        checker = QImage(201, 101, QImage::Format_RGB32);
        for (int y = 0; y < checker.height(); ++y)
            for (int x = 0; x < checker.width(); ++x)
                checker.setPixel(x, y, (x + y) % 2 ? qRgb(250, 20, 20) : qRgb(10, 10, 240));
        checkerPath = paths::join(pics.path(), QStringLiteral("checker.bmp"));
        QVERIFY(checker.save(checkerPath, "BMP"));
    }

    void windowShowsDevicePixels()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        w.main->BrowsePic(checkerPath, false);
        frmKD *kd = w.active();
        QVERIFY(kd);
        QCOMPARE(kd->P1->size(), QSize(101, 51));
        QCOMPARE(w.status(3), QStringLiteral("尺寸: 201 x 101"));
        const QImage shot = devicePixels(kd->P1);
        QCOMPARE(shot.size(), QSize(202, 102));
        QVERIFY(samePixels(shot, checker));
        QVERIFY(messages.isEmpty());
    }

    void fullScreenAndItsZoomKeepTheSizes()
    {
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        w.main->BrowsePic(checkerPath, false);
        w.main->mnuFileFullWindow->trigger();
        frmFull *view = w.main->fullView();
        QVERIFY(view && QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->I1->size(), QSize(101, 51));
        QVERIFY(samePixels(devicePixels(view->I1), checker));
        view->ZoomIn();
        QCOMPARE(view->I1->size(), QSize(121, 61)); // 101 x 51 logical pixels, times 1.2
        view->UnZoom();
        QCOMPARE(view->I1->size(), QSize(101, 51));
        QVERIFY(samePixels(devicePixels(view->I1), checker));
    }

    void naturalSizeLandsOnWholeDevicePixels_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPointF>("at"); // logical pixels
        // clang-format off
        QTest::newRow("1.25, a quarter pixel in") << 1.25 << QPointF(10.2, 7.6);
        QTest::newRow("1.25, half a device pixel") << 1.25 << QPointF(10.4, 10.4);
        QTest::newRow("1.5, a third") << 1.5 << QPointF(7 + 1.0 / 3, 5 + 2.0 / 3);
        QTest::newRow("1.5, a whole logical pixel") << 1.5 << QPointF(9, 3);
        QTest::newRow("2, a quarter") << 2.0 << QPointF(4.25, 6.75);
        QTest::newRow("1.75, odd") << 1.75 << QPointF(3.3, 8.9);
        // clang-format on
    }

    void naturalSizeLandsOnWholeDevicePixels()
    {
        // A box between device pixels: the picture goes to a whole device pixel next to it, not
        // resampled across two, whatever the painter's hints.
        QFETCH(qreal, ratio);
        QFETCH(QPointF, at);
        QImage device(320, 200, QImage::Format_RGB32);
        device.fill(Qt::black);
        device.setDevicePixelRatio(ratio);
        {
            QPainter painter(&device);
            painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
            painter.translate(at);
            Picture::fromImage(checker).draw(painter, QRectF(QPointF(0, 0), QSizeF(checker.size()) / ratio));
        }
        device.setDevicePixelRatio(1);
        const std::optional<QPoint> found = foundNear(device, checker, at * ratio);
        QVERIFY(found);
        QCOMPARE(nonBlack(device), QRect(*found, checker.size()));
    }

    void windowShowsDevicePixelsOnEveryScreen_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1") << 1.0;
        QTest::newRow("1.25") << 1.25;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
    }

    void windowShowsDevicePixelsOnEveryScreen()
    {
        QFETCH(qreal, ratio);
        QScreen *screen = screenOfRatio(ratio);
        QVERIFY(screen);
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        QVERIFY(moveOnto(w.main.get(), screen));
        w.main->BrowsePic(checkerPath, false);
        frmKD *kd = w.active();
        QVERIFY(kd);
        checkWindowShowsChecks(kd, ratio);
        if (QTest::currentTestFailed())
            return;
        // Moved by whole logical pixels, as a pan moves it: at 1.25 and 1.5 between device pixels.
        for (int step = 0; step < 3; ++step) {
            kd->P1->move(kd->P1->pos() + QPoint(1, 1));
            QVERIFY(foundNear(pixelsOf(kd), checker, QPointF(kd->P1->pos()) * ratio));
        }
        QCOMPARE(w.status(3), QStringLiteral("尺寸: 201 x 101"));
    }

    void windowMovedToAnotherScaleShowsTheSamePixels()
    {
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        QVERIFY(moveOnto(w.main.get(), screenOfRatio(1)));
        w.main->BrowsePic(checkerPath, false);
        frmKD *kd = w.active();
        QVERIFY(kd);
        checkWindowShowsChecks(kd, 1);
        for (qreal ratio : {2.0, 1.25, 1.5, 1.0}) {
            if (QTest::currentTestFailed())
                return;
            QVERIFY(moveOnto(w.main.get(), screenOfRatio(ratio)));
            checkWindowShowsChecks(kd, ratio);
        }
    }

    void zoomCoversItsDevicePixels_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("steps");     // presses of I, 0.2 each
        QTest::addColumn<QSize>("covered"); // 201 x 101 picture pixels times the zoom, rounded
        // clang-format off
        QTest::newRow("1, 1.2") << 1.0 << 1 << QSize(241, 121);
        QTest::newRow("1.25, 1.2") << 1.25 << 1 << QSize(241, 121);
        QTest::newRow("1.25, 2.8") << 1.25 << 9 << QSize(563, 283);
        QTest::newRow("1.5, 1.6") << 1.5 << 3 << QSize(322, 162);
        QTest::newRow("1.5, 2.8") << 1.5 << 9 << QSize(563, 283);
        QTest::newRow("2, 2.8") << 2.0 << 9 << QSize(563, 283);
        // clang-format on
    }

    void zoomCoversItsDevicePixels()
    {
        // The zoomed picture covers its pixel count times the factor in device pixels, rounded,
        // on a screen of any ratio (its box's logical size is rounded up to hold it).
        QFETCH(qreal, ratio);
        QFETCH(int, steps);
        QFETCH(QSize, covered);
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        QVERIFY(moveOnto(w.main.get(), screenOfRatio(ratio)));
        w.main->BrowsePic(checkerPath, false);
        w.main->mnuFileFullWindow->trigger();
        frmFull *view = w.main->fullView();
        QVERIFY(view && QTest::qWaitForWindowExposed(view));
        for (int i = 0; i < steps; ++i)
            view->ZoomIn();
        QCOMPARE(nonBlack(pixelsOf(view)).size(), covered);
        view->UnZoom();
        QVERIFY(foundNear(pixelsOf(view), checker, QPointF(view->I1->pos()) * ratio));
    }

    void viewCoversTheMainWindowsScreenAndGoesWithIt()
    {
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        QScreen *one = screenOfRatio(1), *quarters = screenOfRatio(1.25), *two = screenOfRatio(2);
        QVERIFY(moveOnto(w.main.get(), one));
        w.main->BrowsePic(checkerPath, false);
        w.main->mnuFileFullWindow->trigger();
        QPointer<frmFull> view = w.main->fullView();
        QVERIFY(view && QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->screen(), one);
        QCOMPARE(view->geometry(), one->geometry());

        // To a screen of another ratio: the view covers it, its picture 1:1 and centred there.
        QVERIFY(moveOnto(w.main.get(), quarters));
        QTRY_COMPARE(view->geometry(), quarters->geometry());
        QCOMPARE(view->screen(), quarters);
        QCOMPARE(view->I1->size(), QSize(161, 81)); // 201 x 101 over 1.25, rounded up
        QCOMPARE(view->I1->pos(), QPoint((view->width() - 161) / 2, (view->height() - 81) / 2));
        QVERIFY(foundNear(pixelsOf(view), checker, QPointF(view->I1->pos()) * 1.25));

        // Zoomed, and moved on: the zoom stays in the picture's pixels.
        view->ZoomIn();
        QVERIFY(moveOnto(w.main.get(), two));
        QTRY_COMPARE(view->geometry(), two->geometry());
        QCOMPARE(view->I1->size(), QSize(121, 61)); // 241 x 121 device pixels
        QCOMPARE(nonBlack(pixelsOf(view)).size(), QSize(241, 121));

        const QRect main = w.main->geometry();
        view->close();
        QTRY_VERIFY(!view);
        QCOMPARE(w.main->geometry(), main);
        QCOMPARE(w.main->screen(), two);
        checkWindowShowsChecks(w.active(), 2);
    }

    void largeDrawingIsTiledInDevicePixels()
    {
        // A drawing of many records, 300 x 200 logical pixels: 600 x 400 device pixels in 3 x 2
        // tiles, which together are what one render at the device's size paints.
        PixelWmf drawing(QSize(300, 200));
        drawing.brush(qRgb(0, 0, 255)).strewn(3000).text(20, 80, 30, "Tiles");
        const Picture picture = drawing.picture();
        QWidget window;
        window.resize(320, 220);
        auto *box = new PictureBox(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setPicture(picture);
        QCOMPARE(box->size(), QSize(300, 200));
        QVERIFY(box->waitForTiles());
        QCOMPARE(box->tiles().tilesRendered(), 6);
        QImage expected(600, 400, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.scale(2, 2);
            RenderOptions options;
            options.inPieces = true;
            picture.vectorSource()->renderWithin(painter, QRectF(0, 0, 300, 200), options);
        }
        const QImage shot = devicePixels(box);
        QCOMPARE(shot.size(), expected.size());
        // The drawing is there (a blank render would match a blank one), in its blue.
        qint64 blue = 0;
        int largest = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
                blue += qBlue(a) > 200 && qRed(a) < 60 && qGreen(a) < 60;
                largest = std::max(
                    {largest, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(blue > shot.width() * shot.height() / 20, qPrintable(QString::number(blue)));
        QVERIFY2(largest <= 10, qPrintable(QString::number(largest)));
    }
};

int main(int argc, char **argv)
{
    // Four screens of 2400 x 1500 device pixels side by side, scaled by Qt as a desktop's
    // settings scale them: the first (where windows open) at ratio 2, as on a high-dpi laptop,
    // then 1, 1.25 and 1.5. The offscreen platform orders its screens by name.
    QTemporaryDir config;
    const QString configPath = config.filePath(QStringLiteral("screens.json"));
    QFile file(configPath);
    if (!config.isValid() || !file.open(QIODevice::WriteOnly))
        qFatal("cannot write the screens' configuration");
    QStringList screens;
    const QStringList names{QStringLiteral("a-double"), QStringLiteral("b-single"), QStringLiteral("c-five-quarters"),
                            QStringLiteral("d-three-halves")};
    for (int i = 0; i < names.size(); ++i)
        screens << QStringLiteral(R"({"name": "%1", "x": %2, "y": 0, "width": 2400, "height": 1500,)"
                                  R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                       .arg(names.at(i))
                       .arg(i * 2400);
    file.write(QStringLiteral(R"({"screens": [%1]})").arg(screens.join(QStringLiteral(", "))).toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + configPath).toLocal8Bit());
    qputenv("QT_SCREEN_SCALE_FACTORS", "a-double=2;b-single=1;c-five-quarters=1.25;d-three-halves=1.5");
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
