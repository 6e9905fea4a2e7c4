// Decoding raster pictures: the sample corpus (good files match their references; bad and
// questionable ones give a picture or a Failure, never a crash or a hang), and crafted files
// for the cases the corpus does not pin down.

#include "FileChanges.h"
#include "GifWriter.h"
#include "JpegBytes.h"
#include "Photos.h"
#include "PixelWmf.h"
#include "Samples.h"

#include "common/Failure.h"
#include "decode/BufferPool.h"
#include "decode/decode.h"
#include "decode/jpeg.h"
#include "platform/nativepath.h"
#include "readahead/PictureCache.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

const QStringList rasterFormats = {"bmp", "dib", "ico", "gif", "jpg"};

// Good files that do not decode to their reference, with the reason. Keyed by "<format>/<file>".
const QHash<QString, QString> &knownExceptions()
{
    // Qt paints the logical screen's background colour wherever the first image does not
    // reach; the GIF suite expects those pixels transparent.
    const QString background = QStringLiteral("Qt fills the screen outside the first image with the background colour");
    // Several image blocks with no delay between them make up the first picture in the suite's
    // reading; our first frame, as a browser's, is the first block alone.
    const QString combined =
        QStringLiteral("The first frame is the first image block only, not the blocks shown together");
    static const QHash<QString, QString> table = {
        {"gif/gdkpixbuf-suite-image-inside-bg.gif", background},
        {"gif/gdkpixbuf-suite-image-overlap-bg.gif", background},
        {"gif/wuffs-artificial-background-color.gif", background},
        {"gif/gdkpixbuf-suite-dispose-restore-previous.gif", combined},
        {"gif/gdkpixbuf-suite-high-color.gif", combined},
        {"gif/gdkpixbuf-suite-images-combine.gif", combined},
        {"gif/gdkpixbuf-suite-images-overlap.gif", combined},
    };
    return table;
}

// Longer than any decode here may take on a loaded machine: past it a decode counts as hung.
// Speed itself is measured in bench/.
constexpr qint64 HangGuardMs = 10000;

// A single decode, timed; nullopt and the text when it failed.
struct Outcome {
    std::optional<Picture> picture;
    QString failure;
    qint64 ms = 0;
};

Outcome decodeTimed(const QString &path)
{
    Outcome out;
    QElapsedTimer timer;
    timer.start();
    try {
        out.picture = decode::decodeFile(path);
    } catch (const Failure &f) {
        out.failure = f.description();
        if (out.failure.isEmpty())
            out.failure = QStringLiteral("<empty description>");
    }
    out.ms = timer.elapsed();
    return out;
}

// Pixels compared as unpremultiplied ARGB; two fully transparent pixels are equal whatever their
// colour. Returns how many pixels differ by more than tolerance in some channel.
struct Difference {
    qint64 pixels = 0;
    int largest = 0;
};

Difference compare(const QImage &actual, const QImage &expected, int tolerance)
{
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pe = reinterpret_cast<const QRgb *>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAlpha(pa[x]) == 0 && qAlpha(pe[x]) == 0)
                continue;
            const int diff = qMax(qMax(qAbs(qRed(pa[x]) - qRed(pe[x])), qAbs(qGreen(pa[x]) - qGreen(pe[x]))),
                                  qMax(qAbs(qBlue(pa[x]) - qBlue(pe[x])), qAbs(qAlpha(pa[x]) - qAlpha(pe[x]))));
            d.largest = qMax(d.largest, diff);
            if (diff > tolerance)
                ++d.pixels;
        }
    }
    return d;
}

// The largest entry an icon's directory declares (a width or height byte of 0 means 256).
QSize largestIconEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 6)
        return {};
    const int count = qFromLittleEndian<quint16>(bytes.constData() + 4);
    QSize best;
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
        const auto *entry = reinterpret_cast<const uchar *>(bytes.constData() + 6 + 16 * i);
        const QSize size(entry[0] ? entry[0] : 256, entry[1] ? entry[1] : 256);
        if (!best.isValid() || size.width() * size.height() > best.width() * best.height())
            best = size;
    }
    return best;
}

// The references a decoded good file may match (from the ref folder beside its own, in any of
// the sample roots): the oriented one when there is one, else the plain one or any of its
// alternatives, else the first frame.
QStringList referencesFor(const QString &format, const QFileInfo &file, const QSize &iconSize)
{
    const QString stem = file.completeBaseName();
    auto matching = [&](const QString &pattern) {
        QStringList found;
        for (const QString &root : samples::roots()) {
            const QDir refs(root + '/' + format + "/ref");
            for (const QString &name : refs.entryList({pattern}, QDir::Files, QDir::Name))
                found << refs.filePath(name);
            if (!found.isEmpty())
                break;
        }
        return found;
    };
    if (format == "ico" && iconSize.isValid()) {
        const QStringList sized =
            matching(QStringLiteral("%1.%2x%3.png").arg(stem).arg(iconSize.width()).arg(iconSize.height()));
        if (!sized.isEmpty())
            return sized;
    }
    if (const QStringList oriented = matching(stem + ".oriented.png"); !oriented.isEmpty())
        return oriented;
    QStringList found = matching(stem + ".png") + matching(stem + ".alt-*.png");
    if (found.isEmpty())
        found = matching(stem + ".frame0.png");
    return found;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Decodes a file the test expects to be readable; a Failure fails the test with its text.
#define DECODE_OR_FAIL(name, path)                                                                                     \
    Picture name;                                                                                                      \
    {                                                                                                                  \
        Outcome outcome_ = decodeTimed(path);                                                                          \
        QVERIFY2(outcome_.picture.has_value(), qPrintable("failed: " + outcome_.failure));                             \
        name = *outcome_.picture;                                                                                      \
    }

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void put16(QByteArray &b, int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); }
void put32(QByteArray &b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }

// A 16-bit bitmap, its rows given top first. A 40-byte header is followed by its masks (three,
// four for BI_ALPHABITFIELDS); a larger one holds them from byte 40 on.
struct Bitmap16 {
    int headerSize = 40;
    quint32 compression = 3; // BI_BITFIELDS
    QList<quint32> masks;    // red, green, blue, alpha
    QList<QList<quint16>> rows;
    bool topDown = false;
    qint64 offBits = -1; // where the file header says the pixels start; -1: after the headers
    quint32 colours = 0; // colour table entries the header declares (and the file holds)
    bool fileHeader = true;

