// Animated GIFs: the corpus' animations (frames, delays, loop counts, and the frames the GIF
// suite composed), frames composed by hand for each disposal, damaged frames, and the memory a
// long animation takes.

#include "common/Failure.h"
#include "decode/Animation.h"
#include "decode/decode.h"
#include "decode/texts.h"
#include "GifWriter.h"
#include "Samples.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Step = AnimationCursor::Step;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixels equal as unpremultiplied ARGB, any two fully transparent pixels alike.
bool samePixels(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return false;
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = e.pixel(x, y);
            if (p != q && (qAlpha(p) != 0 || qAlpha(q) != 0))
                return false;
        }
    }
    return true;
}

// Tiny pictures spelled in letters: K black, R red, G green, B blue, W white, '.' transparent.
// Rows are separated by '|'.
const QList<QRgb> letterColours = {qRgb(0, 0, 0),   qRgb(255, 0, 0),     qRgb(0, 255, 0),
                                   qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(255, 0, 255)};
constexpr char letters[] = "KRGBW.";
constexpr int transparentIndex = 5;

QSize gridSize(const QString &grid)
{
    const QStringList rows = grid.split('|');
    return QSize(int(rows.first().size()), int(rows.size()));
}

QByteArray gridIndices(const QString &grid)
{
    QByteArray out;
    const QString pixels = QString(grid).remove('|');
    for (const QChar c : pixels)
        out.append(char(strchr(letters, c.toLatin1()) - letters));
    return out;
}

QImage gridImage(const QString &grid)
{
    QImage image(gridSize(grid), QImage::Format_ARGB32);
    const QByteArray indices = gridIndices(grid);
    for (int i = 0; i < indices.size(); ++i) {
        const int index = indices.at(i);
        image.setPixel(i % image.width(), i / image.width(), index == transparentIndex ? 0 : letterColours.at(index));
    }
    return image;
}

// A frame of the letter grid at (x, y); '.' pixels are transparent.
gifwriter::Frame letterFrame(int x, int y, const QString &grid, int disposal = 0)
{
    gifwriter::Frame f;
    f.rect = QRect(QPoint(x, y), gridSize(grid));
    f.indices = gridIndices(grid);
    f.disposal = disposal;
    f.transparent = grid.contains('.') ? transparentIndex : -1;
    return f;
}

QByteArray letterGif(QSize screen, const QList<gifwriter::Frame> &frames, int loops = 0)
{
    gifwriter::Gif gif;
    gif.screen = screen;
    gif.globalTable = letterColours;
    gif.loops = loops;
    gif.frames = frames;
    return gifwriter::write(gif);
}

// The composed frames of an animation, as far as they go, and how the playing ended.
struct Played {
    QList<QImage> frames;
    QList<int> delays;
    Step end = Step::End;
};

Played playAll(const std::shared_ptr<const Animation> &animation, int most = 100000)
{
    Played out;
    AnimationCursor cursor(animation);
    for (int i = 0; i < most; ++i) {
        const Step step = cursor.next();
        if (step != Step::Frame) {
            out.end = step;
            break;
        }
        out.frames << cursor.canvas().copy();
        out.delays << cursor.delayMs();
    }
    return out;
}

// A GIF of n frames on a 4 x 4 screen, each a different colour over the whole screen, and
// where each frame's image descriptor starts.
QByteArray fourColourGif(int n, QList<qsizetype> *descriptors = nullptr)
{
    gifwriter::Gif gif;
    gif.screen = QSize(4, 4);
    gif.globalTable = letterColours;
    for (int i = 0; i < n; ++i)
        gif.frames << letterFrame(0, 0, QString(4, letters[i % 5]).append('|').repeated(4).chopped(1));
    return gifwriter::write(gif, descriptors);
}

} // namespace

class TestAnimation : public QObject {
    Q_OBJECT

private slots:
    void corpusAnimations_data();
    void corpusAnimations();
    void stillGifs_data();
    void stillGifs();
    void damagedCorpusFilesEnd_data();
    void damagedCorpusFilesEnd();

    void composedByHand_data();
    void composedByHand();
    void decodeFileGivesTheCanvasAndTheAnimation();
    void loopCounts_data();
    void loopCounts();

