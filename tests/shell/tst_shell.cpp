// The main window: start-up from the command line and KD.CFG, shut-down, the menus, the opening
// of pictures into numbered windows, and docking the browse panel.

#include "MessageRecorder.h"
#include "WindowFixture.h"

#include "browse/BrowseHost.h"
#include "browse/PicBrowse.h"
#include "common/Failure.h"
#include "common/KdMod.h"
#include "common/units.h"
#include "decode/BufferPool.h"
#include "decode/decode.h"
#include "picture/frmKD.h"
#include "platform/nativepath.h"
#include "platform/volumes.h"
#include "readahead/PictureCache.h"
#include "shell/CommandLineInfo.h"
#include "shell/frmMain.h"
#include "shell/texts.h"
#include "view/PictureBox.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <filesystem>
#include <tuple>

using fixture::MainWindow;

namespace {

// The four menus that need a picture window, and their items.
QList<QAction *> pictureMenuActions(const frmMain &w)
{
    // The picture-dependent items: Close, the Browse submenu's own entry, Full Window and the
    // Windows menu's entry on the menu bar. The tests expect all of them enabled while a picture
    // window is open and all disabled once none is left.
    QList<QAction *> actions{w.mnuFileClose, w.mnuFileBrowse->menuAction(), w.mnuFileFullWindow,
                             w.mnuWindows->menuAction()};
    // The children of both submenus are appended as well, so a submenu whose header is disabled
    // but whose items still respond fails the check.
    actions << w.mnuFileBrowse->actions() << w.mnuWindows->actions();
    return actions;
}

// Returns false at the first action whose state differs from `enabled`. An empty list gives true,
// so callers pass the full list from pictureMenuActions.
bool allEnabled(const QList<QAction *> &actions, bool enabled)
{
    for (QAction *a : actions)
        if (a->isEnabled() != enabled)
            return false;
    return true;
}

// Compares the horizontal centres of the panel and the picture area. Equal centres count as
// "right", because the test is strict. The geometry is only meaningful after the window has been
// laid out, so the callers show the window, or wait, before asking.
bool panelOnLeft(const frmMain &w)
{
    return w.browsePanel()->geometry().center().x() < w.pictureArea()->geometry().center().x();
}

// Imitates the panel being dragged. The payload carries PanelDragFormat, and an enter event and a
// drop event are sent synchronously to the target at the same point.
void dropPanel(QWidget *target, QPoint at)
{
    // The data lives on the stack. This is enough because sendEvent returns only after each
    // handler has finished with it.
    QMimeData data;
    data.setData(QString::fromLatin1(PanelDragFormat), QByteArrayLiteral("PicBrowse"));
    // The enter event goes first, as in a real drag, so a target that accepts only what it saw on
    // entry has seen the format before the drop arrives.
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// The three temporary folders live as long as the test object, so every slot shares the same
// fixture pictures. Slots that need other files make their own folders.
class TestShell : public QObject {
    Q_OBJECT

    QTemporaryDir pics;        // a.bmp, b.bmp, c.bmp, wide.bmp
    // Has no files at all, which lets GetList be driven to its empty case and gives savedPlacement
    // a second, distinct folder to save.
    QTemporaryDir emptyFolder; // no picture at all
    // Expected as the panel's fallback folder when a saved folder cannot be used, so it must stay
    // the process's current folder for the whole run.
    QTemporaryDir workingDir;  // the process's working folder: nothing in it

    // Builds a path under the pictures folder without checking that the file exists, which is how
    // the missing-file case gets its path.
    QString pic(const QString &name) const { return paths::join(pics.path(), name); }

private slots:
    // Runs once before any slot. The pictures have distinct sizes, so a test can tell which one
    // was opened from P1's size alone. The 40/50/60-pixel widths separate a, b and c, and
    // wide.bmp's 2000 pixels exceed any window.
    void initTestCase()
    {
        // A failure here aborts the whole run rather than letting later slots work on missing
        // folders.
        QVERIFY(pics.isValid() && emptyFolder.isValid() && workingDir.isValid());
        // "?" is looked up in the working folder; keep it free of one-letter names.
        QDir::setCurrent(workingDir.path());
        fixture::makePicture(pics.path(), QStringLiteral("a.bmp"), QSize(40, 30), Qt::red);
        fixture::makePicture(pics.path(), QStringLiteral("b.bmp"), QSize(50, 30), Qt::green);
        fixture::makePicture(pics.path(), QStringLiteral("c.bmp"), QSize(60, 30), Qt::blue);
        fixture::makePicture(pics.path(), QStringLiteral("wide.bmp"), QSize(2000, 60), Qt::gray);
        // A ten-byte non-picture. It has to be listed nowhere by the panel and refused with the
        // unknown-format message when named on the command line.
        fixture::makeBytes(pics.path(), QStringLiteral("notes.txt"), 10);
    }

    // --help and --version only as the sole argument; anything else names pictures.
    void commandLineInfo_data()
    {
        // Each row holds the arguments and the text the check must return. An empty answer means
        // the arguments are left to name pictures.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("answer");
        // The usage text is taken from shell::texts itself, so a change of wording there does not
        // break the test.
        const QString usage = shell::texts::usage;
        // The expected version text ends in a newline, so the comparison also checks the line end.
        const QString version = QStringLiteral("Zorvan(Ostrel) 1.81\n");
        // clang-format off
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        QTest::newRow("-h") << QStringList{"-h"} << usage;
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("-v") << QStringList{"-v"} << version;
        // No argument at all is not an option and gives an empty answer.
        QTest::newRow("nothing") << QStringList{} << QString();
        QTest::newRow("a picture") << QStringList{"a.jpg"} << QString();
        // An option is honoured only when it is the only argument. Here it comes first but has
        // company, so it is taken as a name.
        QTest::newRow("option among pictures") << QStringList{"--help", "a.jpg"} << QString();
        QTest::newRow("picture before option") << QStringList{"a.jpg", "-v"} << QString();
        // Matching is case-sensitive: "-V" is not "-v".
        QTest::newRow("other letter case") << QStringList{"-V"} << QString();
        // The argument is not trimmed, so a trailing blank makes it a name.
        QTest::newRow("with a blank") << QStringList{"--help "} << QString();
        // Only the whole argument is compared, so a path whose last part looks like "-h" is still
        // a name.
        QTest::newRow("path ending in an option") << QStringList{"./-h"} << QString();
        // clang-format on
    }
    void commandLineInfo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, answer);
        // The leading :: reaches the free function rather than this slot of the same name.
        QCOMPARE(::commandLineInfo(arguments), answer);
    }