    QByteArray bytes() const
    {
        const int width = int(rows.first().size());
        const int height = int(rows.size());
        const int maskCount = headerSize == 40 && compression != 0 ? (compression == 6 ? 4 : 3) : 0;
        QByteArray info(headerSize + 4 * maskCount + 4 * qMin<quint32>(colours, 256), '\0');
        put32(info, 0, quint32(headerSize));
        put32(info, 4, quint32(width));
        put32(info, 8, quint32(topDown ? -height : height));
        put16(info, 12, 1);
        put16(info, 14, 16);
        put32(info, 16, compression);
        put32(info, 32, colours);
        for (int i = 0; i < masks.size() && 44 + 4 * i <= headerSize + 4 * maskCount; ++i)
            put32(info, 40 + 4 * i, masks[i]);
        const int stride = (width * 2 + 3) & ~3;
        QByteArray pixels;
        for (int r = 0; r < height; ++r) {
            QByteArray line(stride, '\0');
            const QList<quint16> &row = rows[topDown ? r : height - 1 - r];
            for (int x = 0; x < width; ++x)
                put16(line, 2 * x, row[x]);
            pixels += line;
        }
        if (!fileHeader)
            return info + pixels;
        QByteArray file("BM" + QByteArray(12, '\0'));
        put32(file, 2, quint32(14 + info.size() + pixels.size()));
        put32(file, 10, quint32(offBits >= 0 ? offBits : 14 + info.size()));
        return file + info + pixels;
    }
};

// A vector picture that fills whatever it is asked to render with red and remembers the target.
class RedVector : public VectorSource {
public:
    QSize naturalSize() const override { return {40, 20}; }
    void render(QPainter &painter, const QRectF &target) const override
    {
        targets.append(target);
        painter.fillRect(target, Qt::red);
    }
    mutable QList<QRectF> targets;
};

// 100x50: left half dark, right half light, a red column at x 70 and a blue row at y 10.
QImage patterned()
{
    QImage image(100, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y,
                           x == 70   ? qRgb(255, 0, 0)
                           : y == 10 ? qRgb(0, 0, 255)
                           : x < 50  ? qRgb(20, 20, 20)
                                     : qRgb(230, 230, 230));
    return image;
}

} // namespace

class TestDecode : public QObject {
    Q_OBJECT

private slots:
    void goodFiles_data();
    void goodFiles();
    void hostileFiles_data();
    void hostileFiles();

    void dibWithFileHeader();
    void dibWithoutFileHeader();
    void sixteenBitBitmaps_data();
    void sixteenBitBitmaps();
    void exifOrientationIsApplied_data();
    void exifOrientationIsApplied();
    void iconShowsLargestEntry();
    void madeUpFiles_data();
    void madeUpFiles();
    void hundredMegapixelsDecode();
    void unreadableFilesFail_data();
    void unreadableFilesFail();
    void notRegularFiles_data();
    void notRegularFiles();
    void unopenableFilesSayWhy_data();
    void unopenableFilesSayWhy();

    void pictureCopiesShare();
    void vectorPictureRendersItself();
    void scaledDrawMatchesFullDraw_data();
    void scaledDrawMatchesFullDraw();
    void hugeZoomDrawsOnlyTheClip();

    void jpegFastPathMatchesTheGeneralReader_data();
    void jpegFastPathMatchesTheGeneralReader();
    void largeBuffersAreReused();
    void idleBuffersGoBack();
    void largeJpegIsDecodedAsItIsRead_data();
    void largeJpegIsDecodedAsItIsRead();
    void fileCutWhileRead_data();
    void fileCutWhileRead();
    void decodeStopsWhenAsked_data();
    void decodeStopsWhenAsked();
    void metafileNamedLikeABitmapIsStillAMetafile();
    void drawingStandsOnAWhitePage();

private:
    QTemporaryDir temp;
};

void TestDecode::goodFiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("path");
    for (const QString &format : rasterFormats) {
        for (const samples::File &file : samples::files(format + "/good"))
            QTest::newRow(qPrintable(format + '/' + QFileInfo(file.path).fileName())) << format << file.path;
    }
}

void TestDecode::goodFiles()
{
    QFETCH(QString, format);
    QFETCH(QString, path);
    REQUIRE_SAMPLE(path);
    const QFileInfo file(path);
    const QString key = format + '/' + file.fileName();
    const auto exception = knownExceptions().constFind(key);

    // A known exception still has to fail as listed: once it decodes right, it leaves the table.
    const Outcome out = decodeTimed(path);
    if (exception != knownExceptions().constEnd() && !out.picture)
        QEXPECT_FAIL("", qPrintable(*exception), Abort);
    QVERIFY2(out.picture.has_value(), qPrintable("failed: " + out.failure));
    const Picture &picture = *out.picture;
    QVERIFY(!picture.isNull());
    QVERIFY(!picture.isVector());

    const QSize iconSize = format == "ico" ? largestIconEntry(path) : QSize();
    if (iconSize.isValid())
        QCOMPARE(picture.size(), iconSize);

    const QStringList refs = referencesFor(format, file, iconSize);
    if (refs.isEmpty())
        return;
    // A JPEG's reference comes from libjpeg too, with its default IDCT and upsampling: within a
    // few levels of ours, where a colour, profile or orientation fault is far more. The lossless
    // formats agree but for rounding (a 5- or 6-bit channel widened by a shift alone is up to 7
    // off); a bitmap whose header declares calibrated colours is shown converted from them, where
    // the suite's reference keeps the values as stored.
    const QSet<QString> calibrated = {"bmp/bmpsuite-pal8v4.bmp"};
    const int tolerance = format == "jpg" ? 3 : calibrated.contains(key) ? 4 : 1;
    QStringList misses;
    bool matched = false;
    for (const QString &ref : refs) {
        const QImage expected(ref);
        QVERIFY2(!expected.isNull(), qPrintable("unreadable reference " + ref));
        if (expected.size() != picture.size()) {
            misses << QStringLiteral("%1: size %2x%3, reference %4x%5")
                          .arg(QFileInfo(ref).fileName())
                          .arg(picture.size().width())
                          .arg(picture.size().height())
                          .arg(expected.width())
                          .arg(expected.height());
            continue;
        }
        const Difference d = compare(picture.image(), expected, tolerance);
        // A few stray pixels (rounding of partly transparent edges) are tolerated.
        if (d.pixels * 100 <= qint64(expected.width()) * expected.height()) {
            matched = true;
            break;
        }
        misses << QStringLiteral("%1: %2 pixels differ, by up to %3")
                      .arg(QFileInfo(ref).fileName())
                      .arg(d.pixels)
                      .arg(d.largest);
    }
    if (exception != knownExceptions().constEnd())
        QEXPECT_FAIL("", qPrintable(*exception), Abort);
    QVERIFY2(matched, qPrintable(misses.join("; ")));
}

void TestDecode::hostileFiles_data()
{
    QTest::addColumn<QString>("path");
    for (const QString &format : rasterFormats) {
        for (const char *cls : {"questionable", "bad"}) {
            const QString folder = format + '/' + cls;
            for (const samples::File &file : samples::files(folder))
                QTest::newRow(qPrintable(file.relative)) << file.path;
        }
    }
}

