// A picture box playing an animated GIF: frames at their delays, rounds as the file asks, the
// last good frame kept when one is damaged, a scaled drawing that plays too, and a timer that
// stops whenever nobody can see the box.

#include "decode/Animation.h"
#include "decode/decode.h"
#include "decode/LetGo.h"
#include "GifWriter.h"
#include "view/AnimationPlayer.h"
#include "view/PictureBox.h"

#include <QThread>
#include <QtTest>
#include <QWidget>

namespace {

const QList<QRgb> colours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

// A 4 x 4 GIF whose frame i fills the screen with colours[i % 4] and stands delays[i] hundredths.
QByteArray solidGif(const QList<int> &delays, int loops)
{
    gifwriter::Gif gif;
    gif.screen = QSize(4, 4);
    gif.globalTable = colours;
    gif.loops = loops;
    for (int i = 0; i < delays.size(); ++i) {
        gifwriter::Frame f;
        f.rect = QRect(0, 0, 4, 4);
        f.indices = QByteArray(16, char(i % 4));
        f.delayCs = delays.at(i);
        gif.frames << f;
    }
    return gifwriter::write(gif);
}

Picture animated(const QList<int> &delays, int loops = 0)
{
    const Picture picture = decode::decodeBytes(solidGif(delays, loops), QStringLiteral("a.gif"));
    if (!picture.isAnimated())
        qWarning("the GIF made for the test does not animate");
    return picture;
}

// The colour painted in the middle of the box.
QRgb shownColour(PictureBox *box) { return box->grab().toImage().pixel(box->width() / 2, box->height() / 2); }

// A shown window holding a picture box.
struct Stage {
    Stage()
    {
        window.resize(200, 150);
        box = new PictureBox(&window);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("window not exposed");
    }
    QWidget window;
    PictureBox *box;
    AnimationPlayer *player() const { return box->player(); }
};

} // namespace

class TestView : public QObject {
    Q_OBJECT

private slots:
    void playsFramesAtTheirDelaysForItsRounds();
    void loopsForEverWithoutACount();
    void damagedFrameKeepsTheLastGoodOne();
    void timerMovesItOnItsOwn();
    void stillPictureStopsIt();
    void scaledDrawingPlays();
    void holdsStillWhileUnseen_data();
    void holdsStillWhileUnseen();
    void coveringViewPlaysItsOwn();
    void closingBoxFreesOffTheWindowThread();
};

void TestView::playsFramesAtTheirDelaysForItsRounds()
{
    Stage stage;
    stage.box->setPicture(animated({30, 50, 1}, 1)); // one more round after the first
    AnimationPlayer *player = stage.player();
    QCOMPARE(stage.box->size(), QSize(4, 4));
    QVERIFY(player->isTimerActive());
    QCOMPARE(player->frameIndex(), 0);
    QCOMPARE(player->frameDelayMs(), 300);
    QVERIFY(player->frame().isNull()); // the picture's own first frame stands
    QCOMPARE(shownColour(stage.box), colours[0]);

    const QList<int> indices = {1, 2, 0, 1, 2};
    const QList<int> delays = {500, 100, 300, 500, 100}; // 10 ms stands 100 ms
    for (int i = 0; i < indices.size(); ++i) {
        player->advance();
        QCOMPARE(player->frameIndex(), indices[i]);
        QCOMPARE(player->frameDelayMs(), delays[i]);
        QCOMPARE(shownColour(stage.box), colours[indices[i]]);
        QVERIFY(player->isTimerActive());
        QVERIFY(!player->isFinished());
    }
    // Both rounds are over: the last frame stays and nothing more is decoded.
    player->advance();
    QVERIFY(player->isFinished());
    QVERIFY(!player->isTimerActive());
    QCOMPARE(player->frameIndex(), 2);
    QCOMPARE(shownColour(stage.box), colours[2]);
    QCOMPARE(player->heldBytes(), 0);
}

void TestView::loopsForEverWithoutACount()
{
    for (const int loops : {-1, 0}) { // no NETSCAPE2.0 block, a count of 0
        Stage stage;
        stage.box->setPicture(animated({5, 5}, loops));
        for (int i = 1; i <= 9; ++i) {
            stage.player()->advance();
            QCOMPARE(stage.player()->frameIndex(), i % 2);
        }
        QVERIFY(stage.player()->isTimerActive());
    }
}

void TestView::damagedFrameKeepsTheLastGoodOne()
{
    QList<qsizetype> descriptors;
    gifwriter::Gif gif;
    gif.screen = QSize(4, 4);
    gif.globalTable = colours;
    for (int i = 0; i < 4; ++i) {
        gifwriter::Frame f;
        f.rect = QRect(0, 0, 4, 4);
        f.indices = QByteArray(16, char(i));
        gif.frames << f;
    }
    QByteArray bytes = gifwriter::write(gif, &descriptors);
    bytes[descriptors.at(2) + 12] = char(0xFF); // the third frame's first code: one the table lacks
    Stage stage;
    stage.box->setPicture(decode::decodeBytes(bytes, QStringLiteral("d.gif")));
    AnimationPlayer *player = stage.player();
    player->advance();
    QCOMPARE(player->frameIndex(), 1);
    player->advance();
    QVERIFY(player->isFinished());
    QVERIFY(!player->isTimerActive());
    QCOMPARE(player->frameIndex(), 1);
    QCOMPARE(shownColour(stage.box), colours[1]);
}