    void damagedLaterFrameStopsThere_data();
    void damagedLaterFrameStopsThere();
    void firstFrameFailureReadsAsBefore();
    void expandingFrameIsCutShort();
    void longAnimationHoldsAboutTwoFrames();
};

void TestAnimation::corpusAnimations_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("loops");
    QTest::addColumn<QList<int>>("delays"); // of the first frames
    QTest::addColumn<int>("refOffset");     // the suite's frame N is our frame N + offset; -1: none
    const int F = Animation::Forever;
    using L = QList<int>;
    // clang-format off
    QTest::newRow("suite animation") << "good/gdkpixbuf-suite-animation.gif" << QSize(2, 2) << 4 << F << L{500, 500, 500, 500} << 0;
    QTest::newRow("suite speeds") << "good/gdkpixbuf-suite-animation-speed.gif" << QSize(2, 2) << 4 << F << L{250, 500, 1000, 2000} << 0;
    QTest::newRow("zero delays are 100 ms") << "good/gdkpixbuf-suite-animation-zero-delays.gif" << QSize(2, 2) << 4 << F << L{100, 100, 100, 100} << 0;
    QTest::newRow("no delays are 100 ms") << "good/gdkpixbuf-suite-animation-no-delays.gif" << QSize(2, 2) << 4 << F << L{100, 100, 100, 100} << 0;
    QTest::newRow("GIF87a, no loop count") << "good/gdkpixbuf-suite-gif87a-animation.gif" << QSize(2, 2) << 4 << F << L{100, 100} << 0;
    QTest::newRow("dispose none") << "good/gdkpixbuf-suite-dispose-none.gif" << QSize(2, 2) << 4 << F << L{500} << 0;
    QTest::newRow("dispose keep") << "good/gdkpixbuf-suite-dispose-keep.gif" << QSize(2, 2) << 4 << F << L{500} << 0;
    QTest::newRow("restore to background") << "good/gdkpixbuf-suite-dispose-restore-background.gif" << QSize(2, 2) << 4 << F << L{500} << 0;
    // The suite shows the first image block (no delay of its own) together with the second.
    QTest::newRow("restore to previous") << "good/gdkpixbuf-suite-dispose-restore-previous.gif" << QSize(2, 2) << 5 << F << L{100, 500, 500} << 1;
    QTest::newRow("three frames") << "good/gen-animated-3frames.gif" << QSize(64, 48) << 3 << F << L{500, 500, 500} << 0;
    QTest::newRow("a thousand rounds more") << "good/giflib-welcome2.gif" << QSize(290, 48) << 6 << 1000 << L{1000, 1000} << -1;
    QTest::newRow("50 ms stays") << "good/giflib-fire.gif" << QSize(30, 60) << 33 << F << L{50, 50} << -1;
    QTest::newRow("long delays, twice more") << "good/qt-qmovie-comicsecard.gif" << QSize(468, 60) << 5 << 2 << L{200, 800, 800, 2000, 2600} << -1;
    QTest::newRow("delays of each frame") << "good/wuffs-animated-red-blue.gif" << QSize(64, 48) << 4 << 2 << L{100, 200, 300, 400} << -1;
    QTest::newRow("first frame 0, then 70 and 60 ms") << "good/pillow-iss634.gif" << QSize(245, 245) << 42 << F << L{100, 70, 60, 70} << -1;
    QTest::newRow("30 ms stays") << "good/gdkpixbuf-1_partyanimsm2.gif" << QSize(660, 666) << 45 << F << L{300, 430, 670, 170, 170, 30} << -1;
    QTest::newRow("two loop counts: the last") << "good/pillow-duplicate_number_of_loops.gif" << QSize(1, 1) << 2 << 3 << L{100} << -1;
    QTest::newRow("three loop counts: the last") << "questionable/wuffs-artificial-multiple-loop-counts.gif" << QSize(2, 2) << 4 << 40 << L{100} << -1;
    QTest::newRow("frames past the screen") << "questionable/wuffs-artificial-frame-out-of-bounds.gif" << QSize(2, 2) << 4 << F << L{100} << -1;
    QTest::newRow("bad but whole") << "bad/qt-qmovie-corrupt.gif" << QSize(16, 16) << 6 << F << L{100, 100} << -1;
    // clang-format on
}