void TestDecode::hostileFiles()
{
    QFETCH(QString, path);
    REQUIRE_SAMPLE(path);
    const Outcome out = decodeTimed(path);
    if (out.picture) {
        QVERIFY2(!out.picture->isNull(), "no Failure, yet no picture");
        const QSize size = out.picture->size();
        QVERIFY(size.width() > 0 && size.height() > 0);
        QVERIFY(qint64(size.width()) * size.height() <= decode::MaxPixels);
    } else {
        QVERIFY(!out.failure.isEmpty());
    }
    // Generous for a sanitizer build; a decoder stuck in a loop takes far longer.
    QVERIFY2(out.ms < 20000, qPrintable(QStringLiteral("took %1 ms").arg(out.ms)));
}

void TestDecode::dibWithFileHeader()
{
    // A BMP with its file header, named .dib: read as a BMP, not as a bare DIB.
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(40 * x, 80 * y, 200));
    const QString path = temp.filePath("header.dib");
    QVERIFY(image.save(path, "BMP"));
    DECODE_OR_FAIL(picture, path);
    QCOMPARE(picture.size(), QSize(5, 3));
    QCOMPARE(compare(picture.image(), image, 0).pixels, 0);
}

void TestDecode::dibWithoutFileHeader()
{
    // The clipboard layout: BITMAPINFOHEADER first, no "BM" file header.
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    image.setPixel(0, 0, qRgb(250, 0, 0));
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "BMP"));
    }
    const QString path = temp.filePath("clip.dib");
    QVERIFY(writeFile(path, bmp.mid(14)));
    DECODE_OR_FAIL(picture, path);
    QCOMPARE(picture.size(), QSize(4, 2));
    QCOMPARE(compare(picture.image(), image, 0).pixels, 0);
}

void TestDecode::sixteenBitBitmaps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure");      // empty: a picture
    QTest::addColumn<QList<QRgb>>("expected"); // its pixels, top row first
    const QString damaged = QStringLiteral("无法读取图片: 图片已损坏");
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // Each channel's value v of max is shown as v * 255 / max, rounded: 16 of 31 is 132, 32 of 63
    // is 130, 1 of 3 is 85, 2 of 7 is 73, 512 of 1023 is 128.
    const QList<quint32> rgb565 = {0xF800, 0x07E0, 0x001F};

    Bitmap16 rgb555{40, 0, {}, {{0x7FFF, 0x0000, 0x4210, 0xFFFF}}};
    Bitmap16 b565{40, 3, rgb565, {{0xFFFF, 0xF800, 0x07E0, 0x8410}}};
    Bitmap16 odd231{40, 3, {0x0030, 0x000E, 0x0001}, {{0x003F, 0x0010, 0x0004}}};
    Bitmap16 wide3103{40, 3, {0xE000, 0x1FF8, 0x0007}, {{0xFFFF, 0x1000}}};
    Bitmap16 zeroMasks{40, 3, {0, 0xFFFF0000, 0x001F}, {{0xFFFF}}};
    Bitmap16 overlapping{40, 3, {0xFF00, 0xFF00, 0}, {{0x8000}}};
    Bitmap16 gap{40, 3, {0xA000, 0, 0}, {{0x8000, 0xA000}}};
    Bitmap16 v5Alpha{124, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {{0x8FFF, 0x0000}}};
    Bitmap16 alphaFields{40, 6, {0x7C00, 0x03E0, 0x001F, 0x8000}, {{0xFFFF, 0x7FFF}}};
    Bitmap16 header52{52, 3, rgb565, {{0xF800}}};
    Bitmap16 topDown{40, 3, rgb565, {{0xF800, 0x07E0, 0x001F}, {0, 0xFFFF, 0}}};
    topDown.topDown = true;
    Bitmap16 bottomUp = topDown;
    bottomUp.topDown = false;
    Bitmap16 bare = b565;
    bare.fileHeader = false;
    Bitmap16 offsetPastEnd = b565;
    offsetPastEnd.offBits = 100000;
    Bitmap16 offsetInHeader = b565;
    offsetInHeader.offBits = 20;
    Bitmap16 paletteBeyondFile = b565;
    paletteBeyondFile.offBits = 0;
    paletteBeyondFile.colours = 0x10000000;
    const QByteArray cutInMasks = b565.bytes().left(14 + 40 + 6);
    QByteArray widerThanTheFile = Bitmap16{40, 3, rgb565, {{0xF800, 0x07E0}}}.bytes();
    put32(widerThanTheFile, 14 + 4, 5000); // the file holds two pixels of the row
    QList<QRgb> twoThenBlack(5000, black);
    twoThenBlack[0] = qRgb(255, 0, 0);
    twoThenBlack[1] = qRgb(0, 255, 0);
    const QByteArray cutInRows = bottomUp.bytes().chopped(8); // the top row stored last

    const QList<QRgb> primaries = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    const QList<QRgb> b565Pixels = {white, qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(132, 130, 132)};
    // clang-format off
    QTest::newRow("5-5-5, top bit unused") << "a.bmp" << rgb555.bytes() << QString() << QList<QRgb>{white, black, qRgb(132, 132, 132), white};
    QTest::newRow("5-6-5") << "a.bmp" << b565.bytes() << QString() << b565Pixels;
    QTest::newRow("2-3-1") << "a.bmp" << odd231.bytes() << QString() << QList<QRgb>{white, qRgb(85, 0, 0), qRgb(0, 73, 0)};
    QTest::newRow("3-10-3") << "a.bmp" << wide3103.bytes() << QString() << QList<QRgb>{white, qRgb(0, 128, 0)};
    QTest::newRow("zero mask, mask above 16 bits") << "a.bmp" << zeroMasks.bytes() << QString() << QList<QRgb>{qRgb(0, 0, 255)};
    QTest::newRow("overlapping masks") << "a.bmp" << overlapping.bytes() << QString() << QList<QRgb>{qRgb(128, 128, 0)};
    QTest::newRow("mask with a gap") << "a.bmp" << gap.bytes() << QString() << QList<QRgb>{qRgb(204, 0, 0), qRgb(255, 0, 0)};
    QTest::newRow("v5 header, 4-4-4-4 with alpha") << "a.bmp" << v5Alpha.bytes() << QString() << QList<QRgb>{qRgba(255, 255, 255, 136), qRgba(0, 0, 0, 0)};
    QTest::newRow("BI_ALPHABITFIELDS") << "a.bmp" << alphaFields.bytes() << QString() << QList<QRgb>{white, qRgba(255, 255, 255, 0)};
    QTest::newRow("52-byte header") << "a.bmp" << header52.bytes() << QString() << QList<QRgb>{qRgb(255, 0, 0)};
    QTest::newRow("top down, odd width") << "a.bmp" << topDown.bytes() << QString() << primaries + QList<QRgb>{black, white, black};
    QTest::newRow("bottom up, odd width") << "a.bmp" << bottomUp.bytes() << QString() << primaries + QList<QRgb>{black, white, black};
    QTest::newRow("bare DIB") << "a.dib" << bare.bytes() << QString() << b565Pixels;
    // A pixel offset past the file or inside the headers: the pixels after the headers are read.
    QTest::newRow("offset past the end") << "a.bmp" << offsetPastEnd.bytes() << QString() << b565Pixels;
    QTest::newRow("offset in the header") << "a.bmp" << offsetInHeader.bytes() << QString() << b565Pixels;
    // Rows the file lacks are black; where none is there, or the masks are cut, it is damaged.
    QTest::newRow("cut in the rows") << "a.bmp" << cutInRows << QString() << QList<QRgb>{black, black, black, black, white, black};
    QTest::newRow("a row wider than the file") << "a.bmp" << widerThanTheFile << QString() << twoThenBlack;
    QTest::newRow("colour table past the end") << "a.bmp" << paletteBeyondFile.bytes() << damaged << QList<QRgb>{};
    QTest::newRow("cut in the masks") << "a.bmp" << cutInMasks << damaged << QList<QRgb>{};
    // clang-format on
}

