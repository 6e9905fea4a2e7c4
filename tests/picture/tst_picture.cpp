// Picture windows: loading and its captions, the list and its wrap, the status bar, activation,
// placement and panning, the window's keys and the slide show.

#include "GifWriter.h"
#include "HeldReads.h"
#include "JpegBytes.h"
#include "MessageRecorder.h"
#include "PixelWmf.h"
#include "StandInHosts.h"
#include "WindowFixture.h"

#include "browse/PicBrowse.h"
#include "common/Failure.h"
#include "common/units.h"
#include "decode/decode.h"
#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "picture/texts.h"
#include "readahead/PictureCache.h"
#include "shell/frmMain.h"
#include "view/AnimationPlayer.h"
#include "view/PictureBox.h"
#include "view/placement.h"

#include <QMenu>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <atomic>

using fixture::MainWindow;

namespace {

// Sends a mouse event to w at local position at, with explicit buttons held.
void sendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

class TestPicture : public QObject {
    Q_OBJECT

    QTemporaryDir pics;  // five pictures p0.bmp .. p4.bmp of known sizes
    QTemporaryDir other; // another folder: x.bmp
    QTemporaryDir workingDir;
    const QStringList names{"p0.bmp", "p1.bmp", "p2.bmp", "p3.bmp", "p4.bmp"};

    QString pic(const QString &name) const { return paths::join(pics.path(), name); }

    // A window showing entry index of the pictures folder, the panel on that folder.
    frmKD *openAt(MainWindow &w, int index)
    {
        if (!w.main && !w.start(QString(), fixture::optionsShowing(pics.path())))
            return nullptr;
        w.main->BrowsePic(pic(names.at(index)), KdMod::WindowCount == 0);
        return w.active();
    }

    static QString shown(const frmKD *kd) { return paths::fileNameOf(kd->P1->tag); }

    // A picture window alone, over a stand-in for the main window whose panel lists the
    // pictures folder.
    std::unique_ptr<frmKD> standInWindow(StandInPictureHost &host)
    {
        host.panelList = names;
        host.panelFolder = pics.path() + paths::separator();
        auto kd = std::make_unique<frmKD>(&host);
        kd->setTag(QStringLiteral("1"));
        kd->setCaption(QStringLiteral("图1"));
        kd->show();
        return kd;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pics.isValid() && other.isValid() && workingDir.isValid());
        QDir::setCurrent(workingDir.path());
        for (int i = 0; i < names.size(); ++i)
            fixture::makePicture(pics.path(), names.at(i), QSize(20 + i, 10 + i), QColor(40 * i, 100, 100));
        fixture::makePicture(other.path(), QStringLiteral("x.bmp"), QSize(33, 22));
    }

    // ---------------------------------------------------------------- plain rules

