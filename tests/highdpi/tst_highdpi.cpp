// On a high-dpi screen (device pixel ratio 2) one picture pixel lands on one device pixel: a
// picture's box is half its pixel count in logical pixels, it is drawn sharp, the status bar
// gives the picture's own pixels, and the full-screen view and its zoom keep to the same sizes.
// A large drawing's tiles are device pixels too.

#include "MessageRecorder.h"
#include "PixelWmf.h"
#include "WindowFixture.h"

#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "shell/frmMain.h"
#include "view/PictureBox.h"
#include "view/TileRenderer.h"

#include <QApplication>
#include <QPainter>
#include <QtTest>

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

    static bool samePixels(const QImage &shot, const QImage &picture)
    {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (shot.pixel(x, y) != picture.pixel(x, y))
                    return false;
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pics.isValid());
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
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
        int largest = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                largest = qMax(largest, qAbs(qGray(shot.pixel(x, y)) - qGray(expected.pixel(x, y))));
        QVERIFY2(largest <= 10, qPrintable(QString::number(largest)));
    }
};

int main(int argc, char **argv)
{
    // Every window on a screen of device pixel ratio 2, as on a high-dpi laptop.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