void TestDecode::sixteenBitBitmaps()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    QFETCH(QList<QRgb>, expected);
    const QString path = temp.filePath(name);
    QVERIFY(writeFile(path, bytes));
    const Outcome out = decodeTimed(path);
    if (!failure.isEmpty()) {
        QCOMPARE(out.failure, failure);
        return;
    }
    QVERIFY2(out.picture.has_value(), qPrintable("failed: " + out.failure));
    const QImage image = out.picture->image().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qint64(image.width()) * image.height(), qint64(expected.size()));
    QList<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels << image.pixel(x, y);
    QCOMPARE(pixels, expected);
}

void TestDecode::exifOrientationIsApplied_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("red");  // where the stored picture's left half ends up
    QTest::addColumn<QPoint>("blue"); // and its right half

    const QSize wide(64, 32), tall(32, 64);
    // clang-format off
    QTest::newRow("1 as stored") << false << 3 << 1 << wide << QPoint(16, 16) << QPoint(48, 16);
    QTest::newRow("3 half turn") << false << 3 << 3 << wide << QPoint(48, 16) << QPoint(16, 16);
    QTest::newRow("6 quarter turn right") << false << 3 << 6 << tall << QPoint(16, 16) << QPoint(16, 48);
    QTest::newRow("8 quarter turn left") << false << 3 << 8 << tall << QPoint(16, 48) << QPoint(16, 16);
    QTest::newRow("6 big-endian") << true << 3 << 6 << tall << QPoint(16, 16) << QPoint(16, 48);
    // clang-format on
    // Some cameras write the tag as a signed or unsigned LONG.
    // clang-format off
    QTest::newRow("6 as SLONG") << false << 9 << 6 << tall << QPoint(16, 16) << QPoint(16, 48);
    QTest::newRow("8 as LONG, big-endian") << true << 4 << 8 << tall << QPoint(16, 48) << QPoint(16, 16);
    QTest::newRow("out of range 9") << false << 3 << 9 << wide << QPoint(16, 16) << QPoint(48, 16);
    // clang-format on
}

void TestDecode::exifOrientationIsApplied()
{
    QFETCH(bool, bigEndian);
    QFETCH(int, type);
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(QPoint, red);
    QFETCH(QPoint, blue);

    // 64x32, left half red, right half blue.
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPG", 95));
    }
    // APP1: "Exif\0\0", TIFF header, one IFD with the orientation entry alone.
    auto u16 = [&](quint16 v) {
        QByteArray b(2, '\0');
        bigEndian ? qToBigEndian(v, b.data()) : qToLittleEndian(v, b.data());
        return b;
    };
    auto u32 = [&](quint32 v) {
        QByteArray b(4, '\0');
        bigEndian ? qToBigEndian(v, b.data()) : qToLittleEndian(v, b.data());
        return b;
    };
    const bool isLong = type == 4 || type == 9;
    const QByteArray value = isLong ? u32(quint32(orientation)) : u16(quint16(orientation)) + QByteArray(2, '\0');
    const QByteArray tiff = QByteArray(bigEndian ? "MM" : "II") + u16(42) + u32(8) + u16(1) + u16(0x0112) +
                            u16(quint16(type)) + u32(1) + value + u32(0);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1\0\0", 4);
    qToBigEndian<quint16>(quint16(exif.size() + 2), app1.data() + 2);
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    jpeg.insert(2, app1 + exif);
    const QString path = temp.filePath("oriented.jpg");
    QVERIFY(writeFile(path, jpeg));

    DECODE_OR_FAIL(picture, path);
    QCOMPARE(picture.size(), size);
    const QImage shown = picture.image();
    QVERIFY(qRed(shown.pixel(red)) > 200 && qBlue(shown.pixel(red)) < 60);
    QVERIFY(qBlue(shown.pixel(blue)) > 200 && qRed(shown.pixel(blue)) < 60);
}