    void statusBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("none") << qint64(0) << "大小: 0 Bytes";
        QTest::newRow("512") << qint64(512) << "大小: 512 Bytes";
        QTest::newRow("1023") << qint64(1023) << "大小: 1023 Bytes";
        QTest::newRow("1024") << qint64(1024) << "大小: 1 KB";
        QTest::newRow("1536") << qint64(1536) << "大小: 1.5 KB";
        QTest::newRow("12 KB and a bit") << qint64(12 * 1024 + 20) << "大小: 12 KB";
        QTest::newRow("3 MB") << qint64(3145728) << "大小: 3 MB";
        QTest::newRow("2.5 MB") << qint64(2621440) << "大小: 2.5 MB";
        QTest::newRow("5 GB") << qint64(5) * 1024 * 1024 * 1024 << "大小: 5120 MB";
        // clang-format on
    }
    void statusBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(picture::texts::statusBytes(bytes), text);
    }

    void centerPic_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<bool>("sizeAll");
        // clang-format off
        QTest::newRow("fits") << QSize(400, 300) << QSize(300, 200) << QPoint(50, 50) << false;
        QTest::newRow("too wide") << QSize(400, 300) << QSize(1000, 200) << QPoint(0, 50) << true;
        QTest::newRow("too tall") << QSize(400, 300) << QSize(100, 500) << QPoint(150, 0) << true;
        QTest::newRow("too large") << QSize(400, 300) << QSize(800, 600) << QPoint(0, 0) << true;
        QTest::newRow("exact fit") << QSize(400, 300) << QSize(400, 300) << QPoint(0, 0) << false;
        // clang-format on
    }
    void centerPic()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, picture);
        QFETCH(QPoint, topLeft);
        QFETCH(bool, sizeAll);
        const placement::Centered c = placement::centerPic(window, picture);
        QCOMPARE(c.topLeft, topLeft);
        QCOMPARE(c.sizeAll, sizeAll);

        // The same through the widgets: position and the control's own pointer.
        QWidget F;
        F.resize(window);
        QWidget C(&F);
        C.resize(picture);
        CenterPic(&F, &C);
        QCOMPARE(C.pos(), topLeft);
        QCOMPARE(C.testAttribute(Qt::WA_SetCursor), sizeAll);
        if (sizeAll)
            QCOMPARE(C.cursor().shape(), Qt::SizeAllCursor);
    }

    // Drags of a 1000 x 200 picture in a 400 x 300 window, and of pictures that fit a side.
    void panTo_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPoint>("current");
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<QPoint>("result");
        const QSize wide(1000, 200);
        // clang-format off
        QTest::newRow("left a bit") << wide << QPoint(0, 50) << QPoint(-100, 0) << QPoint(-100, 50);
        QTest::newRow("left too far") << wide << QPoint(0, 50) << QPoint(-900, 0) << QPoint(-600, 50);
        QTest::newRow("left to the end") << wide << QPoint(0, 50) << QPoint(-600, 0) << QPoint(-600, 50);
        QTest::newRow("right past the edge") << wide << QPoint(-200, 50) << QPoint(350, 0) << QPoint(0, 50);
        QTest::newRow("vertical only") << wide << QPoint(-200, 50) << QPoint(0, 80) << QPoint(-200, 50);
        QTest::newRow("diagonal") << wide << QPoint(-200, 50) << QPoint(-30, -40) << QPoint(-230, 50);
        QTest::newRow("fits") << QSize(300, 200) << QPoint(50, 50) << QPoint(-40, 30) << QPoint(50, 50);
        QTest::newRow("exact width") << QSize(400, 900) << QPoint(0, 0) << QPoint(-40, -30) << QPoint(0, -30);
        QTest::newRow("tall, too far down") << QSize(100, 500) << QPoint(150, -150) << QPoint(0, 400) << QPoint(150, 0);
        QTest::newRow("tall, too far up") << QSize(100, 500) << QPoint(150, 0) << QPoint(5, -400) << QPoint(150, -200);
        // clang-format on
    }
    void panTo()
    {
        QFETCH(QSize, picture);
        QFETCH(QPoint, current);
        QFETCH(QPoint, travel);
        QFETCH(QPoint, result);
        const QPoint dragStart(500, 400);
        QCOMPARE(placement::panTo(current, dragStart, dragStart + travel, current, QSize(400, 300), picture), result);
    }

    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        // clang-format off
        QTest::newRow("50.5") << 50.5 << 50;
        QTest::newRow("51.5") << 51.5 << 52;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("2.4") << 2.4 << 2;
        QTest::newRow("2.6") << 2.6 << 3;
        // clang-format on
    }
    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(placement::roundHalfEven(value), rounded);
    }

    // ---------------------------------------------------------------- loading

    // While a picture decodes the caption and panel 1 say so; then the caption names the file.
    void loadingTexts()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        for (int i = 0; i < 2; ++i)
            w.main->mnuFileNew->trigger();
        frmMain &m = *w.main;
        m.BrowsePic(QStringLiteral("?"), true);
        frmKD *kd = w.active();
        QCOMPARE(kd->caption(), QStringLiteral("图3"));

        QList<QPair<QString, QString>> seen; // caption, panel 1 at each caption change
        bool hourglass = false;
        connect(kd, &QWidget::windowTitleChanged, kd, [&](const QString &title) {
            seen.append({title, w.status(1)});
            if (seen.size() == 1)
                hourglass =
                    QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        m.BrowsePic(pic("p2.bmp"), false);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).first, QStringLiteral("图3 (p2.bmp) 读取中请稍候..."));
        QCOMPARE(seen.at(1).first, QStringLiteral("图3 (p2.bmp)"));
        QCOMPARE(seen.at(1).second, QStringLiteral("图3 正在读取图片..."));
        QVERIFY(hourglass);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(kd->subWindow()->windowTitle(), QStringLiteral("图3 (p2.bmp)"));
        QCOMPARE(kd->P1->size(), QSize(22, 12));
        QCOMPARE(KdMod::PicWidth, 22.0f);
        QCOMPARE(KdMod::PicHeight, 12.0f);
        QCOMPARE(w.status(1), QStringLiteral("图3 ") + pic("p2.bmp"));
        QCOMPARE(kd->P1->tag, pic("p2.bmp"));
        QVERIFY(messages.isEmpty());
    }

    // A photo taller than its view paints its top while the rest is still decoding (in a
    // window, under the loading caption); the captions keep their order, and the picture ends
    // up whole. A small one just loads.
    void tallPhotoShowsItsTopFirst_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("early");
        // clang-format off
        QTest::newRow("tall photo") << QSize(1000, 2600) << false << true;
        QTest::newRow("small photo") << QSize(300, 200) << false << false;
        QTest::newRow("tall photo, full screen") << QSize(1000, 3200) << true << true;
        // clang-format on
    }
    void tallPhotoShowsItsTopFirst()
    {
        QFETCH(QSize, size);
        QFETCH(bool, fullScreen);
        QFETCH(bool, early);
        QTemporaryDir dir;
        const QString path = paths::join(dir.path(), QStringLiteral("photo.jpg"));
        QVERIFY(writeNoisePhoto(path, size));

        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = openAt(w, 1);
        QVERIFY(kd);
        QTRY_VERIFY(kd->isVisible());
        PictureBox *box = kd->P1;
        if (fullScreen) {
            w.main->mnuFileFullWindow->trigger();
            QVERIFY(w.main->fullView() && QTest::qWaitForWindowExposed(w.main->fullView()));
            box = w.main->fullView()->I1;
        }
        QStringList captions;
        connect(kd, &QWidget::windowTitleChanged, kd, [&](const QString &title) { captions << title; });
        struct Watch : QObject {
            PictureBox *box = nullptr;
            frmKD *kd = nullptr;
            QSize size;
            QString loaded;
            int paints = 0; // of the new picture, before the caption names it
            QString caption;
            QImage top;
            QPoint at;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && box->picture().size() == size && kd->caption() != loaded) {
                    ++paints;
                    caption = kd->caption();
                    top = box->picture().image().copy(0, 0, box->width(), box->parentWidget()->height());
                    at = box->pos();
                }
                return false;
            }
        } watch;
        watch.box = box;
        watch.kd = kd;
        watch.size = size;
        const QString loaded = QStringLiteral("图1 (photo.jpg)");
        watch.loaded = loaded;
        box->installEventFilter(&watch);
        kd->OPic(path);
        // A tall photo's rest comes while the program goes on; OPic's last steps follow it.
        QTRY_COMPARE(kd->caption(), loaded);
        box->removeEventFilter(&watch);

        QVERIFY(messages.isEmpty());
        QCOMPARE(captions,
                 fullScreen ? QStringList{loaded} : QStringList({loaded + QStringLiteral(" 读取中请稍候..."), loaded}));
        QCOMPARE(box->size(), size);
        QCOMPARE(box->picture().image(), decode::decodeFile(path).image());
        QCOMPARE(watch.paints > 0, early);
        if (early) {
            QCOMPARE(watch.at, QPoint(qMax(0, (box->parentWidget()->width() - size.width()) / 2), 0));
            QCOMPARE(watch.top, box->picture().image().copy(0, 0, box->width(), box->parentWidget()->height()));
            if (!fullScreen)
                QCOMPARE(watch.caption, captions.first());
        }
    }

    // While a photo's rest is read, a key acts at once. The read the step leaves is stopped,
    // unless it is next in line from where the step lands: then it ends in the background.
    void keyActsWhileTheRestIsRead_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("landsOn");
        QTest::addColumn<bool>("kept");
        // clang-format off
        QTest::newRow("to the last entry: stopped") << int(Qt::Key_Right) << QStringLiteral("t4.jpg") << false;
        QTest::newRow("back: next in line, finished") << int(Qt::Key_Up) << QStringLiteral("t0.jpg") << true;
        // clang-format on
    }
    void keyActsWhileTheRestIsRead()
    {
        QFETCH(int, key);
        QFETCH(QString, landsOn);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QSize size(1000, 2600);
        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 5, size);
        QVERIFY(kd);

        HeldRead hold(paths::join(dir.path(), QStringLiteral("t1.jpg")), 1200, size.height());
        QVERIFY(kd->height() < 1200);
        QTest::keyClick(kd, Qt::Key_Down);
        // Its top is shown and its rest held back; OPic waits for it with its loading texts.
        QTRY_VERIFY(hold.holding);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg) 读取中请稍候..."));
        QCOMPARE(w.status(1), QStringLiteral("图1 正在读取图片..."));
        QCOMPARE(kd->P1->picture().size(), size);
        QVERIFY(!kd->P1->picture().isComplete());

        QTest::keyClick(kd, Qt::Key(key));
        QVERIFY2(kd->caption().startsWith(QStringLiteral("图1 (%1)").arg(landsOn)), qPrintable(kd->caption()));
        hold.release();
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(landsOn));
        QCOMPARE(shown(kd), landsOn);
        QVERIFY(kd->P1->picture().isComplete());
        PictureCache::instance().waitForReads();
        QCOMPARE(hold.whole.load(), kept ? 1 : 0);
        QVERIFY(messages.isEmpty());
        PictureCache::instance().clear();
    }

    // A large picture whose decoder gives no row before the end (a progressive or a turned
    // photo, a bitmap, a long drawing) is not waited for: the window keeps what it showed under the loading
    // texts while keys act, and takes the picture when it is whole.
    void largePictureComingWholeIsNotWaitedFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QImage noise(2000, 1500, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
        QByteArray bitmap;
        QBuffer buffer(&bitmap);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "BMP");
        // clang-format off
        QTest::newRow("progressive photo") << QStringLiteral("big.jpg") << jpegOf(noise, true) << QSize(2000, 1500);
        QTest::newRow("photo turned by EXIF") << QStringLiteral("big.jpg") << withOrientation(jpegOf(noise), 8) << QSize(1500, 2000);
        QTest::newRow("bitmap") << QStringLiteral("big.bmp") << bitmap << QSize(2000, 1500);
        QTest::newRow("drawing of 80,000 records") << QStringLiteral("big.wmf") << PixelWmf(QSize(400, 300)).strewn(80000).file() << QSize(400, 300);
        // clang-format on
    }
    void largePictureComingWholeIsNotWaitedFor()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 1, QSize(300, 200));
        QVERIFY(kd);
        const Picture before = kd->P1->picture();
        const QString path = paths::join(dir.path(), name);
        QVERIFY(fixture::writeFile(path, bytes));

        HeldRead hold(path, 0, size.height());
        kd->OPic(path);
        QTRY_VERIFY(hold.holding);
        const QString loaded = QStringLiteral("图1 (%1)").arg(name);
        QCOMPARE(kd->caption(), loaded + QStringLiteral(" 读取中请稍候..."));
        QVERIFY(kd->P1->picture().sharesWith(before));
        hold.release();
        QTRY_COMPARE(kd->caption(), loaded);
        QCOMPARE(kd->P1->picture().size(), size);
        QVERIFY(kd->P1->picture().isComplete());
        QVERIFY(messages.isEmpty());
        PictureCache::instance().clear();
    }

    // Full screen, a slide-show step to a tall photo shows its top in the view and returns while
    // the rest is read; the view takes the whole picture when it is in. Leaving the view before
    // that does not wait: the window shows the top at once and the whole picture when it is in.
    void fullScreenStepShowsTheTopAndGoesOn_data()
    {
        QTest::addColumn<bool>("leaveFirst");
        QTest::newRow("stays in the view") << false;
        QTest::newRow("leaves while the rest is read") << true;
    }
    void fullScreenStepShowsTheTopAndGoesOn()
    {
        QFETCH(bool, leaveFirst);
        QTemporaryDir dir;
        const QSize size(1000, 3200);
        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 2, size);
        QVERIFY(kd);
        w.main->mnuFileFullWindow->trigger();
        QPointer<frmFull> view = w.main->fullView();
        QVERIFY(view && QTest::qWaitForWindowExposed(view));
        PictureCache::instance().clear(); // nothing read ahead: the step reads its file

        const QString path = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        std::unique_ptr<HeldRead> hold = std::make_unique<HeldRead>(path, 2400, size.height());
        QVERIFY(view->height() < 2400);
        tick(kd);
        // The step is back before the rest: the view shows the top, the caption the picture before.
        QTRY_VERIFY(hold->holding);
        QCOMPARE(view->I1->picture().size(), size);
        QVERIFY(!view->I1->picture().isComplete());
        QCOMPARE(kd->caption(), QStringLiteral("图1 (t0.jpg)"));
        const Picture shownTop = view->I1->picture();

        const QImage whole = decode::decodeFile(path).image();
        if (leaveFirst) {
            // Leaving does not wait: the window takes the top now, the rest when it is in.
            QTest::keyRelease(view, Qt::Key_Escape);
            QTRY_VERIFY(!view);
            QVERIFY(kd->P1->picture().sharesWith(shownTop));
            hold->release();
            QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
            QVERIFY(kd->P1->picture().isComplete());
            QCOMPARE(kd->P1->picture().image(), whole);
        } else {
            hold->release();
            QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
            QVERIFY(view->I1->picture().isComplete());
            QCOMPARE(view->I1->picture().image(), whole);
            QCOMPARE(KdMod::PicHeight, float(size.height()));
        }
        QCOMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg)"));
        QVERIFY(messages.isEmpty());
        hold.reset();
        PictureCache::instance().clear();
    }

    // A file that changes while its rest is read is read again, and what it now holds fails at
    // that step: its message, the loading texts kept, and the picture before it back in the
    // window.
    void fileFailingAfterItsTopWasShown()
    {
        QTemporaryDir dir;
        const QSize size(1000, 2600);
        const QString changing = paths::join(dir.path(), QStringLiteral("t1.jpg"));
        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = startOnPhotos(w, dir.path(), 3, size);
        QVERIFY(kd);
        const Picture before = kd->P1->picture();
        const QRect placed = kd->P1->geometry();

        HeldRead hold(changing, 1200, size.height());
        QTest::keyClick(kd, Qt::Key_Down);
        QTRY_VERIFY(hold.holding);
        QVERIFY(!kd->P1->picture().sharesWith(before));
        {
            QFile file(changing);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(1000, 'x'));
        }
        hold.release();
        QTRY_COMPARE(messages.count(), qsizetype(1));
        QCOMPARE(messages.last().text, QStringLiteral("无法读取图片: 不能识别的图片内容 Opic"));
        QCOMPARE(messages.last().icon, MsgIcon::None);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (t1.jpg) 读取中请稍候..."));
        QCOMPARE(w.status(1), QStringLiteral("图1 正在读取图片..."));
        QVERIFY(kd->P1->picture().sharesWith(before));
        QCOMPARE(kd->P1->geometry(), placed);
        PictureCache::instance().clear();
    }

    // A corrupt picture is reported with " Opic" and leaves the loading texts.
    void corruptPicture()
    {
        QTemporaryDir bad;
        const QString path = fixture::makeBytes(bad.path(), QStringLiteral("broken.jpg"), 700, '\x5a');
        MessageRecorder messages;
        MainWindow w;
        frmKD *kd = openAt(w, 1);
        QVERIFY(kd);
        const QSize before = kd->P1->size();
        kd->OPic(path);
        QCOMPARE(messages.count(), 1);
        QVERIFY2(messages.last().text.endsWith(QStringLiteral(" Opic")), qPrintable(messages.last().text));
        QVERIFY(messages.last().text.size() > 5);
        QCOMPARE(messages.last().icon, MsgIcon::None);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (broken.jpg) 读取中请稍候..."));
        QCOMPARE(w.status(1), QStringLiteral("图1 正在读取图片..."));
        QCOMPARE(kd->P1->tag, path);
        QCOMPARE(kd->P1->size(), before);
        QVERIFY(!QGuiApplication::overrideCursor()); // the hourglass is gone
    }

    // A file whose suffix is no picture's changes the caption only.
    void unknownSuffix()
    {
        QTemporaryDir dir;
        const QString path = fixture::makeBytes(dir.path(), QStringLiteral("notes.txt"), 1536);
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.active();
        kd->OPic(path);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (notes.txt)"));
        QVERIFY(!kd->P1->hasPicture());
        QCOMPARE(w.status(1), QStringLiteral("图1 ") + path);
        QCOMPARE(w.status(3), QStringLiteral("尺寸: 0 x 0"));
        QCOMPARE(w.status(4), QStringLiteral("大小: 1.5 KB"));
        QVERIFY(messages.isEmpty());
    }

    // The placeholder "?" is looked up like any name, in the working folder: a file there
    // whose name is one character long is named in the caption, and nothing loads.
    void placeholderLookup()
    {
        QTemporaryDir cwd;
        fixture::makeBytes(cwd.path(), QStringLiteral("k"), 3);
        const QString previous = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        MessageRecorder messages;
        MainWindow w;
        const bool started = w.start(QString(), fixture::optionsShowing(pics.path()));
        if (started)
            w.main->mnuFileNew->trigger();
        QDir::setCurrent(previous);
        QVERIFY(started);
        frmKD *kd = w.active();
        QCOMPARE(kd->caption(), QStringLiteral("图1 (k)"));
        QCOMPARE(kd->P1->tag, QStringLiteral("?"));
        QVERIFY(!kd->P1->hasPicture());
        QCOMPARE(w.status(1), QStringLiteral("图1 ?"));
        QVERIFY(messages.isEmpty());
    }

    // A hidden picture is listed and selected, but loads nothing.
    void hiddenPicture()
    {
        QTemporaryDir dir;
        fixture::makePicture(dir.path(), QStringLiteral("a.bmp"), QSize(31, 21));
        const QString hidden = fixture::makePicture(dir.path(), QStringLiteral(".h.bmp"), QSize(45, 35));
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        FileList *list = w.main->browsePanel()->File1;
        QCOMPARE(list->names(), (QStringList{".h.bmp", "a.bmp"}));
        w.main->BrowsePic(paths::join(dir.path(), QStringLiteral("a.bmp")), false);
        frmKD *kd = w.active();
        const QString status1 = w.status(1);
        QCOMPARE(list->currentRow(), 1);

        kd->OPic(hidden);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (a.bmp)"));
        QCOMPARE(kd->P1->tag, paths::join(dir.path(), QStringLiteral("a.bmp")));
        QCOMPARE(kd->P1->size(), QSize(31, 21));
        QCOMPARE(w.status(1), status1);
        QVERIFY(messages.isEmpty());
    }

    // A name that occurs twice: the later one is the position.
    void setListTakesLaterMatch()
    {
        MessageRecorder messages;
        StandInPictureHost host;
        auto kd = standInWindow(host);
        kd->SetList(pic("p1.bmp"), {"p1.bmp", "p0.bmp", "p1.bmp", "p2.bmp"});
        QCOMPARE(kd->Pos, 2);
        QCOMPARE(kd->LastIndex, 3);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (p1.bmp)"));
        QCOMPARE(host.shownOnList.first(), pic("p1.bmp")); // the file is selected in the panel first
        // No match keeps the position; an empty list keeps everything.
        kd->SetList(pic("p3.bmp"), {"q.bmp", "r.bmp"});
        QCOMPARE(kd->Pos, 2);
        QCOMPARE(kd->LastIndex, 1);
        QVERIFY_THROWS_EXCEPTION(Failure, kd->SetList(pic("p4.bmp"), {}));
        QCOMPARE(kd->PicList, (QStringList{"q.bmp", "r.bmp"}));
        QCOMPARE(shown(kd.get()), QStringLiteral("p4.bmp"));
        QCOMPARE(host.getListCalls, 0); // a window with a picture keeps its own list
        QVERIFY(messages.isEmpty());
    }

    // The first step of a window without a picture takes the panel's list; later steps keep it.
    void firstStepTakesThePanelsList()
    {
        MessageRecorder messages;
        StandInPictureHost host;
        auto kd = standInWindow(host);
        kd->SetPos(kd->Pos + 1);
        QCOMPARE(host.getListCalls, 1);
        QCOMPARE(kd->PicList, names);
        QCOMPARE(kd->PicDir, pics.path() + paths::separator());
        QCOMPARE(kd->LastIndex, 4);
        QCOMPARE(shown(kd.get()), QStringLiteral("p1.bmp"));
        host.panelList = QStringList{"x.bmp"};
        kd->SetPos(kd->Pos + 1);
        QCOMPARE(host.getListCalls, 1);
        QCOMPARE(shown(kd.get()), QStringLiteral("p2.bmp"));
        QVERIFY(messages.isEmpty());
    }

    void setPosWraps_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("to");
        // clang-format off
        QTest::newRow("past the last") << 4 << 5 << 0;
        QTest::newRow("before the first") << 0 << -1 << 4;
        QTest::newRow("-1 from the middle") << 2 << -1 << 4;
        QTest::newRow("far past the last") << 1 << 30 << 0;
        QTest::newRow("inside") << 1 << 3 << 3;
        // clang-format on
    }
    void setPosWraps()
    {
        QFETCH(int, from);
        QFETCH(int, index);
        QFETCH(int, to);
        MainWindow w;
        frmKD *kd = openAt(w, from);
        QVERIFY(kd);
        QCOMPARE(kd->Pos, from);
        kd->SetPos(index);
        QCOMPARE(kd->Pos, to);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(names.at(to)));
        QCOMPARE(w.status(2), QStringLiteral("数目: %1/5 幅").arg(to + 1));
    }

    // A list longer than a 16-bit count still steps and wraps: a folder of 40,000 pictures.
    void setPosInAVeryLongList()
    {
        MessageRecorder messages;
        StandInPictureHost host;
        auto kd = standInWindow(host);
        QStringList list;
        for (int i = 0; i < 40000; ++i)
            list << names.at(i % names.size());
        kd->SetList(pic(names.at(0)), list);
        QCOMPARE(kd->LastIndex, 39999);
        for (const auto &[index, to] : {std::pair{1, 1}, {33001, 33001}, {-1, 39999}, {40000, 0}}) {
            kd->SetPos(index);
            QCOMPARE(kd->Pos, to);
            QCOMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(names.at(to % names.size())));
            QCOMPARE(host.status[2], QStringLiteral("数目: %1/40000 幅").arg(to + 1));
        }
        QVERIFY(messages.isEmpty());
    }

    // A window without a picture takes its list from the panel at its first step; one that
    // shows a picture keeps its own list wherever the panel goes.
    void listRefreshOnFirstStep()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(other.path())));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.active();
        QCOMPARE(kd->PicList, QStringList{"x.bmp"}); // the panel's list when the window was made
        w.main->browsePanel()->setFolder(pics.path());
        w.main->mnuFileBrowseNext->trigger();
        QCOMPARE(kd->PicList, names);
        QCOMPARE(kd->LastIndex, 4);
        QCOMPARE(kd->Pos, 1);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (p1.bmp)"));

        w.main->browsePanel()->setFolder(other.path());
        w.main->mnuFileBrowseNext->trigger();
        QCOMPARE(kd->caption(), QStringLiteral("图1 (p2.bmp)"));
        QCOMPARE(kd->PicList, names);
        QVERIFY(messages.isEmpty());
    }

    // A file from another folder than the panel's: the window holds the panel's names, and
    // steps look for them in the file's folder, where they do not exist.
    void listFromAnotherFolder()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        w.main->BrowsePic(paths::join(other.path(), QStringLiteral("x.bmp")), false);
        frmKD *kd = w.active();
        QCOMPARE(kd->PicList, names);
        QCOMPARE(kd->PicDir, other.path() + paths::separator());
        kd->SetPos(3);
        QCOMPARE(kd->Pos, 3);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (x.bmp)"));
        QCOMPARE(shown(kd), QStringLiteral("x.bmp"));
        QVERIFY(messages.isEmpty());
    }

    // A step reads the file as it is at that moment, whatever was read before: a picture
    // rewritten, spoilt (same length) or removed after the window opened.
    void stepReadsFileAsItIsNow_data()
    {
        QTest::addColumn<QString>("change");
        // clang-format off
        QTest::newRow("rewritten") << "rewritten";
        QTest::newRow("spoilt, same length") << "spoilt";
        QTest::newRow("removed") << "removed";
        // clang-format on
    }
    void stepReadsFileAsItIsNow()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        for (const char *name : {"a.bmp", "b.bmp", "c.bmp"})
            fixture::makePicture(dir.path(), QString::fromLatin1(name), QSize(30, 20));
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        w.main->BrowsePic(paths::join(dir.path(), QStringLiteral("a.bmp")), false);
        frmKD *kd = w.active();
        kd->SetPos(1);
        kd->SetPos(0);
        QTest::qWait(200); // room for anything read in the background to finish

        const QString b = paths::join(dir.path(), QStringLiteral("b.bmp"));
        if (change == "rewritten") {
            fixture::makePicture(dir.path(), QStringLiteral("b.bmp"), QSize(50, 40), Qt::yellow);
        } else if (change == "spoilt") {
            const qint64 length = QFileInfo(b).size();
            QFile::remove(b);
            fixture::makeBytes(dir.path(), QStringLiteral("b.bmp"), length, '\x5a');
        } else {
            QVERIFY(QFile::remove(b));
        }
        QTest::keyClick(kd, Qt::Key_Down);
        QCOMPARE(kd->Pos, 1);
        if (change == "rewritten") {
            QCOMPARE(kd->P1->size(), QSize(50, 40));
            QCOMPARE(kd->P1->picture().toImage().pixelColor(5, 5), QColor(Qt::yellow));
            QVERIFY(messages.isEmpty());
        } else if (change == "spoilt") {
            QCOMPARE(messages.count(), 1);
            QVERIFY(messages.last().text.endsWith(QStringLiteral(" Opic")));
            QCOMPARE(kd->caption(), QStringLiteral("图1 (b.bmp) 读取中请稍候..."));
        } else {
            QCOMPARE(kd->caption(), QStringLiteral("图1 (a.bmp)"));
            QCOMPARE(shown(kd), QStringLiteral("a.bmp"));
            QVERIFY(messages.isEmpty());
        }
    }

    // ---------------------------------------------------------------- status and activation

    void statusPanels()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 10; ++i)
            fixture::makePicture(dir.path(), QStringLiteral("s%1.bmp").arg(i), i == 3 ? QSize(640, 480) : QSize(8, 8));
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        w.main->mnuFileNew->trigger();
        // A window without a file: its place in the list the panel gave it.
        QCOMPARE(w.status(1), QStringLiteral("图1 "));
        QCOMPARE(w.status(2), QStringLiteral("数目: 1/10 幅"));
        QCOMPARE(w.status(3), QStringLiteral("尺寸: 0 x 0"));
        QCOMPARE(w.status(4), QStringLiteral("大小: 0 Bytes"));

        // The count is written as the picture shows: a step sets the position first.
        w.main->BrowsePic(paths::join(dir.path(), QStringLiteral("s2.bmp")), false);
        QCOMPARE(w.active()->Pos, 2);
        w.main->mnuFileBrowseNext->trigger();
        const QString path = paths::join(dir.path(), QStringLiteral("s3.bmp"));
        QCOMPARE(w.status(1), QStringLiteral("图1 ") + path);
        QCOMPARE(w.status(2), QStringLiteral("数目: 4/10 幅"));
        QCOMPARE(w.status(3), QStringLiteral("尺寸: 640 x 480"));
        QCOMPARE(QFileInfo(path).size(), 921654); // 640 x 480 at 24 bits and its 54-byte header
        QCOMPARE(w.status(4), QStringLiteral("大小: 900.1 KB"));
        for (int panel = 2; panel <= 4; ++panel)
            QVERIFY(w.main->statusPanel(PictureHost::Panel(panel))->isVisible());
    }

    // Panels 2 to 4 are as wide as their texts and at least an inch; panel 1 takes what is
    // left, however long its path, and keeps its whole text for those who read it.
    void statusPanelWidths_data()
    {
        QTest::addColumn<int>("depth"); // folders between the temporary folder and the picture
        QTest::newRow("short path") << 0;
        QTest::newRow("long path") << 8;
    }
    void statusPanelWidths()
    {
        QFETCH(int, depth);
        QTemporaryDir dir;
        QString folder = dir.path();
        for (int i = 0; i < depth; ++i)
            folder += QStringLiteral("/一个很长的文件夹名字_a_rather_long_folder_name");
        QVERIFY(QDir().mkpath(folder));
        const QString path = fixture::makePicture(folder, QStringLiteral("photo.bmp"), QSize(300, 200));
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        w.main->resize(800, 600);
        w.main->BrowsePic(path, false);
        QCOMPARE(w.status(1), QStringLiteral("图1 ") + path);
        QCOMPARE(w.status(3), QStringLiteral("尺寸: 300 x 200"));
        QLabel *panels[4];
        for (int i = 0; i < 4; ++i)
            panels[i] = w.main->statusPanel(PictureHost::Panel(i + 1));
        QStatusBar *bar = w.main->statusBar();
        for (int i = 1; i < 4; ++i) {
            QLabel *panel = panels[i];
            // The status bar lays itself out again once the new texts have been set.
            QTRY_VERIFY2(panel->width() >= panel->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 px for %3 px of text")
                                        .arg(panel->text())
                                        .arg(panel->width())
                                        .arg(panel->sizeHint().width())));
            QVERIFY2(panel->width() >= units::twipsToPixels(1440), qPrintable(panel->text()));
            QVERIFY(panels[i - 1]->geometry().right() < panel->geometry().left());
        }
        QVERIFY(panels[3]->geometry().right() < bar->width());
        QVERIFY(panels[0]->width() > units::twipsToPixels(1440));
    }

    // Opening a picture by the command line or a click writes the count of the list the window
    // has just been given, whether the window is new or had another folder's list before.
    void countAfterOpening_data()
    {
        QTest::addColumn<bool>("commandLine");
        QTest::addColumn<bool>("newWindow");
        QTest::newRow("command line, new window") << true << true;
        QTest::newRow("command line, reused window") << true << false;
        QTest::newRow("click, new window") << false << true;
        QTest::newRow("click, reused window") << false << false;
    }
    void countAfterOpening()
    {
        QFETCH(bool, commandLine);
        QFETCH(bool, newWindow);
        QTemporaryDir before; // a folder of two, whose count a reused window shows first
        for (const char *name : {"b0.bmp", "b1.bmp"})
            fixture::makePicture(before.path(), QString::fromLatin1(name));
        const QString earlier = paths::join(before.path(), QStringLiteral("b1.bmp"));
        MainWindow w;
        if (commandLine) {
            // The first argument goes to window 1, a second one to a new window 2.
            const QStringList args = newWindow ? QStringList{pic("p0.bmp"), pic("p3.bmp")} : QStringList{pic("p3.bmp")};
            // What the load handler leaves, before showing the main window activates a window again.
            QVERIFY(w.start(args, fixture::optionsShowing(pics.path()), false));
            QCOMPARE(w.status(2), QStringLiteral("数目: 4/5 幅"));
            w.main->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
        } else {
            QVERIFY(w.start(QString(), fixture::optionsShowing(before.path())));
            if (!newWindow) {
                w.main->BrowsePic(earlier, true);
                QCOMPARE(w.active()->Pos, 1);
                w.active()->Activate();
                QCOMPARE(w.status(2), QStringLiteral("数目: 2/2 幅"));
            }
            w.main->browsePanel()->setFolder(pics.path());
            FileList *list = w.main->browsePanel()->File1;
            const QPoint row3 = list->visualRect(list->model()->index(3, 0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row3);
        }
        frmKD *kd = w.active();
        QVERIFY(kd);
        const int number = commandLine && newWindow ? 2 : 1;
        QCOMPARE(kd->caption(), QStringLiteral("图%1 (p3.bmp)").arg(number));
        QCOMPARE(w.windows().size(), number);
        QCOMPARE(w.status(1), QStringLiteral("图%1 ").arg(number) + pic("p3.bmp"));
        QCOMPARE(w.status(2), QStringLiteral("数目: 4/5 幅"));
    }

    // Switching windows moves the panel to each window's folder and file, and the slide-show
    // check follows the active window.
    void activationFollowsWindow()
    {
        MainWindow w;
        frmKD *first = openAt(w, 3);
        QVERIFY(first);
        w.main->BrowsePic(paths::join(other.path(), QStringLiteral("x.bmp")), true);
        frmKD *second = w.active();
        QVERIFY(second != first);
        PicBrowse *browse = w.main->browsePanel();
        QCOMPARE(browse->Dir1->path(), other.path());
        second->PlayPic(true);

        w.activate(first);
        QCOMPARE(browse->Dir1->path(), pics.path());
        QCOMPARE(browse->File1->currentRow(), 3);
        QCOMPARE(w.status(1), QStringLiteral("图1 ") + pic("p3.bmp"));
        QVERIFY(!w.main->mnuFileBrowseAuto->isChecked());

        w.activate(second);
        QCOMPARE(browse->Dir1->path(), other.path());
        QCOMPARE(browse->File1->currentText(), QStringLiteral("x.bmp"));
        QCOMPARE(w.status(1), QStringLiteral("图2 ") + paths::join(other.path(), QStringLiteral("x.bmp")));
        QVERIFY(w.main->mnuFileBrowseAuto->isChecked());
    }

    // The last window to close empties the status bar, disables the picture menus and restarts
    // the numbering; closing one of two does neither.
    void closingWindows()
    {
        MainWindow w;
        frmKD *first = openAt(w, 0);
        QVERIFY(first);
        w.main->mnuFileNew->trigger();
        QCOMPARE(w.windows().size(), 2);
        w.main->mnuFileClose->trigger();
        QCOMPARE(w.windows().size(), 1);
        QCOMPARE(KdMod::WindowCount, qint16(2));
        QVERIFY(w.main->mnuWindows->menuAction()->isEnabled());

        w.main->mnuFileClose->trigger();
        QVERIFY(w.windows().isEmpty());
        for (int panel = 1; panel <= 4; ++panel)
            QCOMPARE(w.status(panel), QString());
        QCOMPARE(KdMod::WindowCount, qint16(0));
        for (QAction *a :
             QList<QAction *>{w.main->mnuFileClose, w.main->mnuFileBrowse->menuAction(), w.main->mnuFileFullWindow,
                              w.main->mnuWindows->menuAction(), w.main->mnuFileBrowseNext, w.main->mnuWindowsCloseAll})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        w.main->BrowsePic(pic("p1.bmp"), false);
        QCOMPARE(w.active()->caption(), QStringLiteral("图1 (p1.bmp)"));
        QVERIFY(w.main->mnuFileBrowseNext->isEnabled());
    }

    // ---------------------------------------------------------------- panning

    // A real drag on a picture wider than its window: left button only, clamped to the edges.
    void dragPicture()
    {
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.active();
        const int W = kd->width();
        QTemporaryDir dir;
        const QString path = fixture::makePicture(dir.path(), QStringLiteral("wide.bmp"), QSize(W + 600, 40));
        kd->OPic(path);
        PictureBox *P1 = kd->P1;
        const int top = (kd->height() - 40) / 2;
        QCOMPARE(P1->pos(), QPoint(0, top));
        QCOMPARE(P1->cursor().shape(), Qt::SizeAllCursor);

        const QPoint at(100, 20);
        sendMouse(P1, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                 Qt::SizeAllCursor);
        sendMouse(P1, QEvent::MouseMove, at + QPoint(-250, 30), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(P1->pos(), QPoint(-250, top));
        sendMouse(P1, QEvent::MouseMove, at + QPoint(-5000, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(P1->pos(), QPoint(-600, top));
        // The right button held with the left stops the picture.
        sendMouse(P1, QEvent::MouseMove, at + QPoint(-100, 0), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
        QCOMPARE(P1->pos(), QPoint(-600, top));
        sendMouse(P1, QEvent::MouseMove, at + QPoint(5000, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(P1->pos(), QPoint(0, top));
        sendMouse(P1, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!QGuiApplication::overrideCursor());

        // The middle button moves nothing.
        const QPoint mid(50, 20);
        sendMouse(P1, QEvent::MouseButtonPress, mid, Qt::MiddleButton, Qt::MiddleButton);
        sendMouse(P1, QEvent::MouseMove, mid + QPoint(-200, 0), Qt::NoButton, Qt::MiddleButton);
        QCOMPARE(P1->pos(), QPoint(0, top));
        sendMouse(P1, QEvent::MouseButtonRelease, mid + QPoint(-200, 0), Qt::MiddleButton, Qt::NoButton);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A picture that fits does not move at all, and the pointer stays the default.
    void dragFittingPicture()
    {
        MainWindow w;
        frmKD *kd = openAt(w, 2);
        QVERIFY(kd);
        PictureBox *P1 = kd->P1;
        const QPoint start = P1->pos();
        QCOMPARE(start, QPoint((kd->width() - 22) / 2, (kd->height() - 12) / 2));
        sendMouse(P1, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!QGuiApplication::overrideCursor());
        sendMouse(P1, QEvent::MouseMove, QPoint(-80, 60), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(P1->pos(), start);
        sendMouse(P1, QEvent::MouseButtonRelease, QPoint(-80, 60), Qt::LeftButton, Qt::NoButton);
    }

    // ---------------------------------------------------------------- keys and the slide show

    void windowKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // clang-format off
        QTest::newRow("Right from the second") << 1 << int(Qt::Key_Right) << 4;
        QTest::newRow("Right on the last") << 4 << int(Qt::Key_Right) << 4;
        QTest::newRow("Left from the fourth") << 3 << int(Qt::Key_Left) << 0;
        QTest::newRow("Down") << 2 << int(Qt::Key_Down) << 3;
        QTest::newRow("Down on the last") << 4 << int(Qt::Key_Down) << 0;
        QTest::newRow("Up") << 2 << int(Qt::Key_Up) << 1;
        QTest::newRow("Up on the first") << 0 << int(Qt::Key_Up) << 4;
        QTest::newRow("other key") << 2 << int(Qt::Key_N) << 2;
        // clang-format on
    }
    void windowKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        MainWindow w;
        frmKD *kd = openAt(w, from);
        QVERIFY(kd);
        QTest::keyClick(kd, Qt::Key(key));
        QCOMPARE(kd->Pos, to);
        QCOMPARE(shown(kd), names.at(to));
        QCOMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(names.at(to)));
    }

    // A held key acts once, at its real release.
    void heldKeyActsOnce()
    {
        MainWindow w;
        frmKD *kd = openAt(w, 0);
        QVERIFY(kd);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(kd, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(kd, &release);
        }
        QCOMPARE(kd->Pos, 0);
        QTest::keyRelease(kd, Qt::Key_Down);
        QCOMPARE(kd->Pos, 1);
    }

    void enterMaximises()
    {
        MainWindow w;
        frmKD *kd = openAt(w, 0);
        QVERIFY(kd);
        QVERIFY(!kd->subWindow()->isMaximized());
        QTest::keyClick(kd, Qt::Key_Return);
        QVERIFY(kd->subWindow()->isMaximized());
    }

    // Space starts the show and checks the menu; each tick shows the next picture; Space stops.
    void spaceStartsSlideShow()
    {
        MainWindow w;
        frmKD *kd = openAt(w, 3);
        QVERIFY(kd);
        QVERIFY(!kd->Timer1->isActive());
        QTest::keyClick(kd, Qt::Key_Space);
        QVERIFY(kd->AutoPlay);
        QVERIFY(kd->Timer1->isActive());
        QCOMPARE(kd->Timer1->interval(), 5000);
        QVERIFY(w.main->mnuFileBrowseAuto->isChecked());
        QCOMPARE(shown(kd), names.at(3));
        tick(kd);
        QCOMPARE(shown(kd), names.at(4));
        tick(kd);
        QCOMPARE(shown(kd), names.at(0));
        QTest::keyClick(kd, Qt::Key_Space);
        QVERIFY(!kd->AutoPlay);
        QVERIFY(!kd->Timer1->isActive());
        QVERIFY(!w.main->mnuFileBrowseAuto->isChecked());
    }

    // Space in a new window without a picture starts the show but shows nothing at once; the
    // first tick takes the panel's list and shows its second file, or its only one.
    void spaceInEmptyWindow_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("five files") << false << "p1.bmp";
        QTest::newRow("one file") << true << "x.bmp";
        // clang-format on
    }
    void spaceInEmptyWindow()
    {
        QFETCH(bool, single);
        QFETCH(QString, expected);
        const QString folder = single ? other.path() : pics.path();
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(folder)));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.active();
        QTest::keyClick(kd, Qt::Key_Space);
        QVERIFY(kd->Timer1->isActive());
        QVERIFY(w.main->mnuFileBrowseAuto->isChecked());
        QCOMPARE(kd->caption(), QStringLiteral("图1"));
        QVERIFY(!kd->P1->hasPicture());
        tick(kd);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(expected));
        QCOMPARE(kd->P1->tag, paths::join(folder, expected));
        QVERIFY(messages.isEmpty());
    }

    // The menu's toggle on a window without a picture shows the first file at once.
    void menuToggleOnEmptyWindow()
    {
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.active();
        w.main->mnuFileBrowseAuto->trigger();
        QVERIFY(kd->AutoPlay);
        QVERIFY(kd->Timer1->isActive());
        QVERIFY(w.main->mnuFileBrowseAuto->isChecked());
        QCOMPARE(kd->caption(), QStringLiteral("图1 (p0.bmp)"));
        QCOMPARE(kd->Pos, 0);
        w.main->mnuFileBrowseAuto->trigger();
        QVERIFY(!kd->AutoPlay);
        QVERIFY(!kd->Timer1->isActive());
        QVERIFY(!w.main->mnuFileBrowseAuto->isChecked());
        QCOMPARE(kd->caption(), QStringLiteral("图1 (p0.bmp)"));
    }

    // Each window runs its own show.
    void independentSlideShows()
    {
        MainWindow w;
        frmKD *first = openAt(w, 0);
        QVERIFY(first);
        w.main->BrowsePic(pic("p2.bmp"), true);
        frmKD *second = w.active();
        QTest::keyClick(second, Qt::Key_Space);
        w.activate(first);
        QVERIFY(!w.main->mnuFileBrowseAuto->isChecked());
        QTest::keyClick(first, Qt::Key_Space);
        QVERIFY(first->Timer1->isActive() && second->Timer1->isActive());
        QVERIFY(first->Timer1 != second->Timer1);

        tick(second);
        QCOMPARE(shown(second), QStringLiteral("p3.bmp"));
        QCOMPARE(shown(first), QStringLiteral("p0.bmp"));
        tick(first);
        QCOMPARE(shown(first), QStringLiteral("p1.bmp"));
        QCOMPARE(shown(second), QStringLiteral("p3.bmp"));

        QTest::keyClick(first, Qt::Key_Space);
        QVERIFY(!first->Timer1->isActive());
        QVERIFY(second->Timer1->isActive());
        w.activate(second);
        QVERIFY(w.main->mnuFileBrowseAuto->isChecked());
        second->subWindow()->close();
        QCoreApplication::processEvents();
        QVERIFY(!w.main->mnuFileBrowseAuto->isChecked()); // the remaining window's state
    }

    // ---------------------------------------------------------------- animated GIFs

    // Its size is its logical screen's, not its first image's: in the window, the status bar
    // and the zoom's base. It plays on its own timer; the slide show's stays off.
    void animationTakesItsScreenSize()
    {
        QTemporaryDir dir;
        gifwriter::Gif gif;
        gif.screen = QSize(30, 20);
        gif.globalTable = {qRgb(0, 255, 0), qRgb(255, 0, 0)};
        gif.frames.resize(2);
        gif.frames[0].rect = QRect(10, 5, 10, 10); // the first image: a green square in the middle
        gif.frames[0].indices = QByteArray(100, 0);
        gif.frames[1].rect = QRect(0, 0, 30, 20);
        gif.frames[1].indices = QByteArray(600, 1);
        const QString path = dir.filePath(QStringLiteral("a.gif"));
        QVERIFY(fixture::writeFile(path, gifwriter::write(gif)));
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        w.main->BrowsePic(path, false);
        frmKD *kd = w.active();
        QCOMPARE(kd->P1->size(), QSize(30, 20));
        QCOMPARE(kd->P1->pos(), QPoint((kd->width() - 30) / 2, (kd->height() - 20) / 2));
        QCOMPARE(w.status(3), QStringLiteral("尺寸: 30 x 20"));
        QCOMPARE(KdMod::PicWidth, 30.0f);
        QCOMPARE(KdMod::PicHeight, 20.0f);
        AnimationPlayer *player = kd->P1->player();
        QVERIFY(player->isTimerActive());
        QCOMPARE(kd->P1->grab().toImage().pixel(15, 10), qRgb(0, 255, 0));
        player->advance();
        QCOMPARE(kd->P1->grab().toImage().pixel(0, 0), qRgb(255, 0, 0));
        QVERIFY(!kd->Timer1->isActive());
    }

    // A minimised window, or one in a minimised main window, holds its animation still; a
    // closed one has no timer left.
    void minimisedOrClosedWindowHoldsStill()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.gif"));
        QVERIFY(fixture::writeFile(
            path, gifwriter::solidFrames(QSize(8, 8), {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)})));
        fixture::makePicture(dir.path(), QStringLiteral("b.bmp"));
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        w.main->BrowsePic(path, false);
        frmKD *kd = w.active();
        w.main->BrowsePic(paths::join(dir.path(), QStringLiteral("b.bmp")), true);
        QPointer<AnimationPlayer> player = kd->P1->player();
        QVERIFY(player->isTimerActive());

        kd->subWindow()->showMinimized();
        QVERIFY(!player->isTimerActive());
        player->advance(); // a tick already on its way decodes nothing
        QCOMPARE(player->frameIndex(), 0);
        kd->subWindow()->showNormal();
        QTRY_VERIFY(player->isTimerActive());

        w.main->showMinimized();
        QVERIFY(!player->isTimerActive());
        w.main->showNormal();
        QTRY_VERIFY(player->isTimerActive());

        kd->subWindow()->close();
        QTRY_VERIFY(!player);
    }

    // A step away in the middle of an animation shows the next picture at once and stops the
    // animation; stepping back starts it from its first frame.
    void stepAwayMidAnimation()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.gif"));
        QVERIFY(fixture::writeFile(
            path, gifwriter::solidFrames(QSize(8, 8), {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)})));
        fixture::makePicture(dir.path(), QStringLiteral("b.bmp"), QSize(8, 8), Qt::yellow);
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        w.main->BrowsePic(path, false);
        frmKD *kd = w.active();
        AnimationPlayer *player = kd->P1->player();
        player->advance();
        player->advance();
        QCOMPARE(player->frameIndex(), 2);

        QTest::keyClick(kd, Qt::Key_Down);
        QCOMPARE(shown(kd), QStringLiteral("b.bmp"));
        QVERIFY(!player->isTimerActive());
        QVERIFY(player->frame().isNull());
        QCOMPARE(kd->P1->grab().toImage().pixel(4, 4), qRgb(255, 255, 0));

        QTest::keyClick(kd, Qt::Key_Up);
        QCOMPARE(shown(kd), QStringLiteral("a.gif"));
        QVERIFY(player->isTimerActive());
        QCOMPARE(player->frameIndex(), 0);
        QCOMPARE(kd->P1->grab().toImage().pixel(4, 4), qRgb(255, 0, 0));
    }
};

int runPictureTests(int argc, char **argv)
{
    TestPicture tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_picture.moc"
