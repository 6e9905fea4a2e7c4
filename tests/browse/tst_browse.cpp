// The browse panel: its file list as the keyboard and mouse of the active picture window,
// ShowOnList, the drive change, and the title strip.

#include "MessageRecorder.h"
#include "WindowFixture.h"

#include "browse/DriveList.h"
#include "browse/PicBrowse.h"
#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "platform/listing.h"
#include "platform/volumes.h"
#include "shell/frmMain.h"
#include "view/PictureBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <sys/stat.h>

using fixture::MainWindow;

namespace {

// Lists never waited for while it stands: each comes through the event loop.
struct ListsLate {
    ListsLate() { browse::setListWaitLimit(0); }
    ~ListsLate() { browse::setListWaitLimit(-1); }
    ListsLate(const ListsLate &) = delete;
    ListsLate &operator=(const ListsLate &) = delete;
};

} // namespace

class TestBrowse : public QObject {
    Q_OBJECT

    // apple, banana, cherry, date, sea: "sea" is the only name starting with S.
    QTemporaryDir pics;
    QTemporaryDir emptyFolder;
    QTemporaryDir workingDir;
    const QStringList names{"apple.bmp", "banana.bmp", "cherry.bmp", "date.bmp", "sea.bmp"};

    QString pic(const QString &name) const { return paths::join(pics.path(), name); }

    // Started with no argument, the panel showing the pictures; no picture window yet.
    bool startOnPictures(MainWindow &w) { return w.start(QString(), fixture::optionsShowing(pics.path())); }

    static QPoint rowCenter(FileList *list, int row) { return list->visualRect(list->model()->index(row, 0)).center(); }

    // A click on entry row of the file list.
    static void clickRow(FileList *list, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(list->viewport(), button, Qt::NoModifier, rowCenter(list, row));
    }

    static QString nameShown(const frmKD *kd) { return paths::fileNameOf(kd->P1->tag); }