void TestDecode::iconShowsLargestEntry()
{
    // Three PNG-compressed entries, the largest in the middle, each its own colour.
    const QList<QImage> entries = {solid(16, 16, Qt::red), solid(48, 48, Qt::green), solid(32, 32, Qt::blue)};
    QByteArray ico(6 + 16 * entries.size(), '\0');
    put16(ico, 2, 1);
    put16(ico, 4, quint16(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const QByteArray png = pngBytes(entries[i]);
        const int at = 6 + 16 * i;
        ico[at] = char(entries[i].width());
        ico[at + 1] = char(entries[i].height());
        put16(ico, at + 4, 1);
        put16(ico, at + 6, 32);
        put32(ico, at + 8, quint32(png.size()));
        put32(ico, at + 12, quint32(ico.size()));
        ico += png;
    }
    const QString path = temp.filePath("three.ico");
    QVERIFY(writeFile(path, ico));
    DECODE_OR_FAIL(picture, path);
    QCOMPARE(picture.size(), QSize(48, 48));
    QCOMPARE(picture.image().pixel(24, 24), QColor(Qt::green).rgba());
}

namespace {

// A picture written by Qt's JPEG writer (libjpeg), progressive and with optimised Huffman
// tables when asked.
QImage grey(int w, int h, int level = 100)
{
    QImage image(w, h, QImage::Format_Grayscale8);
    image.fill(level);
    return image;
}

// The JPEG with its frame header saying width x height.
QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    qsizetype sof = jpeg.indexOf("\xFF\xC0");
    if (sof < 0)
        sof = jpeg.indexOf("\xFF\xC2");
    qToBigEndian<quint16>(quint16(height), jpeg.data() + sof + 5);
    qToBigEndian<quint16>(quint16(width), jpeg.data() + sof + 7);
    return jpeg;
}

// A progressive JPEG cut into exactly n scans: its own scans, then its last one again and
// again (a decoder warns of the repeats and goes on).
QByteArray withScans(const QByteArray &progressive, int n)
{
    QList<qsizetype> starts;
    for (qsizetype at = progressive.indexOf("\xFF\xDA"); at >= 0; at = progressive.indexOf("\xFF\xDA", at + 2))
        starts << at;
    const qsizetype end = progressive.lastIndexOf("\xFF\xD9");
    QByteArray out = progressive.left(starts.first());
    for (int i = 0; i < n; ++i) {
        const int k = qMin(i, int(starts.size()) - 1);
        const qsizetype to = k + 1 < starts.size() ? starts.at(k + 1) : end;
        out += progressive.mid(starts.at(k), to - starts.at(k));
    }
    return out + "\xFF\xD9";
}

// A GIF with a two-colour table (black, white): a screen of screen pixels and one image of
// size whose colour indices are given, row after row.
QByteArray gifOf(QSize screen, QSize size, const QByteArray &indices)
{
    gifwriter::Gif gif;
    gif.screen = screen;
    gif.globalTable = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    gifwriter::Frame image;
    image.rect = QRect(QPoint(0, 0), size);
    image.indices = indices;
    image.control = false;
    gif.frames << image;
    return gifwriter::write(gif);
}

// An icon whose directory lists entries (its own claim of a size, the blob it points at).
QByteArray iconOf(const QList<std::pair<int, int>> &entries, const QList<QByteArray> &blobs)
{
    QByteArray ico(6 + 16 * entries.size(), '\0');
    put16(ico, 2, 1);
    put16(ico, 4, quint16(entries.size()));
    QList<quint32> offsets;
    for (const QByteArray &blob : blobs) {
        offsets << quint32(ico.size());
        ico += blob;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const int at = 6 + 16 * i;
        const auto [claim, blob] = entries.at(i);
        ico[at] = char(claim & 0xFF); // 0 means 256
        ico[at + 1] = char(claim & 0xFF);
        put16(ico, at + 4, 1);
        put16(ico, at + 6, 32);
        put32(ico, at + 8, quint32(blobs.at(blob).size()));
        put32(ico, at + 12, offsets.at(blob));
    }
    return ico;
}

// A bitmap header saying width x height at 24 bits, with extra bytes of pixels.
QByteArray bitmapClaiming(qint32 width, qint32 height, int extra = 0)
{
    QByteArray bmp(54 + extra, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, quint32(bmp.size()));
    put32(bmp, 10, 54);
    put32(bmp, 14, 40);
    put32(bmp, 18, quint32(width));
    put32(bmp, 22, quint32(height));
    put16(bmp, 26, 1);
    put16(bmp, 28, 24);
    return bmp;
}

} // namespace

void TestDecode::madeUpFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure"); // empty: a picture of size
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("runs");  // decoders run over the file
    QTest::addColumn<int>("scans"); // JPEG scans taken in; -1: not counted

    const QString damaged = QStringLiteral("无法读取图片: 图片已损坏");
    const QString unknown = QStringLiteral("无法读取图片: 不能识别的图片内容");
    const QString scans = QStringLiteral("无法读取图片: 扫描次数过多 (超过 100 次)");
    QByteArray hugePng = pngBytes(solid(16, 16, Qt::red));
    qToBigEndian<quint32>(30000, hugePng.data() + 16);
    qToBigEndian<quint32>(30000, hugePng.data() + 20);
    const QByteArray progressive = jpegOf(grey(64, 64), true);
    const QByteArray png300 = pngBytes(solid(300, 200, Qt::blue));
    const QList<std::pair<int, int>> twoHundred(200, {256, 0});

    // clang-format off
    // Beyond the size we hold: the same text whatever the format, before any decoder runs.
    QTest::newRow("bmp 100000x100000") << "huge.bmp" << bitmapClaiming(100000, 100000) << "图片太大: 100000 x 100000" << QSize() << 0 << -1;
    QTest::newRow("bmp 60000x60000") << "huge.bmp" << bitmapClaiming(60000, -60000) << "图片太大: 60000 x 60000" << QSize() << 0 << -1;
    QTest::newRow("gif 65535x65535") << "huge.gif" << gifOf({65535, 65535}, {65535, 65535}, QByteArray(1, '\0')) << "图片太大: 65535 x 65535" << QSize() << 0 << -1;
    QTest::newRow("jpg 25000x20000") << "huge.jpg" << withFrameSize(jpegOf(grey(8, 8)), 25000, 20000) << "图片太大: 25000 x 20000" << QSize() << 0 << -1;
    QTest::newRow("icon entry, png of 30000x30000") << "huge.ico" << iconOf({{16, 0}}, {hugePng}) << "图片太大: 30000 x 30000" << QSize() << 0 << -1;
    // A few hundred bytes claiming hundreds of megapixels: refused before they are allocated.
    QTest::newRow("jpg of 19999x19999 in 300 bytes") << "tiny.jpg" << withFrameSize(jpegOf(grey(8, 8)), 19999, 19999) << damaged << QSize() << 0 << -1;
    QTest::newRow("gif of 16300x16300 in 36 bytes") << "tiny.gif" << gifOf({16300, 16300}, {1, 1}, QByteArray(1, '\0')) << damaged << QSize() << 0 << -1;
    // Other formats under our names never reach a decoder; ours under each other's names open.
    QTest::newRow("tiff named .gif") << "tiff.gif" << QByteArray("II*\0\x08\0\0\0\0\0", 10) << unknown << QSize() << 0 << -1;
    QTest::newRow("ppm named .jpg") << "ppm.jpg" << encoded(solid(20, 10, Qt::red), "PPM") << unknown << QSize() << 0 << -1;
    QTest::newRow("png named .bmp") << "png.bmp" << pngBytes(solid(20, 10, Qt::red)) << unknown << QSize() << 0 << -1;
    QTest::newRow("bmp named .jpg") << "bmp.jpg" << encoded(solid(20, 10, Qt::red), "BMP") << QString() << QSize(20, 10) << 1 << -1;
    // Scans beyond any encoder's: refused before libjpeg allocates the frame.
    QTest::newRow("12000x12000, 5000 empty scans") << "scans.jpg" << withScans(withFrameSize(jpegOf(grey(16, 16), true), 12000, 12000), 5000) << scans << QSize() << 0 << -1;
    QTest::newRow("101 scans") << "scans.jpg" << withScans(progressive, 101) << scans << QSize() << 0 << -1;
    QTest::newRow("100 scans") << "scans.jpg" << withScans(progressive, 100) << QString() << QSize(64, 64) << 1 << 100;
    // Icons: only the entry shown is decoded, chosen by what the entries' own headers say.
    QTest::newRow("200 entries claiming 256, one png") << "many.ico" << iconOf(twoHundred, {png300}) << QString() << QSize(300, 200) << 1 << -1;
    QTest::newRow("directory lies about sizes") << "lies.ico" << iconOf({{256, 0}, {16, 1}}, {pngBytes(solid(16, 16, Qt::red)), pngBytes(solid(48, 48, Qt::green))}) << QString() << QSize(48, 48) << 1 << -1;
    // Real pictures of one colour compress about as far as their format allows, and still open.
    QTest::newRow("flat gif 3000x3000") << "flat.gif" << gifOf({3000, 3000}, {3000, 3000}, QByteArray(9000000, '\1')) << QString() << QSize(3000, 3000) << 1 << -1;
    QTest::newRow("flat jpg 6000x6000, optimised") << "flat.jpg" << jpegOf(grey(6000, 6000), false, true) << QString() << QSize(6000, 6000) << 1 << 1;
    QTest::newRow("flat progressive jpg 4000x4000") << "flatp.jpg" << jpegOf(grey(4000, 4000), true, true) << QString() << QSize(4000, 4000) << 1 << 6;
    // clang-format on
}