void TestAnimation::corpusAnimations()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(int, frames);
    QFETCH(int, loops);
    QFETCH(QList<int>, delays);
    QFETCH(int, refOffset);
    const QString path = samples::path("gif/" + file);
    REQUIRE_SAMPLE(path);

    const Picture picture = decode::decodeFile(path);
    QVERIFY(picture.isAnimated());
    QCOMPARE(picture.size(), size);
    const std::shared_ptr<const Animation> &animation = picture.animation();
    QCOMPARE(animation->size(), size);
    QCOMPARE(animation->frameCount(), frames);
    QCOMPARE(animation->loopCount(), loops);
    QCOMPARE(animation->firstDelayMs(), delays.first());

    const Played played = playAll(animation);
    QCOMPARE(played.end, Step::End);
    QCOMPARE(played.frames.size(), frames);
    QCOMPARE(played.delays.mid(0, delays.size()), delays);
    QVERIFY(samePixels(picture.image(), played.frames.first()));
    if (refOffset < 0)
        return;
    const auto frame = [&](int n) {
        return samples::path(QStringLiteral("gif/ref/%1.frame%2.png").arg(QFileInfo(path).completeBaseName()).arg(n));
    };
    int compared = 0;
    for (int n = 0; QFile::exists(frame(n)); ++n, ++compared) {
        const QImage expected(frame(n));
        QVERIFY2(samePixels(played.frames.value(n + refOffset), expected),
                 qPrintable(QStringLiteral("frame %1").arg(n)));
    }
    QVERIFY(compared > 1);
}

void TestAnimation::stillGifs_data()
{
    QTest::addColumn<QString>("file");
    // clang-format off
    QTest::newRow("one frame") << "good/giflib-porsche.gif";
    QTest::newRow("one frame that asks to loop") << "good/gdkpixbuf-suite-loop-infinite.gif";
    QTest::newRow("first frame we cannot compose") << "bad/lo-pass-sf_3e0068c9b19bb548826bed0599f65745-15940-minimized.gif";
    // clang-format on
}

void TestAnimation::stillGifs()
{
    // Shown as Qt's reader shows them, as before animations played.
    QFETCH(QString, file);
    const QString path = samples::path("gif/" + file);
    REQUIRE_SAMPLE(path);
    Picture picture;
    try {
        picture = decode::decodeFile(path);
    } catch (const Failure &failure) {
        QFAIL(qPrintable(failure.description()));
    }
    QVERIFY(!picture.isAnimated());
    QImageReader reader(path);
    QVERIFY(samePixels(picture.image(), reader.read()));
}

void TestAnimation::damagedCorpusFilesEnd_data()
{
    QTest::addColumn<QString>("path");
    for (const char *cls : {"questionable", "bad"}) {
        const QString folder = QStringLiteral("gif/") + cls;
        for (const samples::File &file : samples::files(folder, {"*.gif"}))
            QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(cls, QFileInfo(file.path).fileName()))) << file.path;
    }
}

void TestAnimation::damagedCorpusFilesEnd()
{
    // Every frame of every hostile file is composed, twice round, and the playing ends.
    QFETCH(QString, path);
    REQUIRE_SAMPLE(path);
    const std::shared_ptr<const Animation> animation = Animation::fromGif(readAll(path));
    if (!animation)
        return;
    AnimationCursor cursor(animation);
    for (int round = 0; round < 2; ++round) {
        int steps = 0;
        while (cursor.next() == Step::Frame)
            QVERIFY(++steps <= animation->frameCount());
        QCOMPARE(cursor.canvas().size(), animation->size());
        cursor.rewind();
    }
}

