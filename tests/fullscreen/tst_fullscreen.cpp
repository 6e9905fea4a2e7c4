// The full-screen view driven through the real main window: entering and leaving, its keys and
// menu, zoom and the automatic scroll.

#include "common/KdMod.h"
#include "fullscreen/frmFull.h"
#include "fullscreen/texts.h"
#include "GifWriter.h"
#include "MessageRecorder.h"
#include "picture/frmKD.h"
#include "shell/frmMain.h"
#include "StandInHosts.h"
#include "view/AnimationPlayer.h"
#include "view/PictureBox.h"
#include "WindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Drives the full-screen view in two ways: through a real main window started on a temporary
// folder of generated pictures, or alone over a StandInFullHost whose fields record what the view
// asked of it. Keys are sent as releases and closing is watched through QPointer, since the view
// deletes itself when it leaves.
class TestFullScreen : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir; // the pictures
    std::unique_ptr<fixture::MainWindow> program;
    // Points into program and is only valid while program lives; cleanup clears it together with
    // program.
    frmMain *main = nullptr;
    std::unique_ptr<MessageRecorder> messages;

    QString picture(const QString &name, QSize size, QColor colour = Qt::red)
    {
        // The file is written only if it is not there yet, so a second call with the same name
        // returns the path of the first picture, with its size and colour, and ignores the new
        // arguments.
        const QString path = dir->filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        if (!QFile::exists(path))
            image.save(path);
        return path;
    }

    // Starts the program with pictures in one folder and the first one shown in 图1.
    frmKD *start(const QList<QSize> &sizes)
    {
        QStringList paths;
        // Each picture gets the hue i * 40, so neighbouring pictures differ in colour; sizes must
        // not be empty, because paths.first() is opened.
        for (int i = 0; i < sizes.size(); ++i)
            paths << picture(QStringLiteral("p%1.bmp").arg(i), sizes.at(i), QColor::fromHsv(i * 40, 200, 200));
        // The browse panel shows the folder, so the window's list is that folder.
        program = std::make_unique<fixture::MainWindow>();
        // A program that fails to start yields nullptr, which every caller checks with QVERIFY
        // before touching main.
        if (!program->start(paths.first(), fixture::optionsShowing(dir->path())))
            return nullptr;
        main = program->main.get();
        return main->activePictureWindow();
    }

    frmFull *enter()
    {
        // Enters through the main window's menu item, the same way a user would; the view is then
        // fetched from the main window, and nullptr comes back if there is none or it never
        // becomes exposed.
        main->mnuFileFullWindow->trigger();
        frmFull *view = main->fullView();
        if (view && !QTest::qWaitForWindowExposed(view))
            return nullptr;
        return view;
    }

    // Every key in these tests reaches the view as a release only, with no press before it.
    static void release(QWidget *w, Qt::Key key) { QTest::keyRelease(w, key); }

    // The view alone, over a stand-in for the main window whose active window shows a picture
    // of the given size (none when it is empty).
    static QPointer<frmFull> standInView(StandInFullHost &host, QSize size)
    {
        if (!size.isEmpty()) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::darkYellow);
            // With an empty size the host keeps its default windowPicture, so the view is entered
            // with no picture, as from an empty window.
            host.windowPicture = Picture::fromImage(image);
        }
        // Held in a QPointer so a caller can tell when the view has deleted itself after X or Esc.
        QPointer<frmFull> view = new frmFull(&host, nullptr);
        view->enter(host.windowPicture);
        if (!QTest::qWaitForWindowExposed(view))
            return nullptr;
        return view;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        messages = std::make_unique<MessageRecorder>();
        // Each test starts with a zero step interval; tests that need a round trip to last long
        // enough for a timer to fire inside it set it to 1 themselves.
        frmFull::scrollStepMs = 0;
        // Shared KdMod values outlive a view (zoomFactorOutlivesTheView relies on that), so each
        // test is given a known start; the zoom rows count their steps from 1.
        fixture::resetShared();
    }

    void cleanup()
    {
        // The main window goes first, while the temporary folder holding its pictures still
        // exists; the folder is removed last.
        program.reset();
        main = nullptr;
        messages.reset();
        dir.reset();
    }

    void entersWithTheActivePictureAndLeavesWithEsc()
    {
        frmKD *window = start({QSize(120, 80)});
        QVERIFY(window);
        frmFull *view = enter();
        QVERIFY(view);
        QVERIFY(KdMod::FullScreenOn);
        QVERIFY(view->I1->picture().sharesWith(window->P1->picture()));
        QCOMPARE(view->I1->size(), QSize(120, 80));
        // At the natural size the picture is centred: for a view 1920 x 1080 that is ((1920 - 120)
        // / 2, (1080 - 80) / 2) = (900, 500).
        QCOMPARE(view->I1->pos(), QPoint((view->width() - 120) / 2, (view->height() - 80) / 2));
        QCOMPARE(view->palette().color(QPalette::Window), QColor(Qt::black));

        QPointer<frmFull> gone(view);
        release(view, Qt::Key_Escape);
        // The view is deleted after the event loop turns, so the check is retried until the
        // QPointer goes null.
        QTRY_VERIFY(!gone);
        QVERIFY(!KdMod::FullScreenOn);
    }

    void leavesWithXAndTheBackItem()
    {
        QVERIFY(start({QSize(50, 50)}));
        QPointer<frmFull> view = enter();
        release(view, Qt::Key_X);
        QTRY_VERIFY(!view);
        view = enter();
        // The menu's back item leaves the same way as the X key.
        view->mnuOptBack->trigger();
        QTRY_VERIFY(!view);
        QVERIFY(!KdMod::FullScreenOn);
    }

    void emptyWindowGivesABlackScreen()
    {
        QVERIFY(start({QSize(40, 40)}));
        main->mnuFileNew->trigger();
        frmKD *empty = main->activePictureWindow();
        QVERIFY(!empty->P1->hasPicture());
        frmFull *view = enter();
        QVERIFY(view);
        QVERIFY(!view->I1->hasPicture());
        const QImage screen = view->grab().toImage();
        // With no picture only the view's black background shows, so the centre pixel is black.
        QCOMPARE(screen.pixelColor(screen.width() / 2, screen.height() / 2), QColor(Qt::black));
    }

    void menuTreeAndCaptions()
    {
        QVERIFY(start({QSize(40, 40)}));
        frmFull *view = enter();
        using namespace fullscreen::texts;
        QCOMPARE(view->mnuOpt->title(), QStringLiteral("opt"));
        const QList<QAction *> top = view->mnuOpt->actions();
        // Six entries in order: on top, slide show, the scroll submenu, the zoom submenu, a
        // separator and back; the submenus appear as their menuAction.
        QCOMPARE(top.size(), 6);
        QCOMPARE(top.at(0), view->mnuOptOnTop);
        QCOMPARE(top.at(1), view->mnuAutoPlay);
        QCOMPARE(top.at(2), view->mnuScroll->menuAction());
        QCOMPARE(top.at(3), view->mnuZoom->menuAction());
        QVERIFY(top.at(4)->isSeparator());
        QCOMPARE(top.at(5), view->mnuOptBack);
        QCOMPARE(view->mnuOptOnTop->text(), QStringLiteral("最前面      G"));
        QCOMPARE(view->mnuAutoPlay->text(), QStringLiteral("自动浏览    A"));
        QCOMPARE(view->mnuScroll->title(), QStringLiteral("自动滚动"));
        QCOMPARE(view->mnuScrollStop->text(), QStringLiteral("停止       S"));
        QCOMPARE(view->mnuScrollUpToDown->text(), QStringLiteral("上下循回   D"));
        QCOMPARE(view->mnuScrollLeftToRight->text(), QStringLiteral("左右循回   F"));
        QCOMPARE(view->mnuZoom->title(), QStringLiteral("缩放"));
        QCOMPARE(view->mnuZoomIn->text(), QStringLiteral("放大       I"));
        QCOMPARE(view->mnuZoomOut->text(), QStringLiteral("缩小       O"));
        QCOMPARE(view->mnuUnZoom->text(), QStringLiteral("原始大小   U"));
        QCOMPARE(view->mnuOptBack->text(), QStringLiteral("回到窗口    Esc"));
        const QList<QAction *> scroll = view->mnuScroll->actions();
        QCOMPARE(scroll.size(), 4);
        QVERIFY(scroll.at(1)->isSeparator());
        const QList<QAction *> zoom = view->mnuZoom->actions();
        QCOMPARE(zoom.size(), 4);
        QVERIFY(zoom.at(2)->isSeparator());
        // Nothing scrolls right after entering, so stop starts disabled and on top starts
        // unchecked.
        QVERIFY(!view->mnuScrollStop->isEnabled());
        QVERIFY(!view->mnuOptOnTop->isChecked());
    }

    void zoomRangeInSinglePrecision_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<float>("factor");
        // The expected factors are accumulated step by step in float rather than written as
        // literals, so they carry the same rounding as a run of 0.2f steps; nine steps up give
        // about 2.8 and four down about 0.2.
        float up = 1.0f;
        for (int i = 0; i < 9; ++i)
            up += 0.2f;
        float down = 1.0f;
        for (int i = 0; i < 4; ++i)
            down -= 0.2f;
        // clang-format off
        QTest::newRow("nine steps up") << QStringLiteral("IIIIIIIII") << up;
        // A key press past either end leaves the factor where the previous step left it, so these
        // rows expect the same value as the row before.
        QTest::newRow("the tenth step up is refused") << QStringLiteral("IIIIIIIIII") << up;
        QTest::newRow("four steps down") << QStringLiteral("OOOO") << down;
        QTest::newRow("the fifth step down is refused") << QStringLiteral("OOOOO") << down;
        QTest::newRow("in then out") << QStringLiteral("IIO") << (1.0f + 0.2f + 0.2f - 0.2f);
        QTest::newRow("U brings it back to 1") << QStringLiteral("IIIU") << 1.0f;
        // clang-format on
    }

    void zoomRangeInSinglePrecision()
    {
        QFETCH(QString, keys);
        QFETCH(float, factor);
        StandInFullHost host;
        KdMod::PicWidth = 100;
        KdMod::PicHeight = 50;
        QPointer<frmFull> view = standInView(host, QSize(100, 50));
        QVERIFY(view);
        for (QChar key : keys)
            release(view, Qt::Key(key.unicode()));
        QCOMPARE(KdMod::ZoomFactor, factor);
        // The box is the natural size times the factor, rounded: one step up gives 1.2, so 120 x
        // 60.
        QCOMPARE(view->I1->size(), QSize(qRound(100 * factor), qRound(50 * factor)));
        QCOMPARE(view->I1->pos(),
                 QPoint((view->width() - view->I1->width()) / 2, (view->height() - view->I1->height()) / 2));
        QVERIFY(view->I1->isVisible());
        // Holds on every row: whatever the factor, it is never exactly 2.8f.
        QCOMPARE(factor >= 2.8f, factor > 2.8f); // the range ends just above 2.8, never on it
        view->close();
    }

    // A: the active window's slide show and the main menu's check follow the view's item; an
    // empty window is given its first entry.
    void slideShowKey_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("checkedBefore");
        QTest::addColumn<QList<int>>("positions");
        // clang-format off
        QTest::newRow("starts, window shows a picture") << QSize(30, 20) << false << QList<int>{};
        QTest::newRow("starts, empty window") << QSize() << false << QList<int>{0};
        QTest::newRow("stops") << QSize(30, 20) << true << QList<int>{};
        // clang-format on
    }

    void slideShowKey()
    {
        QFETCH(QSize, picture);
        QFETCH(bool, checkedBefore);
        QFETCH(QList<int>, positions);
        StandInFullHost host;
        // host.checked stands for the main menu's slide show check, and the view's item must start
        // from it.
        host.checked = checkedBefore;
        QPointer<frmFull> view = standInView(host, picture);
        QVERIFY(view);
        QCOMPARE(view->mnuAutoPlay->isChecked(), checkedBefore);
        release(view, Qt::Key_A);
        QCOMPARE(view->mnuAutoPlay->isChecked(), !checkedBefore);
        QCOMPARE(host.played, !checkedBefore);
        QCOMPARE(host.checked, !checkedBefore);
        // positions lists the entries the host was asked to show; only an empty window is sent to
        // entry 0.
        QCOMPARE(host.positions, positions);
        release(view, Qt::Key_X);
        QTRY_VERIFY(!view);
        QVERIFY(!KdMod::FullScreenOn);
    }

    void zoomedDrawingFillsTheBox()
    {
        QVERIFY(start({QSize(100, 50)}));
        frmFull *view = enter();
        release(view, Qt::Key_I);
        // After a zoom step the box stops sizing itself to the picture and draws it scaled
        // instead.
        QVERIFY(view->I1->showsScaledDrawing());
        QVERIFY(!view->I1->isAutoSize());
        const QImage shown = view->I1->grab().toImage();
        // The picture is solid: the whole enlarged box shows it, corners included.
        const QColor colour = view->I1->picture().image().pixelColor(0, 0);
        // Pixels one inside two opposite corners of the enlarged box are checked, so a drawing
        // smaller than the box would fail.
        QCOMPARE(shown.pixelColor(1, 1), colour);
        QCOMPARE(shown.pixelColor(shown.width() - 2, shown.height() - 2), colour);
    }

    // An animation plays in the view, zoomed too, while the window behind the view holds its
    // own still; back in the window it plays there again.
    void animationPlaysInTheViewNotBehindIt()
    {
        const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
        QFile file(dir->filePath("a.gif"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 60 x 40 GIF of three solid frames, red, green and blue, so each frame can be told
        // apart by any pixel.
        file.write(gifwriter::solidFrames(QSize(60, 40), {red, green, blue}));
        file.close();
        program = std::make_unique<fixture::MainWindow>();
        QVERIFY(program->start(file.fileName(), fixture::optionsShowing(dir->path())));
        main = program->main.get();
        AnimationPlayer *behind = main->activePictureWindow()->P1->player();
        QVERIFY(behind->isTimerActive());

        frmFull *view = enter();
        // Entering the view stops the window's own animation timer, and the view's player takes
        // over.
        QVERIFY(!behind->isTimerActive());
        AnimationPlayer *player = view->I1->player();
        QVERIFY(player->isTimerActive());
        QCOMPARE(view->I1->size(), QSize(60, 40));
        player->advance();
        // One advance from the first frame shows green at the centre.
        QCOMPARE(view->I1->grab().toImage().pixel(30, 20), green);

        release(view, Qt::Key_I); // each frame drawn scaled into the 72 x 48 box
        QCOMPARE(view->I1->size(), QSize(72, 48));
        QVERIFY(player->isTimerActive());
        player->advance();
        player->advance();
        const QImage zoomed = view->I1->grab().toImage();
        QCOMPARE(zoomed.pixel(1, 1), blue);
        // (1, 1) and (70, 46) lie one pixel inside the corners of the 72 x 48 box, so the scaled
        // frame must fill it.
        QCOMPARE(zoomed.pixel(70, 46), blue);
        QVERIFY(!behind->isTimerActive());

        QPointer<frmFull> gone(view);
        release(view, Qt::Key_Escape);
        QTRY_VERIFY(!gone);
        // The window's player starts again only after the view has gone, hence the retried check.
        QTRY_VERIFY(behind->isTimerActive());
    }

    void zoomFactorOutlivesTheView()
    {
        QVERIFY(start({QSize(100, 50)}));
        frmFull *view = enter();
        for (int i = 0; i < 5; ++i)
            release(view, Qt::Key_I);
        // Five steps from 1 give about 2.0; the value is kept so the next step can be compared
        // with the same float sum.
        const float twoPoint = KdMod::ZoomFactor;
        QPointer<frmFull> gone(view);
        release(view, Qt::Key_Escape);
        QTRY_VERIFY(!gone);
        view = enter();
        // A new view shows the picture at its natural size even though the factor kept its value.
        QCOMPARE(view->I1->size(), QSize(100, 50)); // natural size again
        release(view, Qt::Key_I);
        // The next step continues from the kept factor, about 2.2, so the box becomes 220 x 110.
        QCOMPARE(KdMod::ZoomFactor, twoPoint + 0.2f);
        QCOMPARE(view->I1->size(), QSize(qRound(100 * KdMod::ZoomFactor), qRound(50 * KdMod::ZoomFactor)));
    }

    void unZoomRestoresTheWindowsPictureCentred()
    {
        frmKD *window = start({QSize(100, 50)});
        frmFull *view = enter();
        release(view, Qt::Key_I);
        release(view, Qt::Key_U);
        // U sets the factor back to exactly 1 and shows the window's own picture again, undrawn
        // and centred.
        QCOMPARE(KdMod::ZoomFactor, 1.0f);
        QCOMPARE(view->I1->size(), QSize(100, 50));
        QVERIFY(view->I1->picture().sharesWith(window->P1->picture()));
        QVERIFY(!view->I1->showsScaledDrawing());
        QCOMPARE(view->I1->pos(), QPoint((view->width() - 100) / 2, (view->height() - 50) / 2));
    }

    void slideShowGoesOnInFullScreen()
    {
        frmKD *window = start({QSize(60, 40), QSize(70, 30), QSize(80, 20)});
        QVERIFY(window);
        QCOMPARE(window->PicList.size(), 3);
        const QString statusBefore = main->statusPanel(PictureHost::Panel(1))->text();
        const Picture first = window->P1->picture();
        frmFull *view = enter();
        release(view, Qt::Key_A);
        QVERIFY(view->mnuAutoPlay->isChecked());
        QVERIFY(main->mnuFileBrowseAuto->isChecked());
        QVERIFY(window->AutoPlay);
        // Turning the slide show on from the view also checks the main menu item and arms the
        // window's timer at 5000 ms.
        QCOMPARE(window->Timer1->interval(), 5000);

        // Calling SetPos stands for one tick of Timer1 without waiting five seconds.
        window->SetPos(window->Pos + 1); // what the timer's tick does
        QCOMPARE(view->I1->size(), QSize(70, 30));
        QCOMPARE(view->I1->pos(), QPoint((view->width() - 70) / 2, (view->height() - 30) / 2));
        // PicWidth follows the picture the show loaded into the view, 70 here.
        QCOMPARE(KdMod::PicWidth, 70.0f);
        QVERIFY(window->caption().endsWith(QStringLiteral("(p1.bmp)")));
        QVERIFY(window->P1->picture().sharesWith(first)); // the window keeps its picture meanwhile
        QCOMPARE(main->statusPanel(PictureHost::Panel(1))->text(), statusBefore); // the status bar is not touched
        const QString countBefore = main->statusPanel(PictureHost::Panel(2))->text();
        // Replacing the list with one starting at p1.bmp makes LastIndex 1, and the status bar's
        // count panel still keeps its text.
        window->SetList(paths::join(dir->path(), QStringLiteral("p1.bmp")), window->PicList.mid(1));
        QCOMPARE(window->LastIndex, 1);
        QCOMPARE(main->statusPanel(PictureHost::Panel(2))->text(), countBefore); // nor by a new list

        QPointer<frmFull> gone(view);
        release(view, Qt::Key_Escape);
        QTRY_VERIFY(!gone);
        // On leaving, the window shows the picture the show reached, 70 x 30 and centred in the
        // window.
        QCOMPARE(window->P1->size(), QSize(70, 30));
        QCOMPARE(window->P1->pos(), QPoint((window->width() - 70) / 2, (window->height() - 30) / 2));
        QCOMPARE(main->statusPanel(PictureHost::Panel(1))->text(), statusBefore); // leaving does not refresh it either
        window->PlayPic(false);
    }

    void slideShowToggleOnAnEmptyWindowShowsTheFirstFile()
    {
        QVERIFY(start({QSize(60, 40), QSize(70, 30)}));
        main->mnuFileNew->trigger();
        frmKD *empty = main->activePictureWindow();
        frmFull *view = enter();
        view->mnuAutoPlay->trigger();
        QVERIFY(empty->AutoPlay);
        // Entry 0 of the folder, 60 x 40, is what an empty window is given when its slide show
        // starts.
        QCOMPARE(view->I1->size(), QSize(60, 40));  // entry 0 went to the view
        QCOMPARE(empty->P1->size(), QSize(60, 40)); // and was handed to the window
        empty->PlayPic(false);
    }

    void zoomAfterItAppliesToPicturesTheShowLoads()
    {
        frmKD *window = start({QSize(100, 50), QSize(30, 30)});
        frmFull *view = enter();
        release(view, Qt::Key_I);
        // The box size after one zoom step, 120 x 60 for this 100 x 50 picture.
        const QSize box = view->I1->size();
        window->SetPos(1);
        // A picture loaded by the show afterwards is put into the same box, and PicWidth and
        // PicHeight are set to the box, not to 30 x 30.
        QCOMPARE(view->I1->size(), box);
        QCOMPARE(KdMod::PicWidth, float(box.width()));
        QCOMPARE(KdMod::PicHeight, float(box.height()));
    }

    void onTopTogglesAndTwiceLeavesItOff()
    {
        QVERIFY(start({QSize(40, 40)}));
        frmFull *view = enter();
        release(view, Qt::Key_G);
        QVERIFY(view->mnuOptOnTop->isChecked());
        QVERIFY(view->windowFlags() & Qt::WindowStaysOnTopHint);
        release(view, Qt::Key_G);
        QVERIFY(!view->mnuOptOnTop->isChecked());
        QVERIFY(!(view->windowFlags() & Qt::WindowStaysOnTopHint));
        // Changing the window flags must not leave the view hidden.
        QVERIFY(view->isVisible());
        view->mnuOptOnTop->trigger(); // the menu item does the same
        QVERIFY(view->mnuOptOnTop->isChecked());
        QVERIFY(view->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void scrollHints_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("vertical") << true << fullscreen::texts::verticalHint;
        QTest::newRow("horizontal") << false << fullscreen::texts::horizontalHint;
        // clang-format on
    }

    void scrollHints()
    {
        QFETCH(bool, vertical);
        QFETCH(QString, text);
        QVERIFY(start({QSize(50, 50)}));
        frmFull *view = enter();
        // A 50 x 50 picture fits the screen, so neither key moves it.
        const QPoint before = view->I1->pos();
        release(view, vertical ? Qt::Key_D : Qt::Key_F);
        QVERIFY(view->L1->isVisible());
        QCOMPARE(view->L1->text(), text);
        // Both hints sit at the top right: the vertical one as a single line starting 220 pixels
        // from the right edge, the horizontal one as a column 12 wide and 220 tall, 15 from the
        // right edge.
        QCOMPARE(view->L1->y(), 0);
        if (vertical) {
            QCOMPARE(view->L1->x(), view->width() - 220);
            QVERIFY(view->L1->height() < 2 * view->L1->fontMetrics().height()); // one line
        } else {
            QCOMPARE(view->L1->geometry(), QRect(view->width() - 15, 0, 12, 220));
        }
        QCOMPARE(view->I1->pos(), before);
        // The scroll has already finished by the time the release returns, so stop is off again
        // and both starts are on.
        QVERIFY(!view->mnuScrollStop->isEnabled());
        QVERIFY(view->mnuScrollUpToDown->isEnabled());
        QVERIFY(view->mnuScrollLeftToRight->isEnabled());
        // Z is not one of the view's keys; it is used because any key hides the hint.
        release(view, Qt::Key_Z); // any key hides the hint
        QVERIFY(!view->L1->isVisible());
    }

    void roundTripGoesThereAndBack()
    {
        frmKD *window = start({QSize(60, 60)});
        QVERIFY(window);
        frmFull *view = enter();
        const QSize screen = view->size();
        // A picture 40 pixels taller than the screen: its top goes to -40 and back to 0.
        window->P1->setPicture(Picture::fromImage(QImage(QSize(60, screen.height() + 40), QImage::Format_RGB32)));
        // UnZoom puts the new, taller picture in the box at its natural size with its top at 0.
        view->UnZoom();
        QCOMPARE(view->I1->y(), 0);
        int lowest = 0;
        QTimer probe;
        // The round trip runs inside the release call; the probe timer fires in the events it
        // processes and records the highest point the top reached.
        connect(&probe, &QTimer::timeout, this, [&] { lowest = qMin(lowest, view->I1->y()); });
        probe.start(0);
        release(view, Qt::Key_D);
        probe.stop();
        // Height is screen + 40, so the top travels down to -40 and comes back to 0 before the
        // release returns.
        QCOMPARE(lowest, -40);
        QCOMPARE(view->I1->y(), 0);
        QVERIFY(!view->mnuScrollStop->isEnabled());
        QVERIFY(view->mnuScrollUpToDown->isEnabled());
    }

    void exactlyAsTallMovesNothing()
    {
        frmKD *window = start({QSize(60, 60)});
        frmFull *view = enter();
        window->P1->setPicture(Picture::fromImage(QImage(QSize(60, view->height()), QImage::Format_RGB32)));
        view->UnZoom();
        release(view, Qt::Key_D);
        // A picture exactly as tall as the screen has nothing to scroll: the top stays at 0 and no
        // hint appears.
        QCOMPARE(view->I1->y(), 0);
        QVERIFY(!view->L1->isVisible());
    }

    void oddTopEndsOnePixelDown()
    {
        frmKD *window = start({QSize(60, 60)});
        frmFull *view = enter();
        window->P1->setPicture(Picture::fromImage(QImage(QSize(60, view->height() + 20), QImage::Format_RGB32)));
        view->UnZoom();
        // Starts the round trip from the odd top -3 instead of 0.
        view->I1->move(view->I1->x(), -3);
        release(view, Qt::Key_D);
        // From the odd start the round trip is expected to end one pixel below the home position.
        QCOMPARE(view->I1->y(), 1);
    }

    void stopEndsTheRoundTripWhereItStands()
    {
        frmKD *window = start({QSize(60, 60)});
        frmFull *view = enter();
        window->P1->setPicture(Picture::fromImage(QImage(QSize(60, view->height() + 400), QImage::Format_RGB32)));
        view->UnZoom();
        frmFull::scrollStepMs = 1;
        int stoppedAt = 1;
        // With 1 ms steps the round trip is still running after 30 ms; the timer checks that stop
        // is on and the start item off while it runs, then presses S.
        QTimer::singleShot(30, view, [&] {
            QVERIFY(view->mnuScrollStop->isEnabled());
            QVERIFY(!view->mnuScrollUpToDown->isEnabled());
            release(view, Qt::Key_S);
            stoppedAt = view->I1->y();
        });
        release(view, Qt::Key_D);
        QVERIFY(stoppedAt < 0);
        // Stopped somewhere on the way: above the start at 0 and short of the far end at -400.
        QVERIFY(stoppedAt > -400);
        QCOMPARE(view->I1->y(), stoppedAt);
        QVERIFY(!view->mnuScrollStop->isEnabled());

        // S while nothing scrolls changes nothing; a later D scrolls normally.
        frmFull::scrollStepMs = 0;
        release(view, Qt::Key_S);
        release(view, Qt::Key_D);
        // With the step interval back at 0, a new round trip runs to the end and ends at 0, not at
        // the stopped position.
        QCOMPARE(view->I1->y(), 0);
    }

    void nestedRoundTripsStopInnermostFirst()
    {
        frmKD *window = start({QSize(60, 60)});
        frmFull *view = enter();
        window->P1->setPicture(Picture::fromImage(QImage(QSize(60, view->height() + 200), QImage::Format_RGB32)));
        view->UnZoom();
        frmFull::scrollStepMs = 1;
        bool innerStarted = false;
        // The first timer fires inside the outer round trip and starts an inner one; the nested
        // timer fires inside that inner one and stops only it.
        QTimer::singleShot(20, view, [&] {
            innerStarted = true;
            QTimer::singleShot(20, view, [&] { release(view, Qt::Key_S); });
            release(view, Qt::Key_D); // a second round trip inside the first; S ends it
        });
        release(view, Qt::Key_D);
        QVERIFY(innerStarted);
        // The outer round trip went on after the inner one stopped and came back home.
        QCOMPARE(view->I1->y(), 0);
        QVERIFY(!view->mnuScrollStop->isEnabled());
    }

    void closingDuringARoundTripEndsIt()
    {
        frmKD *window = start({QSize(60, 60)});
        frmFull *view = enter();
        window->P1->setPicture(Picture::fromImage(QImage(QSize(60, view->height() + 400), QImage::Format_RGB32)));
        view->UnZoom();
        frmFull::scrollStepMs = 1;
        QPointer<frmFull> watched(view);
        // Esc arrives while the round trip is running, so the view closes in the middle of it.
        QTimer::singleShot(20, view, [&] { release(view, Qt::Key_Escape); });
        release(view, Qt::Key_D);
        QTRY_VERIFY(!watched);
        QVERIFY(!KdMod::FullScreenOn);
        // The window's box is back at the natural height of its picture after the interrupted
        // round trip.
        QCOMPARE(window->P1->height(), window->P1->picture().size().height());
    }

    void closingDuringAZoomSkipsTheRest()
    {
        QVERIFY(start({QSize(60, 60)}));
        frmFull *view = enter();
        QPointer<frmFull> watched(view);
        // The close is queued at 0 ms, so it runs in the events that ZoomIn processes, before
        // ZoomIn has finished.
        QTimer::singleShot(0, view, [&] { view->close(); });
        view->ZoomIn();
        QTRY_VERIFY(!watched);
        // The view is gone, but the zoom step already counted: 1 + 0.2 = 1.2.
        QCOMPARE(KdMod::ZoomFactor, 1.2f); // the factor keeps its new value
    }
};

// QTEST_MAIN builds the application and runs each private slot between init and cleanup; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFullScreen)
#include "tst_fullscreen.moc"