void TestDecode::madeUpFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    QFETCH(QSize, size);
    QFETCH(int, runs);
    QFETCH(int, scans);
    const QString path = temp.filePath(name);
    QVERIFY(writeFile(path, bytes));
    decode::Work work;
    decode::Control control;
    control.work = &work;
    try {
        const Picture picture = decode::decodeFile(path, control);
        QVERIFY2(failure.isEmpty(), "decoded, where it should have failed");
        QCOMPARE(picture.size(), size);
    } catch (const Failure &f) {
        QCOMPARE(f.description(), failure);
    }
    QCOMPARE(work.decoderRuns, runs);
    if (scans >= 0)
        QCOMPARE(work.scans, scans);
}

void TestDecode::hundredMegapixelsDecode()
{
    const QString path = temp.filePath("grey-10000x10000.jpg");
    {
        QImage grey(10000, 10000, QImage::Format_Grayscale8);
        grey.fill(128);
        QVERIFY(grey.save(path, "JPG", 80));
    }
    DECODE_OR_FAIL(picture, path);
    QCOMPARE(picture.size(), QSize(10000, 10000));
    QVERIFY(qAbs(qGray(picture.image().pixel(5000, 5000)) - 128) <= 2);
}

void TestDecode::unreadableFilesFail_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: do not create the file

    // clang-format off
    QTest::newRow("missing") << "missing.jpg" << QByteArray();
    QTest::newRow("empty") << "empty.bmp" << QByteArray("");
    QTest::newRow("text named .gif") << "text.gif" << QByteArray("this is not a picture\n");
    QTest::newRow("header only") << "cut.bmp" << QByteArray("BM");
    // clang-format on
}

void TestDecode::unreadableFilesFail()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = temp.filePath(name);
    if (!bytes.isNull())
        QVERIFY(writeFile(path, bytes));
    const Outcome out = decodeTimed(path);
    QVERIFY(!out.picture);
    QVERIFY(!out.failure.isEmpty());
}

void TestDecode::unopenableFilesSayWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    QTest::newRow("gone") << "gone.jpg"
                          << "无法打开文件: 文件不存在";
    QTest::newRow("links in a ring") << "ring1.jpg"
                                     << "无法打开文件: 符号链接成环";
}

void TestDecode::unopenableFilesSayWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, failure);
    QFile::link(temp.filePath("ring2.jpg"), temp.filePath("ring1.jpg"));
    QFile::link(temp.filePath("ring1.jpg"), temp.filePath("ring2.jpg"));
    const Outcome out = decodeTimed(temp.filePath(name));
    QVERIFY(!out.picture);
    QCOMPARE(out.failure, failure);
}

void TestDecode::notRegularFiles_data()
{
    QTest::addColumn<QString>("name");
    // clang-format off
    QTest::newRow("folder") << "folder.jpg";
    QTest::newRow("pipe") << "pipe.bmp"; // opening it for reading would wait for a writer
    QTest::newRow("device") << "zero.gif"; // a link to a device that never ends
}

void TestDecode::notRegularFiles()
{
    QFETCH(QString, name);
    // clang-format on
    const QString path = temp.filePath(name);
    if (name == "folder.jpg")
        QVERIFY(QDir(temp.path()).mkdir(name));
    else if (name == "pipe.bmp")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link("/dev/zero", path));
    const Outcome out = decodeTimed(path);
    QVERIFY(!out.picture);
    QVERIFY(!out.failure.isEmpty());
    QVERIFY(out.ms < HangGuardMs);
}

void TestDecode::pictureCopiesShare()
{
    const Picture none;
    QVERIFY(none.isNull());
    QVERIFY(!none.isVector());
    QVERIFY(!none.sharesWith(none));

    const Picture picture = Picture::fromImage(patterned());
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(100, 50));
    const Picture copy = picture;
    QVERIFY(copy.sharesWith(picture));
    QVERIFY(!Picture::fromImage(patterned()).sharesWith(picture)); // same pixels, not shared
    // At its natural size the picture hands out its own pixels.
    QVERIFY(picture.toImage().constBits() == picture.image().constBits());
}

void TestDecode::vectorPictureRendersItself()
{
    auto source = std::make_shared<RedVector>();
    const Picture picture = Picture::fromVector(source);
    QVERIFY(!picture.isNull());
    QVERIFY(picture.isVector());
    QVERIFY(picture.image().isNull());
    QCOMPARE(picture.size(), QSize(40, 20));
    QVERIFY(Picture(picture).sharesWith(picture));
    QVERIFY(!Picture::fromVector(std::make_shared<RedVector>()).sharesWith(picture));

    const QImage natural = picture.toImage();
    QCOMPARE(natural.size(), QSize(40, 20));
    QCOMPARE(source->targets.last(), QRectF(0, 0, 40, 20));
    QCOMPARE(natural.pixel(39, 19), qRgb(255, 0, 0));

    const QImage doubled = picture.toImage(QSize(80, 40));
    QCOMPARE(doubled.size(), QSize(80, 40));
    QCOMPARE(source->targets.last(), QRectF(0, 0, 80, 40));

    // An empty target draws nothing.
    const qsizetype calls = source->targets.size();
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    picture.draw(painter, QRectF(5, 5, 0, 3));
    painter.end();
    QCOMPARE(source->targets.size(), calls);
    QCOMPARE(canvas.pixel(5, 5), qRgb(255, 255, 255));
}

void TestDecode::scaledDrawMatchesFullDraw_data()
{
    QTest::addColumn<QRectF>("target"); // where the 100x50 picture is drawn on a 300x200 canvas
    QTest::addColumn<QRect>("clip");

    // clang-format off
    QTest::newRow("natural size") << QRectF(10, 20, 100, 50) << QRect(0, 0, 300, 200);
    QTest::newRow("x3, right half clipped in") << QRectF(0, 0, 300, 150) << QRect(150, 0, 150, 200);
    QTest::newRow("x3, band around the red column") << QRectF(0, 0, 300, 150) << QRect(200, 20, 20, 60);
    QTest::newRow("x2.5, partly off the canvas") << QRectF(-40, 10, 250, 125) << QRect(0, 0, 300, 200);
    QTest::newRow("shrunk") << QRectF(5, 5, 60, 30) << QRect(30, 0, 100, 100);
    QTest::newRow("odd zoom, odd clip") << QRectF(3.5, 7.25, 277, 131) << QRect(101, 33, 57, 61);
    // clang-format on
}