void TestAnimation::composedByHand_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<QStringList>("expected");
    using gifwriter::Frame;
    const QSize s(3, 3);
    // clang-format off
    QTest::newRow("restore to background clears to transparent")
        << letterGif(s, {letterFrame(0, 0, "RRR|RRR|RRR"), letterFrame(1, 1, "BB|BB", 2), letterFrame(0, 0, "G")})
        << QStringList{"RRR|RRR|RRR", "RRR|RBB|RBB", "GRR|R..|R.."};
    QTest::newRow("restore to previous puts back what was under the frame")
        << letterGif(s, {letterFrame(0, 0, "RRR|RRR|RRR"), letterFrame(1, 1, "BB|BB", 3), letterFrame(2, 0, "G")})
        << QStringList{"RRR|RRR|RRR", "RRR|RBB|RBB", "RRG|RRR|RRR"};
    QTest::newRow("restore to previous after a kept frame")
        << letterGif(s, {letterFrame(0, 0, "RRR|RRR|RRR", 1), letterFrame(0, 0, "W", 1), letterFrame(1, 1, "BB|BB", 3), letterFrame(2, 2, "G")})
        << QStringList{"RRR|RRR|RRR", "WRR|RRR|RRR", "WRR|RBB|RBB", "WRR|RRR|RRG"};
    QTest::newRow("restore to previous on the first frame leaves nothing")
        << letterGif(s, {letterFrame(0, 0, "BB|BB", 3), letterFrame(2, 2, "G")})
        << QStringList{"BB.|BB.|...", "...|...|..G"};
    QTest::newRow("transparent pixels keep what lies under them")
        << letterGif(s, {letterFrame(0, 0, "RRR|RRR|RRR"), letterFrame(0, 0, "B.B|.B.|B.B")})
        << QStringList{"RRR|RRR|RRR", "BRB|RBR|BRB"};
    QTest::newRow("background around a small first frame is transparent")
        << letterGif(s, {letterFrame(1, 1, "GG|GG"), letterFrame(0, 0, "R")})
        << QStringList{"...|.GG|.GG", "R..|.GG|.GG"};
    QTest::newRow("a frame past the screen's edge is cut there")
        << letterGif(s, {letterFrame(0, 0, "KKK|KKK|KKK"), letterFrame(2, 1, "RG|BW|GR|WB")})
        << QStringList{"KKK|KKK|KKK", "KKK|KKR|KKB"};
    QTest::newRow("restore to background of a cut frame clears its visible part")
        << letterGif(s, {letterFrame(0, 0, "KKK|KKK|KKK"), letterFrame(2, 2, "RR|RR", 2), letterFrame(0, 0, "W")})
        << QStringList{"KKK|KKK|KKK", "KKK|KKK|KKR", "WKK|KKK|KK."};
    // clang-format on

    // Interlaced rows and a table of the frame's own.
    Frame interlaced = letterFrame(0, 0, "R|G|B|W|K|R|G|B|W|K");
    interlaced.interlaced = true;
    QTest::newRow("interlaced") << letterGif(QSize(1, 10), {letterFrame(0, 0, "K|K|K|K|K|K|K|K|K|K"), interlaced})
                                << QStringList{"K|K|K|K|K|K|K|K|K|K", "R|G|B|W|K|R|G|B|W|K"};
    Frame local = letterFrame(0, 0, "RG");
    local.localTable = {letterColours.at(3), letterColours.at(4), letterColours.at(0)}; // R -> W, G -> K
    QTest::newRow("local table") << letterGif(QSize(2, 1), {letterFrame(0, 0, "RG"), local}) << QStringList{"RG", "WK"};
}

void TestAnimation::composedByHand()
{
    QFETCH(QByteArray, gif);
    QFETCH(QStringList, expected);
    const std::shared_ptr<const Animation> animation = Animation::fromGif(gif);
    QVERIFY(animation);
    const Played played = playAll(animation);
    QCOMPARE(played.end, Step::End);
    QCOMPARE(played.frames.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(samePixels(played.frames.at(i), gridImage(expected.at(i))),
                 qPrintable(QStringLiteral("frame %1").arg(i)));

    // Round again: the same frames.
    AnimationCursor cursor(animation);
    while (cursor.next() == Step::Frame) {}
    cursor.rewind();
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(cursor.next(), Step::Frame);
        QVERIFY2(samePixels(cursor.canvas(), gridImage(expected.at(i))),
                 qPrintable(QStringLiteral("again, frame %1").arg(i)));
    }
}