    // No argument: the window made by the options is closed again, with all that follows.
    void startWithoutArgument()
    {
        // Captures every message box the code under test raises instead of showing it. Each test
        // ends by checking that there were none, or exactly which ones appeared.
        MessageRecorder messages;
        MainWindow w;
        // A run of blanks counts as no argument. The window that start-up opens is closed again,
        // which leaves the counter at zero and no window listed.
        QVERIFY(w.start(QStringLiteral("   "), fixture::optionsShowing(pics.path())));
        QCOMPARE(KdMod::WindowCount, qint16(0));
        QVERIFY(w.windows().isEmpty());
        QVERIFY(allEnabled(pictureMenuActions(*w.main), false));
        // The status bar's four panels are all cleared once no picture window remains.
        for (int panel = 1; panel <= 4; ++panel)
            QCOMPARE(w.status(panel), QString());

        // Del and F4 find their items disabled; F3 next to them still works.
        QSignalSpy closed(w.main->mnuFileClose, &QAction::triggered);
        QSignalSpy full(w.main->mnuFileFullWindow, &QAction::triggered);
        QTest::keyClick(w.main.get(), Qt::Key_Delete);
        QTest::keyClick(w.main.get(), Qt::Key_F4);
        QCOMPARE(closed.count(), 0);
        QCOMPARE(full.count(), 0);
        // F4 would open a full view. Its absence shows the shortcut did nothing at all.
        QVERIFY(w.main->fullView() == nullptr);
        // F3 belongs to an item that does not need a picture window, so it still toggles the
        // panel. The single press leaves it hidden here.
        QTest::keyClick(w.main.get(), Qt::Key_F3);
        QVERIFY(w.main->browsePanel()->isHidden());
        QVERIFY(messages.isEmpty());
    }