void TestDecode::scaledDrawMatchesFullDraw()
{
    QFETCH(QRectF, target);
    QFETCH(QRect, clip);
    const QImage source = patterned();
    const Picture picture = Picture::fromImage(source);

    // What Qt draws when given the whole picture.
    QImage expected(300, 200, QImage::Format_RGB32);
    expected.fill(Qt::green);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setClipRect(clip);
        painter.drawImage(target, source);
    }
    QImage actual(300, 200, QImage::Format_RGB32);
    actual.fill(Qt::green);
    {
        QPainter painter(&actual);
        painter.setClipRect(clip);
        picture.draw(painter, target);
    }
    const Difference d = compare(actual, expected, 48);
    QVERIFY2(d.pixels == 0, qPrintable(QStringLiteral("%1 pixels differ, by up to %2").arg(d.pixels).arg(d.largest)));
}

void TestDecode::hugeZoomDrawsOnlyTheClip()
{
    // 2000 times enlarged, 20 x 20 pixels visible: drawing must not build the enlarged bitmap
    // (80 GB: it could not be allocated, and the canvas would stay green).
    const Picture picture = Picture::fromImage(patterned());
    QImage canvas(20, 20, QImage::Format_RGB32);
    canvas.fill(Qt::green);
    {
        QPainter painter(&canvas);
        painter.setClipRect(QRect(0, 0, 20, 20));
        // The centre of source pixel (70, 10), the red one on the blue row, lands at canvas (10, 10).
        picture.draw(painter, QRectF(10 - 70.5 * 2000.0, 10 - 10.5 * 2000.0, 100 * 2000.0, 50 * 2000.0));
    }
    QCOMPARE(canvas.pixel(10, 10), qRgb(255, 0, 0));
}

namespace {

double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

void TestDecode::jpegFastPathMatchesTheGeneralReader_data()
{
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("quality");
    // clang-format off
    QTest::newRow("colour") << false << 90;
    QTest::newRow("grey") << true << 75;
    // clang-format on
}

void TestDecode::jpegFastPathMatchesTheGeneralReader()
{
    QFETCH(bool, grey);
    QFETCH(int, quality);
    if (!decode::haveFastJpeg())
        QSKIP("built without libjpeg-turbo");
    QImage source = photoLike(QSize(333, 211), 7);
    if (grey)
        source = source.convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(source.save(&buffer, "JPG", quality));
    const std::optional<QImage> fast = decode::decodeJpegFast(bytes);
    QVERIFY(fast);
    QCOMPARE(fast->format(), QImage::Format_RGB32);
    QImage general;
    QVERIFY(general.loadFromData(bytes, "JPG"));
    QCOMPARE(fast->size(), general.size());
    QVERIFY2(meanDifference(*fast, general) < 0.5, "the two decoders disagree");
    // What the fast path cannot take goes to the general reader.
    QVERIFY(!decode::decodeJpegFast(QByteArray("\xFF\xD8 not really", 13)));
    QVERIFY(!decode::decodeJpegFast(QByteArray("BM")));
}

void TestDecode::largeBuffersAreReused()
{
    BufferPool &pool = BufferPool::instance();
    pool.clear();
    const QSize size(1500, 1000); // 6 MB: pooled
    const uchar *first = nullptr;
    {
        QImage a = pool.allocate(size, QImage::Format_RGB32);
        QCOMPARE(a.size(), size);
        a.fill(Qt::green);
        first = a.constBits();
        QCOMPARE(pool.pooledCount(), 0);
    }
    QCOMPARE(pool.pooledCount(), 1); // back in the pool once the picture is gone
    {
        QImage b = pool.allocate(QSize(1000, 1400), QImage::Format_RGB32); // smaller: fits the same buffer
        QCOMPARE(b.constBits(), first);
        QCOMPARE(pool.pooledCount(), 0);
        QImage copy = b; // a copy shares, it does not hold a buffer of its own
        b = QImage();
        QCOMPARE(pool.pooledCount(), 0);
    }
    QCOMPARE(pool.pooledCount(), 1);
    // Small pictures are ordinary ones.
    QImage small = pool.allocate(QSize(10, 10), QImage::Format_RGB32);
    QCOMPARE(small.size(), QSize(10, 10));
    QCOMPARE(pool.pooledCount(), 1);
    pool.clear();
    QCOMPARE(pool.pooledBytes(), 0);
}

// Noise in every channel: a JPEG of it is large for its size.
QImage noisy(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return image;
}

// A large photo taken in one pass is decoded while it is read, and gives what the whole file
// in memory gives, its EXIF turn included; a large one whose scans the decoder must all take in
// first is counted whole before any decoder runs, as a small one is.
void TestDecode::largeJpegIsDecodedAsItIsRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("runs");
    const QByteArray photo = jpegOf(noisy(QSize(2000, 1500), 3), false, false, 95);
    const QByteArray progressive = jpegOf(noisy(QSize(2000, 1500), 4), true, false, 95);
    // clang-format off
    QTest::newRow("one pass") << photo << QString() << QSize(2000, 1500) << 1;
    QTest::newRow("one pass, turned by EXIF") << withOrientation(photo, 6) << QString() << QSize(1500, 2000) << 1;
    QTest::newRow("progressive") << progressive << QString() << QSize(2000, 1500) << 1;
    QTest::newRow("progressive, 101 scans") << withScans(progressive, 101) << QStringLiteral("无法读取图片: 扫描次数过多 (超过 100 次)") << QSize() << 0;
    // clang-format on
}

void TestDecode::largeJpegIsDecodedAsItIsRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    QFETCH(QSize, size);
    QFETCH(int, runs);
    QVERIFY(bytes.size() > 2 * 1024 * 1024); // above what is read whole into memory
    const QString path = temp.filePath("large.jpg");
    QVERIFY(writeFile(path, bytes));
    decode::Work work;
    decode::Control control;
    control.work = &work;
    try {
        const Picture picture = decode::decodeFile(path, control);
        QVERIFY2(failure.isEmpty(), "decoded, where it should have failed");
        QCOMPARE(picture.size(), size);
        QCOMPARE(picture.image(), decode::decodeBytes(bytes, path).image());
    } catch (const Failure &f) {
        QCOMPARE(f.description(), failure);
    }
    QCOMPARE(work.decoderRuns, runs);
}