void TestAnimation::decodeFileGivesTheCanvasAndTheAnimation()
{
    // The picture is the logical screen, its first frame composed on it; a still GIF is Qt's.
    QTemporaryDir dir;
    const QString path = dir.filePath("a.gif");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(letterGif(QSize(5, 4), {letterFrame(1, 1, "GG|GG"), letterFrame(0, 0, "R")}));
    file.close();
    const Picture picture = decode::decodeFile(path);
    QVERIFY(picture.isAnimated());
    QCOMPARE(picture.size(), QSize(5, 4));
    QVERIFY(samePixels(picture.image(), gridImage(".....|.GG..|.GG..|.....")));
    QCOMPARE(picture.animation()->byteCount(), QFileInfo(path).size());
    // Copies share one animation.
    const Picture copy = picture;
    QCOMPARE(copy.animation(), picture.animation());
}

void TestAnimation::loopCounts_data()
{
    QTest::addColumn<int>("written"); // -1: no NETSCAPE2.0 block
    QTest::addColumn<int>("loops");
    QTest::newRow("none: for ever") << -1 << int(Animation::Forever);
    QTest::newRow("0: for ever") << 0 << int(Animation::Forever);
    QTest::newRow("1: once more") << 1 << 1;
    QTest::newRow("65535") << 65535 << 65535;
}

void TestAnimation::loopCounts()
{
    QFETCH(int, written);
    QFETCH(int, loops);
    const auto animation =
        Animation::fromGif(letterGif(QSize(1, 1), {letterFrame(0, 0, "R"), letterFrame(0, 0, "G")}, written));
    QVERIFY(animation);
    QCOMPARE(animation->loopCount(), loops);
}

void TestAnimation::damagedLaterFrameStopsThere_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<int>("structuralFrames"); // frames the block structure holds
    QList<qsizetype> descriptors;
    const QByteArray whole = fourColourGif(4, &descriptors);
    const qsizetype third = descriptors.at(2) + 10; // its LZW minimum code size

    QTest::newRow("file cut inside the third frame") << whole.left(third + 3) << 2;
    QByteArray badCode = whole;
    badCode[third + 2] = char(0xFF); // after the clear code: codes the table does not have yet
    QTest::newRow("impossible code in the third frame") << badCode << 4;
    QByteArray badSize = whole;
    badSize[third] = char(12);
    QTest::newRow("code size 12 in the third frame") << badSize << 4;
    QByteArray stray = whole;
    stray[descriptors.at(2) - 8] = 'x'; // the third frame's graphic control turns into junk
    QTest::newRow("junk before the third frame") << stray << 2;
}