    // A lone picture window is maximised, its caption holds its number and file name, and P1 takes
    // the picture's own size, 40×30 for a.bmp.
    void startWithOnePicture()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(pic("a.bmp"), fixture::optionsShowing(pics.path())));
        QCOMPARE(w.windows().size(), 1);
        frmKD *kd = w.active();
        QCOMPARE(kd->caption(), QStringLiteral("图1 (a.bmp)"));
        // Maximised because it is the only window. Compare startWithTwoPictures, where the first
        // window is not.
        QVERIFY(kd->subWindow()->isMaximized());
        QCOMPARE(kd->P1->size(), QSize(40, 30));
        QCOMPARE(KdMod::WindowCount, qint16(1));
        QVERIFY(allEnabled(pictureMenuActions(*w.main), true));
        QVERIFY(messages.isEmpty());
    }

    // Two paths: two windows; an empty argument between them is refused without a word.
    void startWithTwoPictures_data()
    {
        QTest::addColumn<bool>("emptyBetween");
        QTest::newRow("two arguments") << false;
        QTest::newRow("an empty one between") << true;
    }
    // Both rows must give exactly two windows numbered 1 and 2. This shows that the empty argument
    // uses up neither a number nor a message.
    void startWithTwoPictures()
    {
        QFETCH(bool, emptyBetween);
        MessageRecorder messages;
        MainWindow w;
        // The empty QString sits between the two paths, so it is met after the first window
        // already exists.
        const QStringList arguments =
            emptyBetween ? QStringList{pic("a.bmp"), QString(), pic("b.bmp")} : QStringList{pic("a.bmp"), pic("b.bmp")};
        QVERIFY(w.start(arguments, fixture::optionsShowing(pics.path())));
        QCOMPARE(w.windows().size(), 2);
        frmKD *first = w.window(1);
        frmKD *second = w.window(2);
        QVERIFY(first && second);
        QCOMPARE(first->caption(), QStringLiteral("图1 (a.bmp)"));
        QCOMPARE(second->caption(), QStringLiteral("图2 (b.bmp)"));
        // The first window is not maximised once a second one follows, and the last one opened is
        // active.
        QVERIFY(!first->subWindow()->isMaximized());
        QCOMPARE(w.active(), second);
        QCOMPARE(KdMod::WindowCount, qint16(2));
        QVERIFY(messages.isEmpty());
    }

    // A refused argument is reported by the check; window 1 stays, empty and maximised.
    void startWithRefusedArgument_data()
    {
        // `message` may hold "%1", which the test fills with the full path before comparing.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("unknown suffix") << "notes.txt"
                                        << "文件: notes.txt\r\n不能识别的图形格式!\r\n"
                                           "可识别的格式[.Bmp|.Dib|.Ico|.Wmf|.Emf|.Gif|.Jpg|.Jpge]";
        // Unlike the unknown-format text, which names the bare file name, this message shows the
        // whole path, hence the placeholder.
        QTest::newRow("missing file") << "gone.jpg" << "文件: %1 不存在!";
        // clang-format on
    }
    void startWithRefusedArgument()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(pic(name), fixture::optionsShowing(pics.path())));
        QCOMPARE(messages.count(), 1);
        // Only the missing-file message contains "%1", so only that one is expanded with
        // pic(name).
        QCOMPARE(messages.last().text, message.contains("%1") ? message.arg(pic(name)) : message);
        QCOMPARE(messages.last().icon, MsgIcon::Warning);
        QCOMPARE(w.windows().size(), 1);
        frmKD *kd = w.active();
        // A refused argument leaves window 1 open but empty. The caption carries no name in
        // parentheses and P1 has no picture.
        QCOMPARE(kd->caption(), QStringLiteral("图1"));
        QVERIFY(!kd->P1->hasPicture());
        QVERIFY(kd->subWindow()->isMaximized());
        QCOMPARE(KdMod::WindowCount, qint16(1));
    }

    // The first instance holds the lock. The config file is then overwritten with known bytes, so
    // any write by the refused second copy, even at its destruction, would show up in the final
    // comparison.
    void secondCopyIsRefused()
    {
        MainWindow first;
        // The first window is started without a picture so that only the lock and config paths
        // matter here.
        QVERIFY(first.start(QString(), fixture::optionsShowing(pics.path()), false));
        const QByteArray saved = "not touched";
        {
            QFile cfg(first.configPath());
            QVERIFY(cfg.open(QIODevice::WriteOnly));
            // The file is closed at the end of the block, before the second copy can read it.
            cfg.write(saved);
        }
        MessageRecorder messages;
        {
            // Points the next frmMain at the first instance's config and lock, so it finds the
            // lock already taken.
            frmMain::setStartupPaths(first.configPath(), first.lockPath());
            // Scoped so that `second` is destroyed before the checks, and its shutdown path is
            // covered too.
            frmMain second;
            // Load returns false for a refused copy and opens no picture window, even though a
            // picture was named.
            QVERIFY(!second.Load({pic("a.bmp")}));
            QVERIFY(second.pictureWindows().isEmpty());
        }
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().text, QStringLiteral("程序已经运行!"));
        QCOMPARE(messages.last().icon, MsgIcon::Warning);
        // The warning carries the program's caption, not a picture window's.
        QCOMPARE(messages.last().caption, QStringLiteral("Zorvan(Ostrel)"));
        QFile cfg(first.configPath());
        QVERIFY(cfg.open(QIODevice::ReadOnly));
        QCOMPARE(cfg.readAll(), saved);

        // The whole start of a refused copy reads no picture, not even ahead.
        QStringList opened;
        // The hook may be called from read-ahead threads as well as the main thread, so the list
        // is guarded.
        QMutex openedMutex;
        decode::setOpenedHook([&](const QString &path) {
            QMutexLocker lock(&openedMutex);
            opened << path;
        });
        // run() is the whole start of a process. For a refused copy it returns 0 and shows the
        // same warning again, which makes two messages in all.
        QCOMPARE(frmMain::run(*qApp, {pic("a.bmp")}), 0);
        // Waiting for outstanding reads before removing the hook ensures that a late read-ahead
        // would still have been recorded.
        PictureCache::instance().waitForReads();
        // Cleared so that later tests do not run with the hook installed.
        decode::setOpenedHook({});
        QCOMPARE(opened, QStringList());
        QCOMPARE(messages.count(), 2);
    }

    // Ctrl+Q while the read-ahead is still decoding: the lock goes with the window, so a start
    // straight after is not told that the program runs, and the reads under way are stopped.
    void quitDuringReadAheadFreesTheLock()
    {
        // Read-ahead reads are held inside, once open, until the test lets them go.
        QSemaphore entered, release;
        // Only reads on other threads block. The main thread's own open of a.bmp passes straight
        // through, so start-up completes while a neighbour is held mid-read.
        decode::setOpenedHook([&](const QString &) {
            if (QThread::currentThread() == qApp->thread())
                return;
            // Signals the test that a worker has opened a file, then parks it until the test
            // releases permits.
            entered.release();
            release.acquire();
        });
        // Runs even when a QVERIFY returns early. Releasing permits first keeps any parked worker
        // from hanging the run; the hook and cache are then cleared for later tests.
        const auto cleanup = qScopeGuard([&] {
            // 100 permits are more than this folder's pictures can ask for, so every parked read
            // is let go.
            release.release(100);
            decode::setOpenedHook({});
            PictureCache::instance().clear();
        });
        MessageRecorder messages;
        MainWindow first;
        QVERIFY(first.start(pic("a.bmp"), fixture::optionsShowing(pics.path())));
        // Waits at most five seconds for a read-ahead to begin. Without it the exit could run
        // before any read existed.
        QVERIFY(entered.tryAcquire(1, 5000)); // a neighbour is being read ahead
        // Exit is triggered while a worker is still blocked inside its read.
        first.main->mnuFileExit->trigger();
        QVERIFY(!first.main->isVisible());

        // The second instance uses the same lock. Loading without a warning shows that the lock
        // went with the first window, not with the end of the stuck read.
        frmMain::setStartupPaths(first.configPath(), first.lockPath());
        frmMain second;
        QVERIFY(second.Load(QStringList()));
        QVERIFY(messages.isEmpty());

        // The reads let go find themselves stopped, and nothing is kept of them.
        release.release(100);
        PictureCache::instance().waitForReads();
        // The stopped reads leave the cache empty.
        QCOMPARE(PictureCache::instance().cachedCount(), 0);
    }

    // The saved options come back: placement, panel side and visibility, folder.
    void applyOptions_data()
    {
        // Four rows cover every combination of panel side, panel visibility and maximised state.
        QTest::addColumn<bool>("alignLeft");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("maximized");
        // clang-format off
        QTest::newRow("left, shown") << true << true << false;
        QTest::newRow("right, shown, maximised") << false << true << true;
        QTest::newRow("left, hidden") << true << false << false;
        QTest::newRow("right, hidden, maximised") << false << false << true;
        // clang-format on
    }
    void applyOptions()
    {
        QFETCH(bool, alignLeft);
        QFETCH(bool, visible);
        QFETCH(bool, maximized);
        OptionsRecord rec;
        // The fields are Left, Top, Height, Width and Maximized, as the checks below show. For
        // example, at 15 twips per pixel, Left 600 becomes 40 px and Width 10500 becomes 700 px.
        rec.placement = WindowPlacement{600, 450, 7500, 10500, maximized};
        rec.AlignLeft = alignLeft;
        rec.BrowseVisible = visible;
        rec.BrowsePath = pics.path();
        MessageRecorder messages;
        MainWindow w;
        // The position and size are only compared when not maximised, because a maximised window
        // takes the screen's geometry.
        QVERIFY(w.start(QString(), rec, false));
        frmMain &m = *w.main;
        QCOMPARE(m.isMaximized(), maximized);
        if (!maximized) {
            QCOMPARE(m.pos(), QPoint(units::twipsToPixels(600), units::twipsToPixels(450)));
            QCOMPARE(m.size(), QSize(units::twipsToPixels(10500), units::twipsToPixels(7500)));
        }
        // The record is kept exactly as given, including the Maximized flag.
        QCOMPARE(m.SavedPlacement, rec.placement);
        QCOMPARE(m.BMenuAlignLeft->isChecked(), alignLeft);
        QCOMPARE(m.BMenuAlignRight->isChecked(), !alignLeft);
        QCOMPARE(m.mnuFileBrowseWindow->isChecked(), visible);
        QCOMPARE(m.browsePanel()->isHidden(), !visible);
        // The panel's side can only be read from geometry, so the window is shown and exposed
        // before panelOnLeft is asked.
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        if (visible)
            QCOMPARE(panelOnLeft(m), alignLeft);
        QCOMPARE(m.browsePanel()->Dir1->path(), pics.path());
        // The list holds only picture names, sorted, without notes.txt, and the first row is
        // current.
        QCOMPARE(m.browsePanel()->File1->names(), (QStringList{"a.bmp", "b.bmp", "c.bmp", "wide.bmp"}));
        QCOMPARE(m.browsePanel()->File1->currentRow(), 0);
        // CurFile follows the panel's folder.
        QCOMPARE(m.CurFile, pics.path());
        QVERIFY(messages.isEmpty());
    }

    // First run: no KD.CFG yet. The panel is hidden and docks right; F3 shows and hides it.
    void firstRun()
    {
        MessageRecorder messages;
        MainWindow w;
        // No KD.CFG must exist before start, or the defaults below would not be the ones under
        // test.
        QVERIFY(!QFile::exists(w.configPath()));
        // Starting without an options record is the first-run path. The window is normal, the
        // panel docks right and hidden, and the browse item is unchecked.
        QVERIFY(w.start(QString()));
        frmMain &m = *w.main;
        QVERIFY(!m.isMaximized());
        QVERIFY(m.BMenuAlignRight->isChecked());
        QVERIFY(!m.BMenuAlignLeft->isChecked());
        QVERIFY(!m.mnuFileBrowseWindow->isChecked());
        QVERIFY(m.browsePanel()->isHidden());
        // Bmenu sits on the menu bar but its entry is invisible, so it only appears as a popup.
        QVERIFY(!m.Bmenu->menuAction()->isVisible());
        QVERIFY(m.menuBar()->actions().contains(m.Bmenu->menuAction()));

        // Three presses check that F3 toggles both the panel and the item's check each time, with
        // the panel on the right by default.
        QTest::keyClick(&m, Qt::Key_F3);
        QVERIFY(m.browsePanel()->isVisible());
        QVERIFY(m.mnuFileBrowseWindow->isChecked());
        QVERIFY(!panelOnLeft(m));
        QTest::keyClick(&m, Qt::Key_F3);
        QVERIFY(m.browsePanel()->isHidden());
        QVERIFY(!m.mnuFileBrowseWindow->isChecked());
        QTest::keyClick(&m, Qt::Key_F3);
        QVERIFY(m.browsePanel()->isVisible());
        QVERIFY(messages.isEmpty());
    }

    // A saved folder the panel cannot open (gone, a file, a name the settings file's code page
    // could not hold) gives way to the working folder, which is then what is saved.
    void savedFolderUnusable_data()
    {
        QTest::addColumn<QString>("saved");
        // True only for the row whose folder is actually created, so that its failure cannot come
        // merely from absence.
        QTest::addColumn<bool>("folderMade"); // the folder under its true name is there
        // clang-format off
        QTest::newRow("gone") << "gone/deeper" << false;
        // Names an existing file, not a folder.
        QTest::newRow("a file") << "a.bmp" << false;
        QTest::newRow("a name GBK cannot hold") << QStringLiteral("相册\U0001F600") << true;
        // clang-format on
    }
    void savedFolderUnusable()
    {
        QFETCH(QString, saved);
        QFETCH(bool, folderMade);
        // mkpath creates the folder under its real name, which the settings file's code page could
        // not store.
        if (folderMade)
            QVERIFY(QDir(pics.path()).mkpath(saved));
        MessageRecorder messages;
        MainWindow w;
        // Every row falls back to the working folder for the tree, the file list, the drive and
        // CurFile.
        QVERIFY(w.start(QString(), fixture::optionsShowing(pic(saved))));
        frmMain &m = *w.main;
        QCOMPARE(m.browsePanel()->Dir1->path(), workingDir.path());
        QCOMPARE(m.browsePanel()->File1->path(), workingDir.path());
        QCOMPARE(m.browsePanel()->drive(), platform::volumeOf(workingDir.path()));
        QCOMPARE(m.CurFile, workingDir.path());
        // Exit writes the options, so the fallback, not the unusable folder, is what is saved.
        m.mnuFileExit->trigger();
        QCOMPARE(fixture::readOptions(w.configPath()).BrowsePath, workingDir.path());
        QVERIFY(messages.isEmpty());
    }

    // The normal geometry is remembered at each resize; maximised and minimised keep it; the
    // unload handler writes it with the panel's options.
    void savedPlacement()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        frmMain &m = *w.main;
        // Twips per pixel as a floating value. The stored fields are pixel values times this,
        // rounded to qint16; for example, 640 px at 15 gives 9600.
        const double tpp = units::twipsPerPixel();

        m.setGeometry(40, 30, 640, 480);
        // QTRY because the resize reaches the window through events. Width is the field updated
        // last in the check order.
        QTRY_COMPARE(m.SavedPlacement.Width, qint16(qRound(m.width() * tpp)));
        QCOMPARE(m.SavedPlacement.Height, qint16(qRound(m.height() * tpp)));
        QCOMPARE(m.SavedPlacement.Left, qint16(qRound(m.x() * tpp)));
        QCOMPARE(m.SavedPlacement.Top, qint16(qRound(m.y() * tpp)));
        QVERIFY(!m.SavedPlacement.Maximized);
        const WindowPlacement normal = m.SavedPlacement;

        // A move alone leaves the record unchanged. Only resizes update it.
        m.move(m.x() + 20, m.y() + 10); // a move alone changes nothing
        // A short wait lets any move events be delivered before the comparison.
        QTest::qWait(20);
        QCOMPARE(m.SavedPlacement, normal);

        // Maximising keeps the last normal geometry and only sets Maximized.
        m.showMaximized();
        QTRY_VERIFY(m.SavedPlacement.Maximized);
        WindowPlacement expected = normal;
        expected.Maximized = true;
        QCOMPARE(m.SavedPlacement, expected);

        // Minimising changes nothing, so Maximized stays true.
        m.showMinimized();
        QTRY_VERIFY(m.isMinimized());
        QCOMPARE(m.SavedPlacement, expected);

        // The panel side and folder are changed just before exit, so the saved record shows that
        // the unload handler writes the panel's current options with the placement.
        m.BMenuAlignLeft->trigger();
        m.browsePanel()->setFolder(emptyFolder.path());
        m.mnuFileExit->trigger();
        QVERIFY(!m.isVisible());
        const OptionsRecord rec = fixture::readOptions(w.configPath());
        QCOMPARE(rec.placement, expected);
        QVERIFY(rec.AlignLeft);
        QVERIFY(rec.BrowseVisible);
        QCOMPARE(rec.BrowsePath, emptyFolder.path());
        QVERIFY(messages.isEmpty());
    }

    // A blank path only asks the user to pick a file, and shows the panel to pick it from.
    void browsePicBlankPath()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString()));
        QVERIFY(w.main->browsePanel()->isHidden());
        // A blank path with true opens no window. It shows an information message and makes the
        // panel visible and checked.
        w.main->BrowsePic(QStringLiteral("  "), true);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().text, QStringLiteral("在浏览窗口指定一个文件,或直接把文件拖到Morrik的窗口即可!"));
        QCOMPARE(messages.last().icon, MsgIcon::Information);
        QVERIFY(w.main->browsePanel()->isVisible());
        QVERIFY(w.main->mnuFileBrowseWindow->isChecked());
        QVERIFY(w.windows().isEmpty());
        QCOMPARE(KdMod::WindowCount, qint16(0));
    }

    // Windows are numbered on; numbers come back to 1 only when every window has closed.
    void windowNumbers()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        frmMain &m = *w.main;
        // Three empty windows get numbers 1 to 3.
        for (int i = 0; i < 3; ++i)
            m.mnuFileNew->trigger();
        QCOMPARE(w.windows().size(), 3);
        QCOMPARE(w.active()->caption(), QStringLiteral("图3"));

        // "?" with true opens a new empty window, number 4. Its tag is the bare number, and its
        // list is the panel's file list.
        m.BrowsePic(QStringLiteral("?"), true);
        frmKD *fourth = w.active();
        QCOMPARE(fourth->caption(), QStringLiteral("图4"));
        QCOMPARE(fourth->tag(), QStringLiteral("4"));
        QVERIFY(!fourth->P1->hasPicture());
        QCOMPARE(fourth->PicList, m.browsePanel()->File1->names());
        // The panel lists four pictures, so the last index is 3.
        QCOMPARE(fourth->LastIndex, 3);

        // A path into the active window makes no new one.
        m.BrowsePic(pic("b.bmp"), false);
        QCOMPARE(w.windows().size(), 4);
        QCOMPARE(fourth->caption(), QStringLiteral("图4 (b.bmp)"));
        QCOMPARE(fourth->Pos, 1);

        w.window(1)->subWindow()->close();
        // Lets the close finish before the next window is numbered.
        QCoreApplication::processEvents();
        // The closed window's number 1 is not reused. Numbering goes on from 4 to 5.
        m.BrowsePic(QStringLiteral("?"), true);
        QCOMPARE(w.active()->caption(), QStringLiteral("图5"));

        // Only with every window closed does the counter reach zero, so the next window is 1
        // again.
        m.mnuWindowsCloseAll->trigger();
        QVERIFY(w.windows().isEmpty());
        QCOMPARE(KdMod::WindowCount, qint16(0));
        m.BrowsePic(pic("c.bmp"), false);
        QCOMPARE(w.windows().size(), 1);
        QCOMPARE(w.active()->caption(), QStringLiteral("图1 (c.bmp)"));
        QVERIFY(messages.isEmpty());
    }

    // An empty file list gives no list; the picture is still shown.
    void emptyFileList()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(emptyFolder.path())));
        frmMain &m = *w.main;
        QStringList list{"kept"};
        QString folder = QStringLiteral("kept");
        // With nothing listed, GetList throws Failure and leaves both out-parameters exactly as
        // they were.
        QVERIFY_THROWS_EXCEPTION(Failure, m.GetList(list, folder));
        QCOMPARE(list, QStringList{"kept"});
        QCOMPARE(folder, QStringLiteral("kept"));

        // The picture opens all the same. Only the window's list stays empty.
        m.BrowsePic(pic("a.bmp"), false);
        frmKD *kd = w.active();
        QVERIFY(kd);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (a.bmp)"));
        QVERIFY(kd->P1->hasPicture());
        QVERIFY(kd->PicList.isEmpty());
        QVERIFY(messages.isEmpty());
    }

    // The remembered folder's drive answers at once that it cannot be read: the start says the
    // drive is not ready, once, and goes on.
    void startOnADriveNotReady()
    {
        MessageRecorder messages;
        QTemporaryDir standIn;
        // A file-system root inside the temporary folder that does not exist, so every drive query
        // fails at once.
        platform::setFileSystemRoot(paths::join(standIn.path(), QStringLiteral("gone")));
        // An empty root restores the real file system, even if a check fails.
        const auto realRoot = qScopeGuard([] { platform::setFileSystemRoot(QString()); });
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path())));
        // Exactly one message: the start reports the drive once and carries on.
        QCOMPARE(messages.count(), qsizetype(1));
        const QString drive = platform::volumeOf(pics.path());
        QCOMPARE(messages.last().text, QStringLiteral("驱动器[%1]未准备好!").arg(drive));
        QCOMPARE(messages.last().icon, MsgIcon::Warning);
        // With no argument, the first window is closed again as in startWithoutArgument.
        QCOMPARE(w.windows().size(), 0); // no argument: the first window closed again, as ever
    }

    // At the root the folder already ends in a separator, and the joined texts hold two. The
    // test's own folder stands for the root, with a picture in it.
    void listAtRoot()
    {
        QTemporaryDir standIn;
        const QString name = QStringLiteral("zorvan-test.bmp");
        // A 4×4 BMP is written directly with QImage, so its size identifies it later.
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(paths::join(standIn.path(), name), "BMP"));
        // The subfolder must not be counted among the files: the count stays 1.
        QVERIFY(QDir(standIn.path()).mkdir(QStringLiteral("sub")));
        // The root path now maps onto the temporary folder, and QDir::rootPath() names it.
        platform::setFileSystemRoot(standIn.path());
        const auto realRoot = qScopeGuard([] { platform::setFileSystemRoot(QString()); });
        const QString root = QDir::rootPath();
        MainWindow w;
        // A folder other than the root is chosen first, so setFolder below makes a real change.
        QVERIFY(w.start(QString(), fixture::optionsShowing(pics.path()), false));
        frmMain &m = *w.main;
        m.browsePanel()->setFolder(root);
        QCOMPARE(m.browsePanel()->File1->path(), root);
        QCOMPARE(m.browsePanel()->File1->count(), 1);
        QStringList list;
        QString folder;
        m.GetList(list, folder);
        // The root already ends in a separator and GetList appends another. On a "/" root, folder
        // is "//".
        QCOMPARE(folder, root + paths::separator());
        QCOMPARE(list, QStringList{name});
        // ShowOnList still finds the name at the doubled separator, at row 0.
        QCOMPARE(m.ShowOnList(folder + name, false), 0);
        QCOMPARE(m.browsePanel()->File1->currentRow(), 0);
        // The picture opens from there, at its doubled separator.
        m.BrowsePic(folder + name, false);
        QVERIFY(w.active());
        QCOMPARE(w.active()->caption(), QStringLiteral("图1 (%1)").arg(name));
        QCOMPARE(w.active()->P1->picture().size(), QSize(4, 4));
    }

    // Captions and shortcuts of the menu tree, and where each item sits.
    void menuTree_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("caption");
        // An empty key sequence marks items without a shortcut.
        QTest::addColumn<QKeySequence>("shortcut");
        const QKeySequence none;
        // clang-format off
        QTest::newRow("mnuFile") << "mnuFile" << "bar" << "文件(&F)" << none;
        QTest::newRow("mnuFileNew") << "mnuFileNew" << "mnuFile" << "新窗口(&N)" << none;
        QTest::newRow("mnuFileClose") << "mnuFileClose" << "mnuFile" << "关闭(&C)" << QKeySequence(Qt::Key_Delete);
        QTest::newRow("mnuFileBrowse") << "mnuFileBrowse" << "mnuFile" << "浏览(&B)" << none;
        // These items show their key inside the caption text but have no shortcut of their own.
        QTest::newRow("mnuFileBrowseAuto") << "mnuFileBrowseAuto" << "mnuFileBrowse" << "自动      Space" << none;
        QTest::newRow("mnuFileBrowseFrist") << "mnuFileBrowseFrist" << "mnuFileBrowse" << "首幅      Left" << none;
        QTest::newRow("mnuFileBrowsePrev") << "mnuFileBrowsePrev" << "mnuFileBrowse" << "上一幅    Up" << none;
        QTest::newRow("mnuFileBrowseNext") << "mnuFileBrowseNext" << "mnuFileBrowse" << "下一幅    Down" << none;
        QTest::newRow("mnuFileBrowseLast") << "mnuFileBrowseLast" << "mnuFileBrowse" << "末幅      Right" << none;
        QTest::newRow("mnuFileBrowseWindow") << "mnuFileBrowseWindow" << "mnuFile" << "浏览窗口(&W)" << QKeySequence(Qt::Key_F3);
        QTest::newRow("mnuFileFullWindow") << "mnuFileFullWindow" << "mnuFile" << "全屏(&F)" << QKeySequence(Qt::Key_F4);
        QTest::newRow("mnuFileExit") << "mnuFileExit" << "mnuFile" << "退出(&E)" << QKeySequence(Qt::CTRL | Qt::Key_Q);
        QTest::newRow("mnuWindows") << "mnuWindows" << "bar" << "窗口(&W)" << none;
        QTest::newRow("mnuWindowsHorizontal") << "mnuWindowsHorizontal" << "mnuWindows" << "水平平铺(&H)" << QKeySequence(Qt::CTRL | Qt::Key_H);
        QTest::newRow("mnuWindowsVertical") << "mnuWindowsVertical" << "mnuWindows" << "垂直平铺(&V)" << QKeySequence(Qt::CTRL | Qt::Key_V);
        QTest::newRow("mnuWindowsCascade") << "mnuWindowsCascade" << "mnuWindows" << "层叠(&C)" << QKeySequence(Qt::CTRL | Qt::Key_C);
        QTest::newRow("mnuWindowsArrangeIcons") << "mnuWindowsArrangeIcons" << "mnuWindows" << "排列图标(&A)" << QKeySequence(Qt::CTRL | Qt::Key_A);
        QTest::newRow("mnuWindowsMinimized") << "mnuWindowsMinimized" << "mnuWindows" << "全部最小化(&M)" << QKeySequence(Qt::CTRL | Qt::Key_Z);
        QTest::newRow("mnuWindowsCloseAll") << "mnuWindowsCloseAll" << "mnuWindows" << "全部关闭(&L)" << QKeySequence(Qt::CTRL | Qt::Key_X);
        QTest::newRow("mnuHelpAbout") << "mnuHelpAbout" << "bar" << "关于(&A)" << none;
        QTest::newRow("Bmenu") << "Bmenu" << "bar" << "BMenu" << none;
        QTest::newRow("BMenuClose") << "BMenuClose" << "Bmenu" << "关闭(&C)" << none;
        QTest::newRow("BMenuAlignLeft") << "BMenuAlignLeft" << "Bmenu" << "靠左(&L)" << none;
        QTest::newRow("BMenuAlignRight") << "BMenuAlignRight" << "Bmenu" << "靠右(&R)" << none;
        // clang-format on
    }
    void menuTree()
    {
        QFETCH(QString, item);
        QFETCH(QString, in);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        MainWindow w;
        // std::nullopt gives no options record, so the menus are those built at start whatever is
        // saved.
        QVERIFY(w.start(QString(), std::nullopt, false));
        frmMain &m = *w.main;
        const QHash<QString, QMenu *> menus{{"mnuFile", m.mnuFile},
                                            {"mnuFileBrowse", m.mnuFileBrowse},
                                            {"mnuWindows", m.mnuWindows},
                                            {"Bmenu", m.Bmenu}};
        const QHash<QString, QAction *> items{{"mnuFileNew", m.mnuFileNew},
                                              {"mnuFileClose", m.mnuFileClose},
                                              {"mnuFileBrowseAuto", m.mnuFileBrowseAuto},
                                              {"mnuFileBrowseFrist", m.mnuFileBrowseFrist},
                                              {"mnuFileBrowsePrev", m.mnuFileBrowsePrev},
                                              {"mnuFileBrowseNext", m.mnuFileBrowseNext},
                                              {"mnuFileBrowseLast", m.mnuFileBrowseLast},
                                              {"mnuFileBrowseWindow", m.mnuFileBrowseWindow},
                                              {"mnuFileFullWindow", m.mnuFileFullWindow},
                                              {"mnuFileExit", m.mnuFileExit},
                                              {"mnuWindowsHorizontal", m.mnuWindowsHorizontal},
                                              {"mnuWindowsVertical", m.mnuWindowsVertical},
                                              {"mnuWindowsCascade", m.mnuWindowsCascade},
                                              {"mnuWindowsArrangeIcons", m.mnuWindowsArrangeIcons},
                                              {"mnuWindowsMinimized", m.mnuWindowsMinimized},
                                              {"mnuWindowsCloseAll", m.mnuWindowsCloseAll},
                                              {"mnuHelpAbout", m.mnuHelpAbout},
                                              {"BMenuClose", m.BMenuClose},
                                              {"BMenuAlignLeft", m.BMenuAlignLeft},
                                              {"BMenuAlignRight", m.BMenuAlignRight}};
        // Menus are checked through their menuAction, since that is what sits in the parent. Plain
        // items come from the second table.
        QAction *action = menus.contains(item) ? menus.value(item)->menuAction() : items.value(item);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->shortcut(), shortcut);
        // "bar" means the menu bar's own actions. Otherwise the parent is one of the four menus.
        const QList<QAction *> siblings = in == "bar" ? m.menuBar()->actions() : menus.value(in)->actions();
        QVERIFY(siblings.contains(action));
    }

    // Separators stand where the menus put them: after Close, and before Exit.
    void menuOrder()
    {
        MainWindow w;
        QVERIFY(w.start(QString(), std::nullopt, false));
        frmMain &m = *w.main;
        const QList<QAction *> file = m.mnuFile->actions();
        // Eight entries, with separators at indices 2 and 6.
        QCOMPARE(file.size(), 8);
        QCOMPARE(file.at(0), m.mnuFileNew);
        QCOMPARE(file.at(1), m.mnuFileClose);
        QVERIFY(file.at(2)->isSeparator());
        QCOMPARE(file.at(3), m.mnuFileBrowse->menuAction());
        QCOMPARE(file.at(4), m.mnuFileBrowseWindow);
        QCOMPARE(file.at(5), m.mnuFileFullWindow);
        QVERIFY(file.at(6)->isSeparator());
        QCOMPARE(file.at(7), m.mnuFileExit);
        QCOMPARE(m.mnuFileBrowse->actions(),
                 (QList<QAction *>{m.mnuFileBrowseAuto, m.mnuFileBrowseFrist, m.mnuFileBrowsePrev, m.mnuFileBrowseNext,
                                   m.mnuFileBrowseLast}));
        // The menu bar holds exactly these four. About is an action directly on the bar, not a
        // menu.
        const QList<QAction *> bar = m.menuBar()->actions();
        QCOMPARE(bar, (QList<QAction *>{m.mnuFile->menuAction(), m.mnuWindows->menuAction(), m.mnuHelpAbout,
                                        m.Bmenu->menuAction()}));
        const QList<QAction *> popup = m.Bmenu->actions();
        // Four entries in the popup, with a separator second.
        QCOMPARE(popup.size(), 4);
        QVERIFY(popup.at(1)->isSeparator());
    }

    // Ctrl+Z minimises every picture window, Ctrl+X closes every one.
    void minimiseAllAndCloseAll()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QStringList{pic("a.bmp"), pic("b.bmp"), pic("c.bmp")}, fixture::optionsShowing(pics.path())));
        QCOMPARE(w.windows().size(), 3);

        // Ctrl+Z reaches every window. QTRY per window because minimising goes through the MDI
        // area's events.
        QTest::keyClick(w.main.get(), Qt::Key_Z, Qt::ControlModifier);
        for (frmKD *kd : w.windows())
            QTRY_VERIFY2(kd->subWindow()->isMinimized(), qPrintable(kd->caption()));
        // The icons line up along the bottom of the area, side by side.
        const int bottom = w.main->pictureArea()->viewport()->height();
        QSet<int> lefts;
        for (frmKD *kd : w.windows()) {
            QCOMPARE(kd->subWindow()->geometry().bottom() + 1, bottom);
            lefts.insert(kd->subWindow()->x());
        }
        // Three different x positions: the icons sit side by side, not stacked.
        QCOMPARE(lefts.size(), 3);
        // They follow the bottom when the main window changes its size.
        w.main->resize(w.main->width() + 40, w.main->height() + 120);
        QTRY_COMPARE(w.main->pictureArea()->viewport()->height(), bottom + 120);
        for (frmKD *kd : w.windows())
            QCOMPARE(kd->subWindow()->geometry().bottom() + 1, bottom + 120);

        // Ctrl+X closes them all and disables every picture item again.
        QTest::keyClick(w.main.get(), Qt::Key_X, Qt::ControlModifier);
        QTRY_VERIFY(w.windows().isEmpty());
        QCOMPARE(KdMod::WindowCount, qint16(0));
        QVERIFY(allEnabled(pictureMenuActions(*w.main), false));
        QVERIFY(messages.isEmpty());
    }

    // Pictures go back when the windows showing them close: while a window is open the
    // read-ahead keeps its neighbours; once the last one closes, no read-ahead picture and no
    // idle pixel buffer is left.
    void closingTheLastWindowLetsPicturesGo()
    {
        QTemporaryDir photos;
        // Large enough for pooled pixel buffers.
        const QSize size(1400, 1000);
        // Four bytes per pixel. 1400×1000×4 = 5,600,000 bytes must reach the pool's threshold, or
        // no buffer would be pooled and the last check would prove nothing.
        QVERIFY(size.width() * size.height() * 4 >= BufferPool::MinPooledBytes);
        // Three pictures, so that p2's window has a neighbour to read ahead.
        for (const char *name : {"p1.jpg", "p2.jpg", "p3.jpg"})
            fixture::makePicture(photos.path(), QString::fromLatin1(name), size, Qt::darkGreen);
        MainWindow w;
        QVERIFY(w.start(QStringList{paths::join(photos.path(), QStringLiteral("p1.jpg")),
                                    paths::join(photos.path(), QStringLiteral("p2.jpg"))},
                        fixture::optionsShowing(photos.path())));
        QCOMPARE(w.windows().size(), 2);
        // Waits until read-ahead has stored something.
        QTRY_VERIFY(PictureCache::instance().cachedCount() > 0);

        // Close acts on the active window, the last one opened.
        w.main->mnuFileClose->trigger();
        QTRY_COMPARE(w.windows().size(), 1);
        // Pending events run before the check, so the remaining window's neighbours must really
        // still be kept.
        QCoreApplication::processEvents();
        QVERIFY(PictureCache::instance().cachedCount() > 0);

        w.main->mnuFileClose->trigger();
        QTRY_VERIFY(w.windows().isEmpty());
        // After the last close, both the cache and the pool of idle buffers empty out, in time.
        QTRY_COMPARE(PictureCache::instance().cachedCount(), 0);
        QTRY_COMPARE(BufferPool::instance().pooledCount(), 0);
    }

    // Minimise all also reaches windows that a maximised window kept maximised.
    void minimiseAllFromMaximised()
    {
        MainWindow w;
        // The lone window is maximised. The two new windows are opened after it.
        QVERIFY(w.start(pic("a.bmp"), fixture::optionsShowing(pics.path())));
        w.main->mnuFileNew->trigger();
        w.main->mnuFileNew->trigger();
        QCOMPARE(w.windows().size(), 3);
        w.main->mnuWindowsMinimized->trigger();
        for (frmKD *kd : w.windows())
            QTRY_VERIFY2(kd->subWindow()->isMinimized(), qPrintable(kd->caption()));
    }

    // The tilings share the area among the open windows; cascade staggers them.
    void arrangements_data()
    {
        // Each row holds the key pressed with Ctrl.
        QTest::addColumn<int>("key");
        // clang-format off
        QTest::newRow("tile horizontally") << int(Qt::Key_H);
        QTest::newRow("tile vertically") << int(Qt::Key_V);
        QTest::newRow("cascade") << int(Qt::Key_C);
        // clang-format on
    }
    void arrangements()
    {
        QFETCH(int, key);
        MainWindow w;
        QVERIFY(w.start(QStringList{pic("a.bmp"), pic("b.bmp"), pic("c.bmp")}, fixture::optionsShowing(pics.path())));
        // A maximised window first, so every arrangement must also un-maximise it.
        w.window(2)->subWindow()->showMaximized();
        QTest::keyClick(w.main.get(), Qt::Key(key), Qt::ControlModifier);
        const QRect area = w.main->pictureArea()->viewport()->rect();
        QList<QRect> rects;
        for (frmKD *kd : w.windows()) {
            QVERIFY(!kd->subWindow()->isMaximized());
            rects << kd->subWindow()->geometry();
        }
        QCOMPARE(rects.size(), 3);
        // No two windows share a top-left corner. This is the only check for cascade.
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                QVERIFY(rects.at(i).topLeft() != rects.at(j).topLeft());
        if (key == Qt::Key_C)
            return;
        // For tilings the windows lie inside the viewport, span its full width (horizontal) or
        // full height (vertical), do not overlap, and their areas add up to the viewport's.
        // Containment with no overlap then leaves no gap.
        int covered = 0;
        for (const QRect &r : rects) {
            QVERIFY(area.contains(r));
            if (key == Qt::Key_H)
                QCOMPARE(r.width(), area.width());
            else
                QCOMPARE(r.height(), area.height());
            covered += r.width() * r.height();
            for (const QRect &other : rects)
                QVERIFY(&r == &other || !r.intersects(other));
        }
        QCOMPARE(covered, area.width() * area.height());
    }

    // A right-button release on the client area, a picture window or its picture pops up the
    // File menu.
    void fileMenuPopup_data()
    {
        QTest::addColumn<QString>("target");
        // clang-format off
        QTest::newRow("client area") << "client";
        QTest::newRow("picture window") << "window";
        QTest::newRow("picture") << "picture";
        // clang-format on
    }
    void fileMenuPopup()
    {
        QFETCH(QString, target);
        MainWindow w;
        QVERIFY(w.start(QStringList{pic("a.bmp"), pic("b.bmp")}, fixture::optionsShowing(pics.path())));
        frmKD *kd = w.window(1);
        // Window 1 at (0,0), 200×150, and window 2 at (300,200) leave (250,180) on bare client
        // area.
        w.window(1)->subWindow()->resize(200, 150);
        w.window(2)->subWindow()->move(300, 200);
        w.window(1)->subWindow()->move(0, 0);
        QWidget *widget = target == "client"   ? w.main->pictureArea()->viewport()
                          : target == "window" ? static_cast<QWidget *>(kd)
                                               : kd->P1;
        // The picture-window targets are clicked near their top-left, inside window 1.
        const QPoint at = target == "client" ? QPoint(250, 180) : QPoint(2, 2);
        // A left click must not open the menu.
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(!w.main->mnuFile->isVisible());
        // mouseClick presses and releases. The menu appears on the release, hence QTRY.
        QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, at);
        QTRY_VERIFY(w.main->mnuFile->isVisible());
        w.main->mnuFile->close();
        // Clicking a window or its picture also makes that window active.
        if (target != "client")
            QCOMPARE(w.active(), kd);
    }

    // The Windows menu lists the picture windows, the active one checked; choosing one
    // activates it, restoring it when it was minimised.
    void windowList()
    {
        MainWindow w;
        QVERIFY(w.start(QStringList{pic("a.bmp"), pic("b.bmp")}, fixture::optionsShowing(pics.path())));
        frmMain &m = *w.main;
        // Popping the menu up and closing it refreshes its window entries before they are read.
        // Entries are picked out by their text pattern of an optional "&", a number, a space and
        // the caption.
        auto entries = [&] {
            m.mnuWindows->popup(QPoint(10, 10));
            m.mnuWindows->close();
            QList<QAction *> list;
            for (QAction *a : m.mnuWindows->actions())
                if (a->text().contains(QRegularExpression(QStringLiteral("^&?\\d+ 图"))))
                    list << a;
            return list;
        };
        QList<QAction *> list = entries();
        QCOMPARE(list.size(), 2);
        QVERIFY(list.at(0)->text().endsWith(QStringLiteral("图1 (a.bmp)")));
        QVERIFY(list.at(1)->text().endsWith(QStringLiteral("图2 (b.bmp)")));
        QVERIFY(!list.at(0)->isChecked());
        // Window 2, opened last, is active and checked.
        QVERIFY(list.at(1)->isChecked());

        w.window(1)->subWindow()->showMinimized();
        list = entries();
        QCOMPARE(list.size(), 2);
        // Choosing window 1's entry activates it and restores it from minimised. Status panel 1
        // then shows its label and path.
        list.at(0)->trigger();
        QCOMPARE(w.active(), w.window(1));
        QVERIFY(!w.window(1)->subWindow()->isMinimized());
        QCOMPARE(w.status(1), QStringLiteral("图1 ") + pic("a.bmp"));

        w.window(2)->subWindow()->close();
        // Lets the close finish before the list is rebuilt.
        QCoreApplication::processEvents();
        QCOMPARE(entries().size(), 1);
    }

    // The panel's drag dropped on the client area, a picture window or its picture docks it on
    // the half it was dropped on.
    void dockByDrop_data()
    {
        QTest::addColumn<QString>("target");
        // The drop point's x as a fraction of the target widget's width.
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("left");
        // clang-format off
        QTest::newRow("client area, left half") << "client" << 0.05 << true;
        QTest::newRow("client area, right half") << "client" << 0.95 << false;
        QTest::newRow("picture window, left half") << "window" << 0.2 << true;
        QTest::newRow("picture window, right half") << "window" << 0.8 << false;
        QTest::newRow("picture, left part") << "picture" << 0.02 << true;
        QTest::newRow("picture, right part") << "picture" << 0.9 << false;
        // clang-format on
    }
    void dockByDrop()
    {
        QFETCH(QString, target);
        QFETCH(double, fraction);
        QFETCH(bool, left);
        MessageRecorder messages;
        MainWindow w;
        OptionsRecord rec = fixture::optionsShowing(pics.path());
        // The panel starts on the other side, so a drop that changed nothing would fail.
        rec.AlignLeft = !left; // start on the other side
        // wide.bmp goes into window 1 and is made active for the window and picture targets.
        QVERIFY(w.start(QStringList{pic("wide.bmp"), pic("a.bmp")}, rec));
        frmMain &m = *w.main;
        frmKD *wide = w.window(1);
        QVERIFY(wide);
        w.activate(wide);
        QCOMPARE(panelOnLeft(m), !left);

        QWidget *widget = target == "client"   ? m.pictureArea()->viewport()
                          : target == "window" ? static_cast<QWidget *>(wide)
                                               : wide->P1;
        // For the picture rows the picture must be wider than its window. 0.9 × 2000 = 1800 px
        // lies beyond the window's own width.
        QVERIFY(target != "picture" || wide->P1->width() > wide->width());
        dropPanel(widget, QPoint(int(widget->width() * fraction), 5));
        QCOMPARE(m.BMenuAlignLeft->isChecked(), left);
        QCOMPARE(m.BMenuAlignRight->isChecked(), !left);
        QTRY_COMPARE(panelOnLeft(m), left);
        // The drop moves the panel only and opens nothing.
        QCOMPARE(w.windows().size(), 2); // the drop opened nothing
        QVERIFY(messages.isEmpty());
    }
    // A picture's name as the file system hands it over, whatever its bytes: it opens from the
    // command line, a click in the file list, a step and a drop, and reads as its text.
    void namesOpenWhateverTheirBytes_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        // Each row pairs a file name's raw bytes with the text the list is expected to show for
        // them.
        const QList<std::tuple<const char *, QByteArray, QString>> names{
            {"GBK", "\xb2\xe2\xca\xd4.bmp", QStringLiteral("测试.bmp")},
            {"Latin-1", "caf\xe9.bmp", QStringLiteral("caf\\xe9.bmp")},
            {"UTF-8 Chinese", "\xe9\xa3\x8e\xe6\x99\xaf.bmp", QStringLiteral("风景.bmp")},
            {"spaces", "sea side.bmp", QStringLiteral("sea side.bmp")},
        };
        // Four ways for each of four names gives sixteen rows.
        for (const char *way : {"command line", "click", "step", "drop"})
            for (const auto &[kind, name, shown] : names)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(way, kind))) << way << name << shown;
    }
    void namesOpenWhateverTheirBytes()
    {
        QFETCH(QString, way);
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        MessageRecorder messages;
        QTemporaryDir folder;
        fixture::makePicture(folder.path(), QStringLiteral("a.bmp"), QSize(20, 10), Qt::red);
        // Writes a 33×22 picture under the raw byte name and returns its path, or empty on
        // failure.
        const QString path = fixture::makeRawPicture(folder.path(), name, QSize(33, 22), Qt::blue);
        QVERIFY(!path.isEmpty());
        const QString first = paths::join(folder.path(), QStringLiteral("a.bmp"));
        MainWindow w;
        // The command line opens the path directly. The step row starts on a.bmp and then moves
        // one on; the others start with no argument.
        QVERIFY(w.start(way == "command line" ? QStringList{path}
                        : way == "step"       ? QStringList{first}
                                              : QStringList(),
                        fixture::optionsShowing(folder.path())));
        FileList *list = w.main->browsePanel()->File1;
        QTRY_VERIFY(list->isListed()); // the folder's names come from a worker
        // The row is looked up by the name the file system returned, not by the expected text.
        const int row = int(list->names().indexOf(paths::fileNameOf(path)));
        QVERIFY(row >= 0);
        QCOMPARE(list->model()->index(row, 0).data().toString(), shown);
        if (way == "click") {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(list->model()->index(row, 0)).center());
        } else if (way == "step") {
            w.main->mnuFileBrowseNext->trigger();
        } else if (way == "drop") {
            QMimeData data;
            data.setData(QStringLiteral("text/uri-list"),
                         "file://" + platform::toNativePath(path).toPercentEncoding("/") + "\r\n");
            QWidget *client = w.main->pictureArea()->viewport();
            const QPoint at(client->width() / 2, client->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(client, &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(client, &drop);
        }
        frmKD *kd = w.active();
        QVERIFY(kd);
        // The window's tag keeps the path exactly as returned, byte for byte.
        QCOMPARE(kd->P1->tag, path);
        QVERIFY(kd->P1->hasPicture());
        QCOMPARE(kd->P1->picture().size(), QSize(33, 22));
        QVERIFY(kd->caption().endsWith(QStringLiteral("(%1)").arg(shown)));
        // Panel 1 holds the caption's first word, the window label, then the path as displayed.
        QCOMPARE(w.status(1), QStringLiteral("%1 %2").arg(kd->caption().section(QLatin1Char(' '), 0, 0),
                                                          platform::displayPath(path)));
        // On failure, the last message's text is printed.
        QVERIFY2(messages.isEmpty(), qPrintable(messages.isEmpty() ? QString() : messages.last().text));
        std::filesystem::remove(platform::toNativePath(path).toStdString()); // QTemporaryDir cannot
    }
};

// Creates the QApplication that qApp and the widgets need, then runs every private slot.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