// The pool keeps no more idle buffers than the next pictures need, and gives back those left
// unused long enough, never one a picture still uses.
void TestDecode::idleBuffersGoBack()
{
    BufferPool &pool = BufferPool::instance();
    pool.clear();
    const QSize size(1500, 1000); // pooled
    {
        QImage a = pool.allocate(size, QImage::Format_RGB32);
        QImage b = pool.allocate(size, QImage::Format_RGB32);
        QImage c = pool.allocate(size, QImage::Format_RGB32);
    }
    QCOMPARE(pool.pooledCount(), 2); // the third went back at once

    QImage kept = pool.allocate(size, QImage::Format_RGB32);
    QCOMPARE(pool.pooledCount(), 1);
    QVERIFY(pool.releaseIdle(std::chrono::hours(1)) > 0); // none idle that long
    QCOMPARE(pool.pooledCount(), 1);
    QCOMPARE(pool.releaseIdle(std::chrono::milliseconds(0)), 0);
    QCOMPARE(pool.pooledCount(), 0);
    kept.fill(Qt::red); // still its own
    QCOMPARE(kept.pixelColor(10, 10), QColor(Qt::red));
    kept = QImage();
    QCOMPARE(pool.pooledCount(), 1);

    // Once cleared (every window closed), a buffer that comes back late is not kept, until a
    // new picture is read.
    QImage late = pool.allocate(size, QImage::Format_RGB32);
    pool.clear();
    late = QImage();
    QCOMPARE(pool.pooledCount(), 0);
    QImage next = pool.allocate(size, QImage::Format_RGB32);
    next = QImage();
    QCOMPARE(pool.pooledCount(), 1);
    pool.clear();
}

void TestDecode::metafileNamedLikeABitmapIsStillAMetafile()
{
    // The content decides: a small WMF saved under a bitmap's name (read through the kept
    // buffer, then handed to the metafile player with bytes of its own).
    const QString sample = samples::path("wmf/good/pillow-drawing.wmf");
    REQUIRE_SAMPLE(sample);
    QTemporaryDir dir;
    const QString renamed = dir.filePath("drawing.bmp");
    QVERIFY(QFile::copy(sample, renamed));
    const Picture picture = decode::decodeFile(renamed);
    QVERIFY(picture.isVector());
    QCOMPARE(picture.size(), decode::decodeFile(sample).size());
}

namespace {
// A drawing that marks only its top-left corner.
class CornerVector : public VectorSource {
public:
    QSize naturalSize() const override { return {40, 20}; }
    void render(QPainter &painter, const QRectF &target) const override
    {
        painter.fillRect(QRectF(target.topLeft(), QSizeF(4, 4)), Qt::black);
    }
};
} // namespace

void TestDecode::drawingStandsOnAWhitePage()
{
    // Shown on the picture window's black background, a drawing's black strokes stay visible.
    QImage window(60, 40, QImage::Format_RGB32);
    window.fill(Qt::black);
    QPainter painter(&window);
    Picture::fromVector(std::make_shared<CornerVector>()).draw(painter, QRectF(10, 10, 40, 20));
    painter.end();
    QCOMPARE(window.pixelColor(30, 20), QColor(Qt::white)); // the page
    QCOMPARE(window.pixelColor(11, 11), QColor(Qt::black)); // the stroke on it
    QCOMPARE(window.pixelColor(5, 5), QColor(Qt::black));   // the window outside the page
}

void TestDecode::fileCutWhileRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("half"); // cut to half its length, else to nothing

    const QByteArray big = encoded(photoLike(QSize(3000, 2000), 3), "JPG", 100);
    const QByteArray bitmap = encoded(photoLike(QSize(1200, 800), 4), "BMP");
    // clang-format off
    QTest::newRow("jpeg over 2 MB, to nothing") << "big.jpg" << big << false;
    QTest::newRow("jpeg over 2 MB, to half") << "big.jpg" << big << true;
    QTest::newRow("bitmap read as decoded, to half") << "big.bmp" << bitmap << true;
    QTest::newRow("small jpeg, to nothing") << "small.jpg" << encoded(photoLike(QSize(300, 200), 5), "JPG", 90) << false;
    // clang-format on
}

void TestDecode::fileCutWhileRead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, half);
    QVERIFY(name.startsWith("small") || bytes.size() > 2 * 1024 * 1024); // larger ones were once mapped
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, bytes));
    CutWhenOpened cut(path, half ? bytes.size() / 2 : 0);
    QVERIFY_THROWS_EXCEPTION(Failure, decode::decodeFile(path));
    QCOMPARE(cut.cuts.loadRelaxed(), 1);
}

void TestDecode::decodeStopsWhenAsked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Stop once the first rows are shown (0), once admitted (1), once said to come whole only (2).
    QTest::addColumn<int>("when");
    QTest::addColumn<int>("runs"); // of a raster decoder

    // clang-format off
    QTest::newRow("jpeg, between rows") << "rows.jpg" << encoded(photoLike(QSize(2000, 1500), 6), "JPG", 80) << 0 << 1;
    QTest::newRow("progressive jpeg, between scans") << "scans.jpg" << jpegOf(photoLike(QSize(600, 400), 7), true) << 1 << 1;
    QTest::newRow("bitmap") << "a.bmp" << encoded(photoLike(QSize(600, 400), 8), "BMP") << 1 << 1;
    QTest::newRow("gif") << "a.gif" << gifOf({300, 200}, {300, 200}, QByteArray(60000, '\1')) << 1 << 1;
    QTest::newRow("icon") << "a.ico" << iconOf({{0, 0}}, {pngBytes(photoLike(QSize(256, 256), 9))}) << 1 << 1;
    QTest::newRow("long drawing, between records") << "long.wmf" << PixelWmf(QSize(400, 300)).strewn(80000).file() << 2 << 0;
    // clang-format on
}

void TestDecode::decodeStopsWhenAsked()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, when);
    QFETCH(int, runs);
    const QString path = temp.filePath(name);
    QVERIFY(writeFile(path, bytes));
    std::atomic<bool> stop{false};
    decode::FirstRows first;
    decode::Work work;
    decode::Control control;
    control.stop = &stop;
    control.work = &work;
    if (when == 0) {
        first.rows = 16;
        first.show = [&](const QImage &) { stop = true; };
        control.first = &first;
    } else if (when == 1) {
        control.admit = [&](QSize) { stop = true; }; // the decoder starts with the flag up
    } else {
        control.wholeOnly = [&] { stop = true; }; // said before the records are read
    }
    try {
        decode::decodeFile(path, control);
        QFAIL("the decode went on to its end");
    } catch (const Failure &f) {
        QCOMPARE(f.description(), QStringLiteral("读取已停止"));
    }
    QCOMPARE(work.decoderRuns, runs);
    QVERIFY(work.scans <= 1);
}

int runDecodeTests(int argc, char **argv)
{
    TestDecode tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_decode.moc"
