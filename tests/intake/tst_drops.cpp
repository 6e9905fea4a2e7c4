// Files and bitmaps dropped on the main window's client area, a picture window and its picture,
// delivered as the drag-and-drop events a file manager or an image editor sends.

#include "browse/PicBrowse.h"
#include "common/KdMod.h"
#include "intake/DropPics.h"
#include "MessageRecorder.h"
#include "picture/frmKD.h"
#include "shell/frmMain.h"
#include "view/PictureBox.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

#include <memory>

class TestDrops : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir; // the pictures
    std::unique_ptr<MessageRecorder> messages;
    std::unique_ptr<fixture::MainWindow> program;
    frmMain *main = nullptr;

    QString file(const QString &name, QColor colour = Qt::blue, QSize size = QSize(40, 30))
    {
        const QString path = dir->filePath(name);
        if (name.endsWith(QLatin1String(".gif"))) {
            // Qt writes no GIF: a 1 x 1 one by hand.
            static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(gif, sizeof gif - 1);
        } else if (name.endsWith(QLatin1String(".txt"))) {
            QFile text(path);
            if (text.open(QIODevice::WriteOnly))
                text.write("not a picture");
        } else {
            QImage image(size, QImage::Format_RGB32);
            image.fill(colour);
            image.save(path);
        }
        return path;
    }

    static std::unique_ptr<QMimeData> files(const QStringList &paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }

    static std::unique_ptr<QMimeData> bitmap(QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        auto data = std::make_unique<QMimeData>();
        data->setImageData(image);
        return data;
    }

    // Drags data over target and, when the target accepts, drops it there.
    static bool dragAndDrop(QWidget *target, const QMimeData *data, bool drop = true)
    {
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        if (!move.isAccepted() || move.dropAction() != Qt::CopyAction)
            return false;
        if (drop) {
            QDropEvent dropEvent(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton,
                                 Qt::NoModifier);
            QApplication::sendEvent(target, &dropEvent);
        }
        return true;
    }

    // The main window with the panel in the pictures' folder; optionally one picture open.
    void start(const QStringList &arguments = {})
    {
        program = std::make_unique<fixture::MainWindow>();
        QVERIFY(program->start(arguments, fixture::optionsShowing(dir->path())));
        main = program->main.get();
        messages->clear();
    }

    QWidget *clientArea() const { return main->pictureArea()->viewport(); }

    QStringList captions() const
    {
        QStringList list;
        for (frmKD *w : main->pictureWindows())
            list << w->caption();
        return list;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        messages = std::make_unique<MessageRecorder>();
    }

    void cleanup()
    {
        program.reset();
        main = nullptr;
        messages.reset();
        dir.reset();
    }

    void dragOverEffect_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("effect");
        // clang-format off
        QTest::newRow("files") << 0 << 1;
        QTest::newRow("bitmap") << 1 << 1;
        QTest::newRow("plain text") << 2 << 0;
        QTest::newRow("a web address") << 3 << 0;
        // clang-format on
    }

    void dragOverEffect()
    {
        QFETCH(int, kind);
        QFETCH(int, effect);
        std::unique_ptr<QMimeData> data;
        if (kind == 0)
            data = files({file("a.jpg")});
        else if (kind == 1)
            data = bitmap(QSize(4, 4), Qt::red);
        else {
            data = std::make_unique<QMimeData>();
            if (kind == 2)
                data->setText(QStringLiteral("hello"));
            else
                data->setUrls({QUrl(QStringLiteral("https://example.invalid/a.jpg"))});
        }
        QCOMPARE(DragOverEffect(data.get()), effect);
    }

    void threeFilesOnTheClientAreaMakeThreeWindows()
    {
        const QString a = file("a.jpg"), b = file("b.jpg"), c = file("c.jpg");
        start({file("first.jpg")});
        QCOMPARE(KdMod::WindowCount, qint16(1));
        auto data = files({a, b, c});
        QVERIFY(dragAndDrop(clientArea(), data.get()));
        QCOMPARE(captions(), QStringList({QStringLiteral("图1 (first.jpg)"), QStringLiteral("图2 (a.jpg)"),
                                          QStringLiteral("图3 (b.jpg)"), QStringLiteral("图4 (c.jpg)")}));
        QVERIFY(messages->isEmpty());
    }

    void oneFileOnAPictureWindowReplacesItsPictureAndMaximises()
    {
        const QString b = file("b.jpg", Qt::green, QSize(50, 20));
        start({file("a.jpg"), file("z.jpg")});
        frmKD *target = main->pictureWindows().first();
        main->pictureArea()->setActiveSubWindow(main->pictureWindows().last()->subWindow());
        auto data = files({b});
        QVERIFY(dragAndDrop(target, data.get()));
        // The window dragged over took the focus, so the drop went into it.
        QCOMPARE(main->activePictureWindow(), target);
        QCOMPARE(target->caption(), QStringLiteral("图1 (b.jpg)"));
        QCOMPARE(target->P1->size(), QSize(50, 20));
        QVERIFY(target->subWindow()->isMaximized());
        QCOMPARE(main->pictureWindows().size(), 2);
    }

    void dropOnThePictureItselfWorksTheSame()
    {
        const QString b = file("b.jpg", Qt::green, QSize(60, 10));
        start({file("a.jpg", Qt::blue, QSize(300, 200))});
        frmKD *target = main->activePictureWindow();
        auto data = files({b});
        QVERIFY(dragAndDrop(target->P1, data.get()));
        QCOMPARE(target->caption(), QStringLiteral("图1 (b.jpg)"));
    }

    void refusedFileOneStillLetsFileTwoIntoANewWindow()
    {
        const QString text = file("notes.txt"), gif = file("g.gif");
        start({file("a.jpg")});
        frmKD *target = main->activePictureWindow();
        auto data = files({text, gif});
        QVERIFY(dragAndDrop(target, data.get()));
        QCOMPARE(messages->count(), 1);
        QVERIFY(messages->last().text.startsWith(QStringLiteral("文件: notes.txt\r\n不能识别的图形格式!")));
        QCOMPARE(messages->last().icon, MsgIcon::Warning);
        QCOMPARE(captions(), QStringList({QStringLiteral("图1 (a.jpg)"), QStringLiteral("图2 (g.gif)")}));
        QVERIFY(!target->subWindow()->isMaximized()); // two files: no maximise
    }

    void singleRefusedFileStillMaximises_data()
    {
        QTest::addColumn<bool>("onPictureWindow");
        // clang-format off
        QTest::newRow("on a picture window") << true;
        QTest::newRow("on the client area") << false;
        // clang-format on
    }

    void singleRefusedFileStillMaximises()
    {
        QFETCH(bool, onPictureWindow);
        const QString text = file("notes.txt");
        start({file("a.jpg"), file("b.jpg")});
        frmKD *active = main->activePictureWindow();
        QVERIFY(!active->subWindow()->isMaximized());
        auto data = files({text});
        QVERIFY(dragAndDrop(onPictureWindow ? static_cast<QWidget *>(active) : clientArea(), data.get()));
        QCOMPARE(messages->count(), 1);
        QCOMPARE(messages->last().icon, MsgIcon::Warning);
        QCOMPARE(main->pictureWindows().size(), 2);
        QVERIFY(main->activePictureWindow()->subWindow()->isMaximized());
    }

    void singleRefusedFileWithNoWindowReportsTheFailedMaximise()
    {
        const QString text = file("notes.txt");
        start();
        QVERIFY(main->pictureWindows().isEmpty());
        auto data = files({text});
        QVERIFY(dragAndDrop(clientArea(), data.get()));
        QCOMPARE(messages->count(), 2);
        QCOMPARE(messages->messages.at(0).icon, MsgIcon::Warning);
        QCOMPARE(messages->messages.at(1).icon, MsgIcon::Stop);
        QVERIFY(!messages->messages.at(1).text.isEmpty());
    }

    void bitmapOnAPictureWindowKeepsItsTexts()
    {
        start({file("a.jpg", Qt::blue, QSize(40, 30))});
        frmKD *target = main->activePictureWindow();
        const QString caption = target->caption();
        const QString status = main->statusPanel(PictureHost::Panel(1))->text();
        auto data = bitmap(QSize(70, 50), Qt::red);
        QVERIFY(dragAndDrop(target, data.get()));
        QCOMPARE(target->P1->size(), QSize(70, 50));
        QCOMPARE(target->P1->picture().image().pixelColor(3, 3), QColor(Qt::red));
        QCOMPARE(target->caption(), caption);
        QCOMPARE(target->tag(), QStringLiteral("1"));
        QCOMPARE(main->statusPanel(PictureHost::Panel(1))->text(), status);
        QCOMPARE(main->pictureWindows().size(), 1);
    }

    void bitmapOnTheClientAreaMakesAWindowWithoutAFile()
    {
        start({file("a.jpg")});
        auto data = bitmap(QSize(30, 20), Qt::yellow);
        QVERIFY(dragAndDrop(clientArea(), data.get()));
        frmKD *made = main->activePictureWindow();
        QCOMPARE(made->caption(), QStringLiteral("图2"));
        QCOMPARE(made->P1->size(), QSize(30, 20));
        QCOMPARE(made->P1->picture().image().pixelColor(1, 1), QColor(Qt::yellow));
        QCOMPARE(main->statusPanel(PictureHost::Panel(1))->text(), QStringLiteral("图2 "));
        QCOMPARE(main->statusPanel(PictureHost::Panel(4))->text(), QStringLiteral("大小: 0 Bytes"));
    }

    void otherDataIsRefusedEverywhere()
    {
        start({file("a.jpg")});
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        frmKD *window = main->activePictureWindow();
        QVERIFY(!dragAndDrop(window, &text, false));
        QVERIFY(!dragAndDrop(window->P1, &text, false));
        QVERIFY(!dragAndDrop(clientArea(), &text, false));
    }

    void theBrowsePanelRefusesOutsideDrops()
    {
        start({file("a.jpg")}); // the saved options show the panel
        QVERIFY(main->browsePanel()->isVisible());
        auto data = files({file("b.jpg")});
        for (QWidget *part :
             {static_cast<QWidget *>(main->browsePanel()), static_cast<QWidget *>(main->browsePanel()->File1),
              static_cast<QWidget *>(main->browsePanel()->PicTitle)})
            QVERIFY(!dragAndDrop(part, data.get(), false));
    }
};

int runDropTests(int argc, char **argv)
{
    TestDrops tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_drops.moc"