void TestView::timerMovesItOnItsOwn()
{
    Stage stage;
    stage.box->setPicture(animated({2, 2, 2}));
    QTRY_VERIFY(stage.player()->frameIndex() == 2);
    QTRY_COMPARE(shownColour(stage.box), colours[2]);
}

void TestView::stillPictureStopsIt()
{
    // A step to another picture replaces the animation at once.
    Stage stage;
    stage.box->setPicture(animated({10, 10, 10}));
    stage.player()->advance();
    QImage still(6, 6, QImage::Format_RGB32);
    still.fill(Qt::yellow);
    stage.box->setPicture(Picture::fromImage(still));
    QVERIFY(!stage.player()->isTimerActive());
    QVERIFY(stage.player()->frame().isNull());
    QCOMPARE(stage.player()->heldBytes(), 0);
    QCOMPARE(shownColour(stage.box), qRgb(255, 255, 0));
    stage.player()->advance(); // a tick already on its way does nothing
    QCOMPARE(shownColour(stage.box), qRgb(255, 255, 0));
}

void TestView::scaledDrawingPlays()
{
    // The zoomed view draws each frame scaled from its visible part, as it draws a still.
    Stage stage;
    stage.box->setAutoSize(false);
    stage.box->resize(40, 28);
    stage.box->drawScaled(animated({10, 10}));
    QVERIFY(stage.player()->isTimerActive());
    QCOMPARE(shownColour(stage.box), colours[0]);
    stage.player()->advance();
    QCOMPARE(stage.box->size(), QSize(40, 28));
    const QImage shown = stage.box->grab().toImage();
    QCOMPARE(shown.pixel(1, 1), colours[1]);
    QCOMPARE(shown.pixel(38, 26), colours[1]);
}

void TestView::holdsStillWhileUnseen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("window hidden") << "hidden";
    QTest::newRow("window minimised") << "minimised";
    QTest::newRow("full-screen view over it") << "covered";
    QTest::newRow("another widget over it") << "sibling";
}

void TestView::holdsStillWhileUnseen()
{
    QFETCH(QString, how);
    Stage stage;
    stage.box->setPicture(animated({10, 10, 10}));
    AnimationPlayer *player = stage.player();
    player->advance();
    QCOMPARE(player->frameIndex(), 1);

    QWidget view; // a full-screen view, as frmFull registers itself
    AnimationPlayer::setCoveringView(&view);
    QWidget *over = new QWidget(&stage.window);
    over->setAutoFillBackground(true);
    over->setGeometry(0, 0, 50, 50);
    over->hide();
    if (how == "hidden") {
        stage.window.hide();
    } else if (how == "minimised") {
        stage.window.showMinimized();
    } else if (how == "covered") {
        view.show();
    } else {
        over->show();
        over->raise();
        player->advance(); // the next tick finds the box out of sight
    }
    QVERIFY(!player->isTimerActive());
    player->advance(); // a tick already on its way decodes nothing
    QCOMPARE(player->frameIndex(), 1);

    if (how == "hidden")
        stage.window.show();
    else if (how == "minimised")
        stage.window.showNormal();
    else if (how == "covered")
        view.hide();
    else
        over->hide(); // the box is painted again
    QTRY_VERIFY(player->isTimerActive());
    QCOMPARE(player->frameIndex(), 1);
    player->advance();
    QCOMPARE(player->frameIndex(), 2);
}

void TestView::coveringViewPlaysItsOwn()
{
    QWidget view;
    AnimationPlayer::setCoveringView(&view);
    auto *box = new PictureBox(&view);
    box->setPicture(animated({10, 10}));
    Stage behind;
    behind.box->setPicture(animated({10, 10}));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(box->player()->isTimerActive());
    QVERIFY(!behind.player()->isTimerActive());
}

// A box that goes (its window closed) frees what it showed on the thread that lets pictures go,
// not on the window thread: a photo's pixels can take milliseconds to unmap.
void TestView::closingBoxFreesOffTheWindowThread()
{
    static std::atomic<QThread *> freedOn{nullptr};
    freedOn = nullptr;
    auto *pixels = new uchar[64 * 48 * 4]();
    QImage image(
        pixels, 64, 48, 64 * 4, QImage::Format_RGB32,
        [](void *bytes) {
        freedOn = QThread::currentThread();
        delete[] static_cast<uchar *>(bytes);
        },
        pixels);
    {
        Stage stage;
        stage.box->setPicture(Picture::fromImage(std::exchange(image, QImage())));
        QVERIFY(!freedOn.load());
    }
    QVERIFY(waitForLettingGo(10000));
    QVERIFY(freedOn.load());
    QVERIFY(freedOn.load() != QThread::currentThread());
}

int runAnimationTests(int argc, char **argv)
{
    TestView tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_view.moc"