void TestAnimation::damagedLaterFrameStopsThere()
{
    QFETCH(QByteArray, gif);
    QFETCH(int, structuralFrames);
    const auto animation = Animation::fromGif(gif);
    QVERIFY(animation);
    QCOMPARE(animation->frameCount(), structuralFrames);
    AnimationCursor cursor(animation);
    QCOMPARE(cursor.next(), Step::Frame);
    QCOMPARE(cursor.next(), Step::Frame);
    const QImage second = cursor.canvas().copy();
    QCOMPARE(cursor.next(), Step::Damaged);
    QCOMPARE(cursor.frameIndex(), 1);
    QVERIFY(samePixels(cursor.canvas(), second));
    QVERIFY(samePixels(second, gridImage("RRRR|RRRR|RRRR|RRRR")));

    // The file still opens, with no message: its first frame and what follows it.
    QTemporaryDir dir;
    QFile file(dir.filePath("d.gif"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(gif);
    file.close();
    const Picture picture = decode::decodeFile(file.fileName());
    QVERIFY(picture.isAnimated());
    QVERIFY(samePixels(picture.image(), gridImage("KKKK|KKKK|KKKK|KKKK")));
}

void TestAnimation::firstFrameFailureReadsAsBefore()
{
    // An animation whose first frame Qt's reader refuses fails with the text any damaged picture
    // gives, though the frames after it are whole.
    QList<qsizetype> descriptors;
    QByteArray gif = fourColourGif(3, &descriptors);
    gif[descriptors.at(0) + 10] = char(13); // an LZW code size no GIF has
    QVERIFY(Animation::fromGif(gif));       // the blocks themselves are in order
    QTemporaryDir dir;
    QFile file(dir.filePath("f.gif"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(gif);
    file.close();
    try {
        decode::decodeFile(file.fileName());
        QFAIL("a picture from a file whose first frame cannot be read");
    } catch (const Failure &failure) {
        QCOMPARE(failure.description(), decode::texts::damaged());
    }
}

void TestAnimation::expandingFrameIsCutShort()
{
    // A 65535 x 65535 frame on a 16 x 16 screen whose codes each stand for thousands of pixels:
    // stored row by row it stops once past the screen; interlaced, the passes over rows nobody
    // sees would build billions of pixels, and the frame ends as damaged instead.
    QByteArray codes;
    quint32 acc = 0;
    int bits = 0, size = 3, next = 6;
    auto put = [&](int code) {
        acc |= quint32(code) << bits;
        for (bits += size; bits >= 8; bits -= 8, acc >>= 8)
            codes.append(char(acc & 0xFF));
    };
    put(4); // clear (minimum code size 2)
    put(1); // red
    for (int i = 0; i < 40000; ++i) {
        const int code = next < 4096 ? next : 4095; // each one red longer than the last
        put(code);
        if (next < 4096 && ++next == (1 << size) && size < 12)
            ++size;
    }
    put(5);
    if (bits)
        codes.append(char(acc & 0xFF));
    for (const bool interlaced : {false, true}) {
        gifwriter::Gif gif;
        gif.screen = QSize(16, 16);
        gif.globalTable = letterColours;
        gif.frames = {letterFrame(0, 0, "K"), letterFrame(0, 0, "K")};
        QList<qsizetype> descriptors;
        QByteArray bytes = gifwriter::write(gif, &descriptors);
        // The second frame's image: replaced by the big one.
        const qsizetype at = descriptors.at(1);
        QByteArray big(",\0\0\0\0\xFF\xFF\xFF\xFF", 9);
        big.append(char(interlaced ? 0x40 : 0));
        big.append(char(2));
        for (qsizetype i = 0; i < codes.size(); i += 255)
            big.append(char(qMin<qsizetype>(255, codes.size() - i))).append(codes.mid(i, 255));
        big.append(char(0)).append(';');
        bytes = bytes.left(at) + big;
        const auto animation = Animation::fromGif(bytes);
        QVERIFY(animation);
        AnimationCursor cursor(animation);
        QCOMPARE(cursor.next(), Step::Frame);
        if (interlaced) {
            QCOMPARE(cursor.next(), Step::Damaged);
        } else {
            QCOMPARE(cursor.next(), Step::Frame);
            QVERIFY(samePixels(cursor.canvas(), gridImage(QString(16, 'R').append('|').repeated(16).chopped(1))));
        }
    }
}

void TestAnimation::longAnimationHoldsAboutTwoFrames()
{
    // 500 frames of 160 x 120: a square moving over the screen, every third frame restoring to
    // what was before it. The frames are composed on one canvas, in place.
    const QSize screen(160, 120);
    gifwriter::Gif gif;
    gif.screen = screen;
    gif.globalTable = letterColours;
    gif.frames << letterFrame(0, 0, QString(160, 'K').append('|').repeated(120).chopped(1));
    for (int i = 1; i < 500; ++i) {
        gifwriter::Frame f = letterFrame((i * 7) % 120, (i * 5) % 80,
                                         QString(40, letters[1 + i % 4]).append('|').repeated(40).chopped(1));
        f.disposal = i % 3 == 0 ? 3 : 1;
        gif.frames << f;
    }
    const QByteArray bytes = gifwriter::write(gif);
    const auto animation = Animation::fromGif(bytes);
    QVERIFY(animation);
    QCOMPARE(animation->frameCount(), 500);
    QCOMPARE(animation->byteCount(), bytes.size());

    const qint64 frameBytes = qint64(screen.width()) * screen.height() * 4;
    AnimationCursor cursor(animation);
    QCOMPARE(cursor.next(), Step::Frame);
    const uchar *pixels = cursor.canvas().constBits();
    qint64 most = 0;
    for (int i = 1; i < 500; ++i) {
        QCOMPARE(cursor.next(), Step::Frame);
        most = qMax(most, cursor.heldBytes());
    }
    QCOMPARE(cursor.next(), Step::End);
    QCOMPARE(cursor.canvas().constBits(), pixels);
    // The canvas, the area a "restore to previous" frame covers, a byte a pixel of LZW output.
    QVERIFY2(most <= frameBytes * 9 / 4, qPrintable(QString::number(most)));
    QVERIFY(most >= frameBytes);
}

int runAnimationTests(int argc, char **argv)
{
    TestAnimation tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_animation.moc"