    // The panel goes to another folder and back to the pictures, whose names then come late.
    void backToPicturesLate(MainWindow &w) const
    {
        w.main->browsePanel()->setFolder(emptyFolder.path());
        w.main->browsePanel()->setFolder(pics.path());
        QVERIFY(!w.main->browsePanel()->File1->isListed());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pics.isValid() && emptyFolder.isValid() && workingDir.isValid());
        QDir::setCurrent(workingDir.path());
        int shade = 40;
        for (const QString &name : names) {
            shade += 40;
            fixture::makePicture(pics.path(), name, QSize(20 + shade / 4, 20), QColor(shade, 80, 120));
        }
        fixture::makeBytes(pics.path(), QStringLiteral("readme.txt"), 10);
    }

    // The pattern in any letter case, hidden files too, sorted without regard to case;
    // ".jpge" passes the file check but is not in the pattern.
    void listing()
    {
        QTemporaryDir dir;
        for (const char *name :
             {"b.JPG", "a.gif", "c.jpge", "d.png", ".e.bmp", "F.Ico", "g.emf", "h.Wmf", "i.dib", "j.txt"})
            fixture::makeBytes(dir.path(), QString::fromLatin1(name), 4);
        QDir(dir.path()).mkdir(QStringLiteral("k.bmp"));
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        FileList *list = w.main->browsePanel()->File1;
        const QStringList expected{".e.bmp", "a.gif", "b.JPG", "F.Ico", "g.emf", "h.Wmf", "i.dib"};
        QCOMPARE(list->names(), expected);
        QCOMPARE(list->count(), expected.size());
        QCOMPARE(list->currentRow(), 0);

        // The file list reaches the bottom of the panel whatever its height.
        PicBrowse *browse = w.main->browsePanel();
        for (int height : {500, 700}) {
            w.main->resize(w.main->width(), height);
            QTRY_COMPARE(list->geometry().bottom() + 1, browse->height());
        }
    }

    // A left click opens the file into the active window, or window 1 when none is open.
    void clickOpensFile()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 2);
        QCOMPARE(w.windows().size(), 1);
        frmKD *kd = w.active();
        QCOMPARE(kd->caption(), QStringLiteral("图1 (cherry.bmp)"));
        QCOMPARE(kd->Pos, 2);
        QCOMPARE(kd->PicList, names);
        QCOMPARE(w.main->CurFile, QString());

        clickRow(list, 4);
        QCOMPARE(w.windows().size(), 1);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (sea.bmp)"));
        QCOMPARE(kd->Pos, 4);
        QVERIFY(messages.isEmpty());
    }

    void rightReleaseOpensNothing()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        clickRow(w.main->browsePanel()->File1, 1, Qt::RightButton);
        QVERIFY(w.windows().isEmpty());
        QCOMPARE(KdMod::WindowCount, qint16(0));
    }

    // The right button leaves the selection alone: the highlighted entry stays the picture
    // shown, and a later click on the list's empty space opens that one again.
    void rightButtonLeavesSelection()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 1);
        frmKD *kd = w.active();
        QVERIFY(kd);
        QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, rowCenter(list, 3));
        QCOMPARE(list->currentRow(), 1);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::NoModifier, rowCenter(list, 3));
        QCOMPARE(list->currentRow(), 1);
        QTest::mouseDClick(list->viewport(), Qt::RightButton, Qt::NoModifier, rowCenter(list, 4));
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (banana.bmp)"));

        const QPoint empty(10, list->viewport()->height() - 3);
        QVERIFY(!list->indexAt(empty).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (banana.bmp)"));
        QCOMPARE(kd->Pos, 1);
        QCOMPARE(w.windows().size(), 1);
        QVERIFY(messages.isEmpty());
    }

    // A click in an empty list hands the folder with a trailing separator on: a window without
    // a picture opens.
    void clickInEmptyList()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(emptyFolder.path())));
        FileList *list = w.main->browsePanel()->File1;
        QCOMPARE(list->count(), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(w.windows().size(), 1);
        frmKD *kd = w.active();
        QCOMPARE(kd->caption(), QStringLiteral("图1"));
        QVERIFY(!kd->P1->hasPicture());
        QCOMPARE(kd->PicDir, emptyFolder.path() + paths::separator());
        QVERIFY(kd->PicList.isEmpty());
        QVERIFY(messages.isEmpty());
    }

    // Arrow keys step the active window through its own list, wrapping at both ends; the list
    // follows the picture shown.
    void arrowKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // clang-format off
        QTest::newRow("Down") << 1 << int(Qt::Key_Down) << 2;
        QTest::newRow("Down on the last") << 4 << int(Qt::Key_Down) << 0;
        QTest::newRow("Up") << 2 << int(Qt::Key_Up) << 1;
        QTest::newRow("Up on the first") << 0 << int(Qt::Key_Up) << 4;
        QTest::newRow("Left") << 3 << int(Qt::Key_Left) << 0;
        QTest::newRow("Right") << 1 << int(Qt::Key_Right) << 4;
        // clang-format on
    }
    void arrowKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, from);
        frmKD *kd = w.active();
        QVERIFY(kd);
        QCOMPARE(kd->Pos, from);

        // The press alone moves neither the list nor the picture.
        QTest::keyPress(list, Qt::Key(key));
        QCOMPARE(list->currentRow(), from);
        QCOMPARE(nameShown(kd), names.at(from));
        QTest::keyRelease(list, Qt::Key(key));
        QCOMPARE(kd->Pos, to);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(names.at(to)));
        QCOMPARE(list->currentRow(), to);
        QVERIFY(messages.isEmpty());
    }

    // Keys step the active window's own list, not the folder the panel shows now.
    void keysStepTheWindowsList()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 0);
        frmKD *kd = w.active();
        QTemporaryDir other;
        fixture::makePicture(other.path(), QStringLiteral("zebra.bmp"));
        w.main->browsePanel()->setFolder(other.path());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (banana.bmp)"));
        QCOMPARE(w.main->browsePanel()->Dir1->path(), pics.path()); // the window took the panel back
    }

    // Type-ahead: the first name starting with the letter, either case, shown by its index in
    // the active window's list; no match changes nothing.
    void typeAhead_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("S selects sea") << int(Qt::Key_S) << 4;
        QTest::newRow("C selects cherry") << int(Qt::Key_C) << 2;
        QTest::newRow("Q matches nothing") << int(Qt::Key_Q) << 1;
        QTest::newRow("digit matches nothing") << int(Qt::Key_7) << 1;
        // clang-format on
    }
    void typeAhead()
    {
        QFETCH(int, key);
        QFETCH(int, expected);
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 1);
        frmKD *kd = w.active();
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(list->currentRow(), expected);
        QCOMPARE(kd->Pos, expected);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(names.at(expected)));
        // The same letter again finds the same entry.
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(list->currentRow(), expected);
        QVERIFY(messages.isEmpty());
    }

    // A shortcut is not typing: a letter let go while Ctrl or Alt is held, or pressed with
    // them, jumps nowhere. Every name here starts with one of the tried letters.
    void shortcutsAreNoTyping_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<bool>("modifierFirstUp"); // Ctrl or Alt let go before the letter
        // clang-format off
        QTest::newRow("Ctrl+C, cascade") << int(Qt::Key_C) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+A, icons") << int(Qt::Key_A) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+V, tile") << int(Qt::Key_V) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+H, tile") << int(Qt::Key_H) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+Z, minimise all") << int(Qt::Key_Z) << int(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+S, no shortcut") << int(Qt::Key_S) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier) << false;
        QTest::newRow("Ctrl+C, Ctrl up first") << int(Qt::Key_C) << int(Qt::ControlModifier) << true;
        QTest::newRow("Alt+S, Alt up first") << int(Qt::Key_S) << int(Qt::AltModifier) << true;
        // clang-format on
    }
    void shortcutsAreNoTyping()
    {
        QFETCH(int, key);
        QFETCH(int, modifier);
        QFETCH(bool, modifierFirstUp);
        QTemporaryDir dir;
        const QStringList letters{"a.bmp", "c.bmp", "h.bmp", "m.bmp", "s.bmp", "v.bmp", "z.bmp"};
        for (const QString &name : letters)
            fixture::makePicture(dir.path(), name);
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(dir.path())));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 3);
        frmKD *kd = w.active();
        QVERIFY(kd);
        QCOMPARE(nameShown(kd), QStringLiteral("m.bmp"));
        list->setFocus();

        const auto mods = Qt::KeyboardModifiers(modifier);
        const Qt::Key modifierKey = modifier == Qt::ControlModifier ? Qt::Key_Control : Qt::Key_Alt;
        QTest::keyPress(list, modifierKey, mods);
        QTest::keyPress(list, Qt::Key(key), mods);
        if (modifierFirstUp) {
            QTest::keyRelease(list, modifierKey);
            QTest::keyRelease(list, Qt::Key(key));
        } else {
            QTest::keyRelease(list, Qt::Key(key), mods);
            QTest::keyRelease(list, modifierKey);
        }
        QCOMPARE(nameShown(kd), QStringLiteral("m.bmp"));
        QCOMPARE(kd->Pos, 3);
        QCOMPARE(list->currentRow(), 3);

        // The letter alone still jumps.
        list->setFocus();
        QTest::keyClick(list, Qt::Key(key));
        const int typed = int(letters.indexOf(QString(QChar(key).toLower()) + QStringLiteral(".bmp")));
        QCOMPARE(list->currentRow(), typed);
        QCOMPARE(kd->Pos, typed);
        QCOMPARE(nameShown(kd), letters.at(typed));
        QVERIFY(messages.isEmpty());
    }

    void enterMaximises()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 0);
        QVERIFY(!w.active()->subWindow()->isMaximized());
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(w.active()->subWindow()->isMaximized());
    }

    void spaceTogglesSlideShow()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 0);
        frmKD *kd = w.active();
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(kd->AutoPlay);
        QVERIFY(kd->Timer1->isActive());
        QCOMPARE(kd->Timer1->interval(), 5000);
        QVERIFY(w.main->mnuFileBrowseAuto->isChecked());
        QCOMPARE(nameShown(kd), names.at(0)); // a window with a picture does not step at once
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(!kd->AutoPlay);
        QVERIFY(!kd->Timer1->isActive());
        QVERIFY(!w.main->mnuFileBrowseAuto->isChecked());
    }

    // With no picture window open the keys have nothing to act on.
    void keysWithoutWindow()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        for (Qt::Key key :
             {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right, Qt::Key_Space, Qt::Key_Return, Qt::Key_S})
            QTest::keyClick(list, key);
        QVERIFY(w.windows().isEmpty());
        QCOMPARE(list->currentRow(), 4); // S still selects in the list
        QVERIFY(messages.isEmpty());
    }

    // ShowOnList: by full path with exact case, or by first letter in any case; it returns
    // where the search stopped and selects only what it found.
    void showOnList_data()
    {
        QTest::addColumn<QString>("text"); // %1 is the folder
        QTest::addColumn<bool>("isKey");
        QTest::addColumn<int>("index");
        // clang-format off
        QTest::newRow("full path") << "%1/date.bmp" << false << 3;
        QTest::newRow("full path, other case") << "%1/DATE.BMP" << false << 5;
        QTest::newRow("bare name") << "date.bmp" << false << 5;
        QTest::newRow("doubled separator") << "%1//date.bmp" << false << 5;
        QTest::newRow("letter") << "d" << true << 3;
        QTest::newRow("capital letter") << "B" << true << 1;
        QTest::newRow("no letter") << "x" << true << 5;
        // clang-format on
    }
    void showOnList()
    {
        QFETCH(QString, text);
        QFETCH(bool, isKey);
        QFETCH(int, index);
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        list->setCurrentRow(2);
        const QString name = text.contains("%1") ? text.arg(pics.path()) : text;
        QCOMPARE(w.main->ShowOnList(name, isKey), index);
        QCOMPARE(list->currentRow(), index < list->count() ? index : 2);
        QVERIFY(w.windows().isEmpty()); // selecting opens nothing
    }

    // A drive that cannot be read is reported, and the lists return to the last good drive.
    void unreadableDrive()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        PicBrowse *browse = w.main->browsePanel();
        const QString goodDrive = browse->drive();
        QCOMPARE(goodDrive, platform::volumeOf(pics.path()));
        const QString bogus = QStringLiteral("/no-such-volume-%1").arg(QCoreApplication::applicationPid());
        browse->setDrive(bogus);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().text, QStringLiteral("驱动器[%1]未准备好!").arg(platform::driveTextUpper(bogus)));
        QCOMPARE(messages.last().icon, MsgIcon::Warning);
        QCOMPARE(browse->drive(), goodDrive);
        QCOMPARE(browse->Dir1->path(), pics.path());
        QCOMPARE(browse->File1->names(), names);
    }

    // A double click on the title strip hides the panel.
    void titleDoubleClick()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        QVERIFY(w.main->browsePanel()->isVisible());
        QTest::mouseDClick(w.main->browsePanel()->PicTitle, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
        QVERIFY(w.main->browsePanel()->isHidden());
        QVERIFY(!w.main->mnuFileBrowseWindow->isChecked());
    }

    // The popup: another button than the left on the title strip opens it; its items dock the
    // panel left or right, with one check between them, and close it.
    void browseMenu()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        frmMain &m = *w.main;
        auto onLeft = [&] {
            return m.browsePanel()->geometry().center().x() < m.pictureArea()->geometry().center().x();
        };
        QVERIFY(!onLeft());
        QTest::mousePress(m.browsePanel()->PicTitle, Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
        QTRY_VERIFY(m.Bmenu->isVisible());
        m.Bmenu->close();
        QTest::mouseRelease(m.browsePanel()->PicTitle, Qt::RightButton, Qt::NoModifier, QPoint(20, 5));

        m.BMenuAlignLeft->trigger();
        QVERIFY(m.BMenuAlignLeft->isChecked() && !m.BMenuAlignRight->isChecked());
        QTRY_VERIFY(onLeft());
        m.BMenuAlignLeft->trigger(); // choosing the checked side again keeps it
        QVERIFY(m.BMenuAlignLeft->isChecked() && !m.BMenuAlignRight->isChecked());
        QVERIFY(onLeft());
        m.BMenuAlignRight->trigger();
        QVERIFY(!m.BMenuAlignLeft->isChecked() && m.BMenuAlignRight->isChecked());
        QTRY_VERIFY(!onLeft());
        m.BMenuClose->trigger();
        QVERIFY(m.browsePanel()->isHidden());
        QVERIFY(!m.mnuFileBrowseWindow->isChecked());
    }

    // A screen reader hears the drive list by its name and the chosen drive as its value, and
    // can open its list.
    void driveListForScreenReaders()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        DriveList *drives = w.main->browsePanel()->Drive1;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(drives);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::ComboBox);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("驱动器列表"));
        QCOMPARE(list->text(QAccessible::Value), platform::volumeOf(pics.path()));
        QCOMPARE(list->childCount(), 1);
        QCOMPARE(list->child(0)->object(), drives->view());
        QCOMPARE(list->indexOfChild(list->child(0)), 0);
        QVERIFY(list->actionInterface());
        list->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(drives->view()->isVisible());
        drives->hidePopup();
    }

    // Clicking a folder in the folder list opens it; the file list follows with its first entry.
    void folderClick()
    {
        MainWindow w;
        QVERIFY(startOnPictures(w));
        QDir(pics.path()).mkdir(QStringLiteral("sub"));
        fixture::makePicture(pics.path() + "/sub", QStringLiteral("inner.bmp"));
        w.main->browsePanel()->setFolder(emptyFolder.path());
        w.main->browsePanel()->setFolder(pics.path());
        DirList *dirs = w.main->browsePanel()->Dir1;
        QListWidgetItem *sub = nullptr;
        for (int i = 0; i < dirs->count(); ++i)
            if (dirs->item(i)->text().trimmed() == QLatin1String("sub"))
                sub = dirs->item(i);
        QVERIFY(sub);
        QTest::mouseClick(dirs->viewport(), Qt::LeftButton, Qt::NoModifier, dirs->visualItemRect(sub).center());
        QCOMPARE(dirs->path(), pics.path() + "/sub");
        QCOMPARE(w.main->browsePanel()->File1->names(), QStringList{"inner.bmp"});
        QCOMPARE(w.main->browsePanel()->File1->currentRow(), 0);
        QDir(pics.path() + "/sub").removeRecursively();
    }

    // A folder whose name is not UTF-8 shows as it reads, opens with a click, and its
    // pictures open.
    void folderWithAnyNameOpens_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("GBK") << QByteArray("\xb2\xe2\xca\xd4") << QStringLiteral("测试");
        QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QStringLiteral("caf\\xe9");
    }
    void folderWithAnyNameOpens()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        MessageRecorder messages;
        QTemporaryDir parent;
        const QByteArray native = platform::toNativePath(parent.path()) + '/' + name;
        QCOMPARE(mkdir(native.constData(), 0700), 0);
        const QString folder = platform::fromNativePath(native);
        QVERIFY(!fixture::makeRawPicture(folder, "inner.bmp", QSize(21, 12), Qt::blue).isEmpty());
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(parent.path())));
        DirList *dirs = w.main->browsePanel()->Dir1;
        QListWidgetItem *item = nullptr;
        for (int i = 0; i < dirs->count(); ++i)
            if (dirs->item(i)->text().trimmed() == shown)
                item = dirs->item(i);
        QVERIFY(item);
        QTest::mouseClick(dirs->viewport(), Qt::LeftButton, Qt::NoModifier, dirs->visualItemRect(item).center());
        QCOMPARE(dirs->path(), folder);
        QCOMPARE(w.main->browsePanel()->File1->names(), QStringList{"inner.bmp"});
        clickRow(w.main->browsePanel()->File1, 0);
        QVERIFY(w.active());
        QCOMPARE(w.active()->P1->picture().size(), QSize(21, 12));
        QCOMPARE(w.status(1), QStringLiteral("图1 ") + platform::displayPath(folder) + QStringLiteral("/inner.bmp"));
        QVERIFY(messages.isEmpty());
        std::filesystem::remove_all(native.toStdString());
    }
    // ---------------------------------------------------------------- lists read on workers
    // With no wait at all for a listing, every list comes a turn of the event loop later, as a
    // folder on a slow share does: what the window shows meanwhile and what comes after.

    // The lists say their folder at once and fill when its names are in.
    void listsFillWhenIn()
    {
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(emptyFolder.path())));
        QDir(pics.path()).mkdir(QStringLiteral("sub"));
        const ListsLate late;
        PicBrowse *browse = w.main->browsePanel();
        QSignalSpy listed(browse->File1, &FileList::listed);
        browse->setFolder(pics.path());
        QCOMPARE(browse->Dir1->path(), pics.path());
        QCOMPARE(browse->File1->path(), pics.path());
        QVERIFY(!browse->File1->isListed());
        QCOMPARE(browse->File1->count(), 0); // never the names of the folder before
        QTRY_VERIFY(browse->File1->isListed() && browse->Dir1->isListed());
        QCOMPARE(listed.count(), 1);
        QCOMPARE(browse->File1->names(), names);
        QCOMPARE(browse->File1->currentRow(), 0);
        QCOMPARE(browse->Dir1->item(browse->Dir1->count() - 1)->text().trimmed(), QStringLiteral("sub"));
        QDir(pics.path() + "/sub").removeRecursively();
    }

    // Keys and clicks given while the names are being read act once they are in, in order.
    void inputWaitsForTheList_data()
    {
        QTest::addColumn<QString>("input"); // key clicks: kc the letter C, kv Down
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("row");
        // clang-format off
        QTest::newRow("type-ahead, then Down") << "kc kv" << "date.bmp" << 3;
        QTest::newRow("Down, then type-ahead") << "kv kc" << "cherry.bmp" << 2;
        // clang-format on
    }
    void inputWaitsForTheList()
    {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QFETCH(int, row);
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        FileList *list = w.main->browsePanel()->File1;
        clickRow(list, 4);
        frmKD *kd = w.active();
        QVERIFY(kd);
        const ListsLate late;
        backToPicturesLate(w);
        for (const QString &step : input.split(QLatin1Char(' ')))
            QTest::keyClick(list, step == QLatin1String("kv") ? Qt::Key_Down : Qt::Key_C);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (sea.bmp)")); // nothing acted without the list
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (%1)").arg(shown));
        QCOMPARE(list->currentRow(), row);
        QCOMPARE(kd->Pos, row);
        QVERIFY(messages.isEmpty());
    }

    // Activating a window whose folder has gone moves the panel quietly: the folder's answer,
    // late, that it cannot be opened says nothing, and the lists stay where they were.
    void activationIntoAFolderGoneLateSaysNothing()
    {
        MessageRecorder messages;
        QTemporaryDir other;
        const QString elsewhere = fixture::makePicture(other.path(), QStringLiteral("zebra.bmp"));
        MainWindow w;
        QVERIFY(startOnPictures(w));
        clickRow(w.main->browsePanel()->File1, 0);
        frmKD *one = w.active();
        QVERIFY(one);
        w.main->BrowsePic(elsewhere, true);
        frmKD *two = w.active();
        QVERIFY(two && two != one);
        QCOMPARE(two->caption(), QStringLiteral("图2 (zebra.bmp)"));
        w.activate(one);
        QTRY_COMPARE(w.main->browsePanel()->Dir1->path(), pics.path());
        QVERIFY(other.remove());
        const ListsLate late;
        w.activate(two);
        QTRY_VERIFY(w.main->browsePanel()->Dir1->isListed());
        QTest::qWait(50);
        QCOMPARE(w.main->browsePanel()->Dir1->path(), pics.path());
        QVERIFY(messages.isEmpty());
    }

    // A click on the list before its names are in opens the entry marked when they come: with
    // no picture shown, the first.
    void clickBeforeTheNames()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        const ListsLate late;
        backToPicturesLate(w);
        FileList *list = w.main->browsePanel()->File1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(w.windows().isEmpty());
        QTRY_COMPARE(w.windows().size(), 1);
        QCOMPARE(w.active()->caption(), QStringLiteral("图1 (apple.bmp)"));
        QCOMPARE(w.active()->PicList, names);
        QVERIFY(messages.isEmpty());
    }

    // Steps in a window with no picture take the panel's list: taken before its names are in,
    // they wait for them and then act in their order.
    void stepsInAnEmptyWindowWaitForTheNames()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.active();
        QVERIFY(kd && !kd->P1->hasPicture());
        const ListsLate late;
        backToPicturesLate(w);
        QTest::keyClick(kd, Qt::Key_Down);
        QTest::keyClick(kd, Qt::Key_Down);
        QVERIFY(!kd->P1->hasPicture()); // nothing acted without the list
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (cherry.bmp)"));
        QCOMPARE(kd->Pos, 2);
        QVERIFY(messages.isEmpty());
    }

    // A slide show started in a window with no picture (the menu's toggle, the view's A) begins
    // at the panel's first entry: taken before its names are in, it waits for them.
    void slideShowInAnEmptyWindowWaitsForTheNames_data()
    {
        QTest::addColumn<bool>("inView");
        QTest::newRow("the menu's slide-show toggle") << false;
        QTest::newRow("A in the full-screen view") << true;
    }
    void slideShowInAnEmptyWindowWaitsForTheNames()
    {
        QFETCH(bool, inView);
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        w.main->mnuFileNew->trigger();
        frmKD *kd = w.active();
        QVERIFY(kd && !kd->P1->hasPicture());
        const ListsLate late;
        backToPicturesLate(w);
        if (inView) {
            w.main->mnuFileFullWindow->trigger();
            QVERIFY(w.main->fullView());
            QTest::keyRelease(w.main->fullView(), Qt::Key_A);
        } else {
            w.main->mnuFileBrowseAuto->trigger();
        }
        QVERIFY(kd->Timer1->isActive());
        QTRY_COMPARE(kd->caption(), QStringLiteral("图1 (apple.bmp)"));
        QCOMPARE(kd->Pos, 0);
        QCOMPARE(kd->PicList, names);
        kd->PlayPic(false);
        QVERIFY(messages.isEmpty());
    }

    // A picture opened while its folder is read shows at once in a list of its own; its window
    // takes the folder's list when it comes, if it still shows a picture of that folder.
    void pictureBeforeItsList_data()
    {
        QTest::addColumn<bool>("movedOn");
        QTest::newRow("still in the folder") << false;
        QTest::newRow("gone to another folder's picture") << true;
    }
    void pictureBeforeItsList()
    {
        QFETCH(bool, movedOn);
        MessageRecorder messages;
        QTemporaryDir other;
        const QString elsewhere = fixture::makePicture(other.path(), QStringLiteral("zebra.bmp"));
        MainWindow w;
        QVERIFY(w.start(QString(), fixture::optionsShowing(other.path())));
        const ListsLate late;
        w.main->browsePanel()->setFolder(pics.path());
        w.main->BrowsePic(pic("cherry.bmp"), true);
        frmKD *kd = w.active();
        QVERIFY(kd);
        QCOMPARE(kd->caption(), QStringLiteral("图1 (cherry.bmp)"));
        QCOMPARE(kd->PicList, QStringList{"cherry.bmp"});
        QCOMPARE(w.status(2), QStringLiteral("数目: 1/1 幅"));
        if (movedOn)
            kd->SetList(elsewhere, {QStringLiteral("zebra.bmp")});
        QTRY_VERIFY(w.main->browsePanel()->File1->isListed());
        QCOMPARE(w.main->browsePanel()->Dir1->path(), movedOn ? other.path() : pics.path());
        QCOMPARE(w.main->browsePanel()->File1->currentText(), movedOn ? "zebra.bmp" : "cherry.bmp");
        if (movedOn) {
            QCOMPARE(kd->PicList, QStringList{"zebra.bmp"});
            QCOMPARE(kd->Pos, 0);
        } else {
            QCOMPARE(kd->PicList, names);
            QCOMPARE(kd->Pos, 2);
            QCOMPARE(kd->LastIndex, 4);
            QCOMPARE(w.status(2), QStringLiteral("数目: 3/5 幅"));
            QTest::keyClick(w.main->browsePanel()->File1, Qt::Key_Down);
            QCOMPARE(kd->caption(), QStringLiteral("图1 (date.bmp)"));
        }
        QVERIFY(messages.isEmpty());
    }

    // The remembered folder that has not answered when the window comes up: the lists show the
    // working folder, and the remembered one when it answers, unless the user has moved them;
    // one that cannot be opened leaves them on the working folder, saying nothing.
    void rememberedFolderAnswersLate_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<bool>("userMoves");
        QTest::addColumn<QString>("finally");
        // clang-format off
        QTest::newRow("answers") << "pics" << false << "pics";
        QTest::newRow("answers after the user moved") << "pics" << true << "empty";
        QTest::newRow("cannot be opened") << "missing" << false << "working";
        // clang-format on
    }
    void rememberedFolderAnswersLate()
    {
        QFETCH(QString, remembered);
        QFETCH(bool, userMoves);
        QFETCH(QString, finally);
        const QHash<QString, QString> folders{{"pics", pics.path()},
                                              {"empty", emptyFolder.path()},
                                              {"working", workingDir.path()},
                                              {"missing", workingDir.path() + "/gone"}};
        MessageRecorder messages;
        const ListsLate late;
        MainWindow w;
        // Not shown yet: no turn of the event loop has brought any answer.
        QVERIFY(w.start(QString(), fixture::optionsShowing(folders.value(remembered)), false));
        PicBrowse *browse = w.main->browsePanel();
        QCOMPARE(browse->Dir1->path(), workingDir.path());
        if (userMoves)
            browse->setFolder(emptyFolder.path());
        w.main->show();
        QTRY_COMPARE(browse->Dir1->path(), folders.value(finally));
        // Settled: every reading has ended and delivered.
        QTRY_VERIFY(platform::FolderReader::readingsUnderWay() == 0);
        QCoreApplication::processEvents();
        QCOMPARE(browse->Dir1->path(), folders.value(finally));
        QTRY_VERIFY(browse->File1->isListed());
        QCOMPARE(browse->File1->path(), folders.value(finally));
        QCOMPARE(browse->File1->names(), finally == "pics" ? names : QStringList());
        w.main->close();
        QCOMPARE(fixture::readOptions(w.configPath()).BrowsePath, folders.value(finally));
        QVERIFY(messages.isEmpty());
    }

    // A folder that answers late that it cannot be opened: said as a click on it says it, and
    // the lists are back where they were.
    void folderFailsLate()
    {
        MessageRecorder messages;
        MainWindow w;
        QVERIFY(startOnPictures(w));
        const ListsLate late;
        const QString gone = workingDir.path() + "/gone";
        w.main->browsePanel()->setFolder(gone);
        QCOMPARE(w.main->browsePanel()->Dir1->path(), gone);
        QTRY_COMPARE(messages.count(), qsizetype(1));
        QVERIFY(messages.last().text.contains(QStringLiteral("gone")));
        QCOMPARE(w.main->browsePanel()->Dir1->path(), pics.path());
        QTRY_COMPARE(w.main->browsePanel()->File1->names(), names);
    }
};

QTEST_MAIN(TestBrowse)
#include "tst_browse.moc"
