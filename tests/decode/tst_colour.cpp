// Pictures in the colours their profiles say: the profiles JPEGs, bitmaps and icons carry,
// converted to the display's profile as Little CMS converts them; damaged profiles and pictures
// the display already shows right left as stored; the display's profile read from the X screen.

#include "IccProfiles.h"
#include "JpegBytes.h"
#include "Samples.h"

#include "common/Failure.h"
#include "decode/colour.h"
#include "decode/decode.h"
#include "decode/profiles.h"
#include "platform/screenprofile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <vector>

#ifdef ZORVAN_TEST_XCB
#include <cstdlib>
#include <xcb/xcb.h>
#endif

using namespace iccprofiles;

namespace {

// ---- pictures

// 96 x 64: the hues across, from full colour at the top to dark at the bottom, with a grey ramp
// in the last rows; every region of the gamut a conversion bends.
QImage colourful()
{
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            image.setPixelColor(x, y,
                                y >= 56 ? QColor(x * 255 / 95, x * 255 / 95, x * 255 / 95)
                                        : QColor::fromHsv(x * 359 / 95, 255 - y * 2, 255 - y * 4));
    return image;
}

// Blocks of a few colours (a palette holds them): red, green, blue, white, black, a dark grey,
// an orange and a sky blue.
QImage blocks()
{
    static const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0),  qRgb(0, 0, 255),    qRgb(255, 255, 255),
                                   qRgb(0, 0, 0),   qRgb(40, 40, 40), qRgb(240, 140, 20), qRgb(90, 170, 230)};
    QImage image(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, colours[(x / 16) + 4 * (y / 16)]);
    return image;
}

// A larger photo-like picture with noise, for the paths of large pictures.
QImage noisyPhoto(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 27) - 16;
            line[x] =
                qRgb(qBound(0, x * 255 / size.width() + noise, 255), qBound(0, y * 255 / size.height() + noise, 255),
                     qBound(0, 200 - x * 150 / size.width() + noise, 255));
        }
    }
    return image;
}

// ---- what Little CMS makes of stored pixels: the test's own transforms

enum class Coding { Rgb, Grey, Cmyk, CmykInverted };

struct Transform {
    Transform(const QByteArray &profile, cmsUInt32Number in, const QByteArray &display, cmsUInt32Number flags = 0)
    {
        cmsHPROFILE source = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
        cmsHPROFILE target = display.isEmpty()
                                 ? cmsCreate_sRGBProfile()
                                 : cmsOpenProfileFromMem(display.constData(), cmsUInt32Number(display.size()));
        if (source && target)
            handle = cmsCreateTransform(source, in, target, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_BLACKPOINTCOMPENSATION | flags);
        if (source)
            cmsCloseProfile(source);
        if (target)
            cmsCloseProfile(target);
    }
    ~Transform()
    {
        if (handle)
            cmsDeleteTransform(handle);
    }
    cmsHTRANSFORM handle = nullptr;
};

// stored (its colour bytes, or for Grey its blue byte) as coded in profile, shown on display
// (sRGB when empty); the alpha is kept.
QImage lcmsShown(const QImage &stored, const QByteArray &profile, Coding coding, const QByteArray &display = {})
{
    const bool alpha = stored.hasAlphaChannel();
    const QImage in = stored.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage out(in.size(), in.format());
    out.fill(Qt::black); // opaque: the alpha of a grey picture stays
    if (coding == Coding::Grey) {
        const Transform t(profile, TYPE_GRAY_8, display);
        if (!t.handle)
            return {};
        for (int y = 0; y < in.height(); ++y) {
            QByteArray grey(in.width(), '\0');
            const auto *line = reinterpret_cast<const QRgb *>(in.constScanLine(y));
            for (int x = 0; x < in.width(); ++x)
                grey[x] = char(qBlue(line[x]));
            cmsDoTransform(t.handle, grey.constData(), out.scanLine(y), cmsUInt32Number(in.width()));
        }
        return out;
    }
    const Transform t(profile, TYPE_BGRA_8, display, cmsFLAGS_COPY_ALPHA);
    if (!t.handle)
        return {};
    for (int y = 0; y < in.height(); ++y)
        cmsDoTransform(t.handle, in.constScanLine(y), out.scanLine(y), cmsUInt32Number(in.width()));
    return out;
}

// Inks (C, M, Y, K bytes, row after row) as coded in profile, shown on sRGB.
QImage lcmsShownInks(const QByteArray &inks, QSize size, const QByteArray &profile, bool inverted)
{
    const Transform t(profile, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, {});
    if (!t.handle)
        return {};
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    for (int y = 0; y < size.height(); ++y)
        cmsDoTransform(t.handle, inks.constData() + qsizetype(y) * size.width() * 4, out.scanLine(y),
                       cmsUInt32Number(size.width()));
    return out;
}

// The largest difference between two pictures of one size in any channel, alpha included; 999
// when their sizes differ.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 999;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            most = qMax(most, qMax(qMax(qAbs(qRed(p[col]) - qRed(q[col])), qAbs(qGreen(p[col]) - qGreen(q[col]))),
                                   qMax(qAbs(qBlue(p[col]) - qBlue(q[col])), qAbs(qAlpha(p[col]) - qAlpha(q[col])))));
    }
    return most;
}

bool sameBytes(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width() * a.depth() / 8)) != 0)
            return false;
    return true;
}

// ---- decoding with and without conversion

QImage decoded(const QByteArray &bytes, const QString &name) { return decode::decodeBytes(bytes, name).image(); }

// The pixels as stored: decoded with conversion off.
QImage stored(const QByteArray &bytes, const QString &name)
{
    decode::setColourManaged(false);
    QImage image;
    try {
        image = decoded(bytes, name);
    } catch (const Failure &) {}
    decode::setColourManaged(true);
    return image;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// ---- files

// A JPEG in inks written by libjpeg: C, M, Y, K bytes as given, coded as YCCK or as CMYK, with
// or without the Adobe segment (which says the inks are stored inverted, as Adobe writes them).
QByteArray inksJpeg(const QByteArray &inks, QSize size, bool ycck, bool adobe)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
    info.write_Adobe_marker = adobe;
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char *>(inks.constData())) +
                       qsizetype(info.next_scanline) * size.width() * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(length));
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// A JPEG's inks as libjpeg decodes them (YCCK turned to CMYK), C, M, Y, K bytes row after row.
QByteArray decodedInks(const QByteArray &jpeg)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    QByteArray inks(qsizetype(info.output_width) * info.output_height * 4, '\0');
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(inks.data()) + qsizetype(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return inks;
}

// Inks in four bands: none, full cyan, full black, and 50% of each of C, M, Y; stored inverted
// (255 - ink) when asked.
QByteArray inkBands(QSize size, bool inverted)
{
    QByteArray inks(qsizetype(size.width()) * size.height() * 4, '\0');
    static const uchar bands[4][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}, {128, 128, 128, 0}};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                const uchar ink = bands[x * 4 / size.width()][c];
                inks[(qsizetype(y) * size.width() + x) * 4 + c] = char(inverted ? 255 - ink : ink);
            }
    return inks;
}

// The colour spaces of V4/V5 bitmap headers.
constexpr quint32 CalibratedRgb = 0, SrgbSpace = 0x73524742, WindowsSpace = 0x57696E20, Linked = 0x4C494E4B,
                  Embedded = 0x4D424544;

struct BitmapColour {
    int headerSize = 124;
    quint32 type = SrgbSpace;
    std::array<double, 9> endpoints{}; // red, green, blue: X, Y, Z each
    std::array<double, 3> gammas{};
    QByteArray profile;        // placed after the pixels: embedded, or a linked profile's file name
    qint64 profileOffset = -1; // from the info header; -1: where the profile was placed
    qint64 profileSize = -1;   // -1: the profile's own
    bool bare = false;         // a DIB: no file header
    bool palette = false;      // 8 bits a pixel, the picture's colours in a palette
};

// A bitmap of image (24 bits a pixel, or its colours in a palette) with a V4 or V5 header.
QByteArray bitmap(const QImage &image, const BitmapColour &colour)
{
    const int w = image.width(), h = image.height();
    const QImage indexed = colour.palette ? image.convertToFormat(QImage::Format_Indexed8) : QImage();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int rowBytes = ((colour.palette ? w : 3 * w) + 3) & ~3;
    const int paletteBytes = colour.palette ? 4 * int(indexed.colorCount()) : 0;
    const int fileHeader = colour.bare ? 0 : 14;
    QByteArray info(colour.headerSize, '\0');
    auto *d = reinterpret_cast<uchar *>(info.data());
    qToLittleEndian<quint32>(quint32(colour.headerSize), d);
    qToLittleEndian<qint32>(w, d + 4);
    qToLittleEndian<qint32>(h, d + 8);
    qToLittleEndian<quint16>(1, d + 12);
    qToLittleEndian<quint16>(colour.palette ? 8 : 24, d + 14);
    // Qt's reader of a bare DIB takes a size of the pixels to mean that they end the file, and
    // misplaces them when a profile follows: 0 is allowed for uncompressed pixels.
    qToLittleEndian<quint32>(colour.bare ? 0 : quint32(rowBytes * h), d + 20);
    qToLittleEndian<quint32>(colour.palette ? quint32(indexed.colorCount()) : 0, d + 32);
    qToLittleEndian<quint32>(colour.type, d + 56);
    for (int i = 0; i < 9; ++i)
        qToLittleEndian<quint32>(quint32(std::lround(colour.endpoints[size_t(i)] * (1 << 30))), d + 60 + 4 * i);
    for (int i = 0; i < 3; ++i)
        qToLittleEndian<quint32>(quint32(std::lround(colour.gammas[size_t(i)] * 65536)), d + 96 + 4 * i);
    const qint64 placed = colour.headerSize + paletteBytes + qint64(rowBytes) * h;
    if (colour.headerSize >= 124) {
        qToLittleEndian<quint32>(4, d + 108); // LCS_GM_IMAGES
        qToLittleEndian<quint32>(quint32(colour.profileOffset >= 0 ? colour.profileOffset : placed), d + 112);
        qToLittleEndian<quint32>(quint32(colour.profileSize >= 0 ? colour.profileSize : colour.profile.size()),
                                 d + 116);
    }
    QByteArray bytes;
    if (!colour.bare) {
        QByteArray head(14, '\0');
        head[0] = 'B';
        head[1] = 'M';
        qToLittleEndian<quint32>(quint32(fileHeader + placed + colour.profile.size()), head.data() + 2);
        qToLittleEndian<quint32>(quint32(fileHeader + colour.headerSize + paletteBytes), head.data() + 10);
        bytes += head;
    }
    bytes += info;
    for (int i = 0; i < paletteBytes / 4; ++i) {
        const QRgb c = indexed.color(i);
        bytes += char(qBlue(c));
        bytes += char(qGreen(c));
        bytes += char(qRed(c));
        bytes += '\0';
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < w; ++x) {
            if (colour.palette) {
                row[x] = char(indexed.pixelIndex(x, y));
            } else {
                const QRgb c = rgb.pixel(x, y);
                row[3 * x] = char(qBlue(c));
                row[3 * x + 1] = char(qGreen(c));
                row[3 * x + 2] = char(qRed(c));
            }
        }
        bytes += row;
    }
    return bytes + colour.profile;
}

// Endpoints as the chromaticity coordinates most writers store (x, y and z = 1 - x - y).
std::array<double, 9> chromaticities(const cmsCIExyYTRIPLE &p)
{
    return {p.Red.x,  p.Red.y,  1 - p.Red.x - p.Red.y,  p.Green.x, p.Green.y, 1 - p.Green.x - p.Green.y,
            p.Blue.x, p.Blue.y, 1 - p.Blue.x - p.Blue.y};
}

// Endpoints as XYZ of the primaries at full strength, adding up to the D65 white.
std::array<double, 9> fullStrength(const cmsCIExyYTRIPLE &p)
{
    const cmsCIExyY *xy[3] = {&p.Red, &p.Green, &p.Blue};
    double m[3][3]; // columns: the primaries' XYZ for Y = 1
    for (int i = 0; i < 3; ++i) {
        m[0][i] = xy[i]->x / xy[i]->y;
        m[1][i] = 1;
        m[2][i] = (1 - xy[i]->x - xy[i]->y) / xy[i]->y;
    }
    const double white[3] = {D65.x / D65.y, 1, (1 - D65.x - D65.y) / D65.y};
    auto det = [](double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double whole = det(m);
    std::array<double, 9> out{};
    for (int i = 0; i < 3; ++i) {
        double column[3][3];
        std::memcpy(column, m, sizeof m);
        for (int r = 0; r < 3; ++r)
            column[r][i] = white[r];
        const double scale = det(column) / whole; // Cramer's rule: the primary's luminance
        for (int r = 0; r < 3; ++r)
            out[size_t(3 * i + r)] = m[r][i] * scale;
    }
    return out;
}

QByteArray crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(~crc, out.data());
    return out;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), length.data());
    const QByteArray body = QByteArray(type, 4) + data;
    return length + body + crc32Of(body);
}

QByteArray be32(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(v, out.data());
    return out;
}

// A PNG of image with chunks after its header, or written with Qt's own iCCP for icc.
QByteArray png(const QImage &image, const QByteArray &chunks, const QByteArray &icc = {})
{
    QImage written = image;
    if (!icc.isEmpty())
        written.setColorSpace(QColorSpace::fromIccProfile(icc));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    written.save(&buffer, "PNG");
    bytes.insert(8 + 25, chunks); // after the signature and IHDR
    return bytes;
}

// An icon whose one entry is the PNG.
QByteArray iconOf(const QByteArray &pngBytes, QSize size)
{
    QByteArray icon(6 + 16, '\0');
    icon[2] = 1;
    icon[4] = 1;
    icon[6] = char(size.width());
    icon[7] = char(size.height());
    icon[10] = 1;
    icon[12] = 32;
    qToLittleEndian<quint32>(quint32(pngBytes.size()), icon.data() + 14);
    qToLittleEndian<quint32>(22, icon.data() + 18);
    return icon + pngBytes;
}

// profile with a private tag of padding bytes: a profile too large for one JPEG segment.
QByteArray padded(const QByteArray &profile, int padding)
{
    cmsHPROFILE h = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    const QByteArray zeros(padding, '\x5a');
    cmsWriteRawTag(h, cmsTagSignature(0x7a706164), zeros.constData(), cmsUInt32Number(zeros.size()));
    return saved(h);
}

QByteArray grey(const QImage &image) { return jpegOf(image.convertToFormat(QImage::Format_Grayscale8)); }

} // namespace

class TestColour : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void jpegShownInItsProfile_data();
    void jpegShownInItsProfile();
    void jpegShownAsStored_data();
    void jpegShownAsStored();
    void profileCutByTheFileEnd();
    void inksShownInTheirProfile_data();
    void inksShownInTheirProfile();
    void rowsComeConverted_data();
    void rowsComeConverted();
    void aWaitingDecoderKeepsNoHelper();
    void bitmapShownInItsColourSpace_data();
    void bitmapShownInItsColourSpace();
    void sampleProfileSwapsColoursBack();
    void iconEntryShownInItsProfile_data();
    void iconEntryShownInItsProfile();
    void matrixProfilesConvertByTables_data();
    void matrixProfilesConvertByTables();
    void qtReadersPicturesConvert_data();
    void qtReadersPicturesConvert();
    void displayProfileDecides_data();
    void displayProfileDecides();
    void screenProfileReadFromX_data();
    void screenProfileReadFromX();
    void fuzzFindsDecode_data();
    void fuzzFindsDecode();

private:
    int transformsBefore = 0;
};

void TestColour::init()
{
    decode::setDisplayProfile({});
    transformsBefore = decode::colour::transformsMade();
}

void TestColour::cleanup()
{
    decode::setDisplayProfile({});
    decode::setColourManaged(true);
}

void TestColour::jpegShownInItsProfile_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("grey");

    const QByteArray p3 = displayP3();
    const QByteArray photo = jpegOf(colourful(), false, false, 90);
    QList<QByteArray> reversed = iccSegments(p3, 3);
    std::reverse(reversed.begin(), reversed.end());
    const QByteArray large = padded(p3, 150000);
    // clang-format off
    QTest::newRow("Display P3, one chunk") << withProfile(photo, p3) << p3 << false;
    QTest::newRow("Display P3, three chunks") << withProfile(photo, p3, 3) << p3 << false;
    QTest::newRow("Display P3, chunks stored last first") << withSegments(photo, reversed) << p3 << false;
    QTest::newRow("profile of three full segments") << withProfile(photo, large) << large << false;
    QTest::newRow("Adobe RGB-like") << withProfile(photo, adobeRgbLike()) << adobeRgbLike() << false;
    QTest::newRow("Display P3 by a table") << withProfile(photo, displayP3ByTable()) << displayP3ByTable() << false;
    QTest::newRow("red and green swapped") << withProfile(photo, redGreenSwapped()) << redGreenSwapped() << false;
    QTest::newRow("Display P3 named sRGB") << withProfile(photo, displayP3("sRGB IEC61966-2.1"))
                                           << displayP3("sRGB IEC61966-2.1") << false;
    QTest::newRow("Display P3, progressive") << withProfile(jpegOf(colourful(), true, false, 90), p3) << p3 << false;
    QTest::newRow("Display P3, turned by EXIF") << withOrientation(withProfile(photo, p3), 6) << p3 << false;
    QTest::newRow("grey photo, grey gamma 2.2") << withProfile(grey(colourful()), grey22()) << grey22() << true;
    // clang-format on
}

// A picture with a profile shows what Little CMS makes of its stored pixels on the display,
// whatever the profile's chunks, the coding (progressive) or the turn.
void TestColour::jpegShownInItsProfile()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QByteArray, profile);
    QFETCH(bool, grey);
    QCOMPARE(decode::jpegIccProfile(jpeg), profile);
    const QImage asStored = stored(jpeg, "a.jpg");
    QVERIFY(!asStored.isNull());
    const QImage expected = lcmsShown(asStored, profile, grey ? Coding::Grey : Coding::Rgb);
    QVERIFY(!expected.isNull());
    QVERIFY2(largestDifference(expected, asStored) > 4, "the profile changes the colours");
    const QImage shown = decoded(jpeg, "a.jpg");
    QCOMPARE(shown.format(), QImage::Format_RGB32);
    const int difference = largestDifference(shown, expected);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
}

void TestColour::jpegShownAsStored_data()
{
    QTest::addColumn<QByteArray>("jpeg");

    const QByteArray p3 = displayP3();
    const QByteArray photo = jpegOf(colourful(), false, false, 90);
    const QList<QByteArray> three = iccSegments(p3, 3);
    const QByteArray half = p3.left(p3.size() / 2), rest = p3.mid(p3.size() / 2);
    QByteArray cutProfile = p3.left(p3.size() - 40);
    QByteArray noise = p3;
    for (qsizetype i = 128; i < noise.size(); i += 7)
        noise[i] = char(noise[i] ^ 0x5a);
    // clang-format off
    QTest::newRow("untagged") << photo;
    QTest::newRow("sRGB") << withProfile(photo, srgb());
    QTest::newRow("sRGB in four chunks") << withProfile(photo, srgb(), 4);
    QTest::newRow("Little CMS's sRGB") << withProfile(photo, saved(cmsCreate_sRGBProfile()));
    QTest::newRow("sRGB named Display P3") << withProfile(photo, srgb("Display P3"));
    QTest::newRow("grey photo, grey with sRGB's curve") << withProfile(grey(colourful()), [] {
        cmsToneCurve *curve = srgbCurve();
        cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
        return saved(h);
    }());
    QTest::newRow("RGB profile on a grey photo") << withProfile(grey(colourful()), p3);
    QTest::newRow("grey profile on a colour photo") << withProfile(photo, grey22());
    QTest::newRow("inks profile on a colour photo") << withProfile(photo, cmyk());
    QTest::newRow("chunk missing") << withSegments(photo, {three[0], three[2]});
    QTest::newRow("chunk twice") << withSegments(photo, {three[0], three[1], three[1], three[2]});
    QTest::newRow("counts disagree") << withSegments(photo, {iccSegment(1, 2, half), iccSegment(2, 3, rest)});
    QTest::newRow("count too small") << withSegments(photo, {iccSegment(1, 1, half), iccSegment(2, 1, rest)});
    QTest::newRow("sequence number 0") << withSegments(photo, {iccSegment(0, 2, half), iccSegment(1, 2, rest)});
    QTest::newRow("sequence number beyond the count") << withSegments(photo, {iccSegment(1, 2, half), iccSegment(3, 2, rest)});
    QTest::newRow("count 0") << withSegments(photo, {iccSegment(0, 0, p3)});
    QTest::newRow("chunk without data") << withSegments(photo, {iccSegment(1, 3, half), iccSegment(2, 3, {}), iccSegment(3, 3, rest)});
    QTest::newRow("chunk without its numbers") << withSegments(photo, {QByteArray("\xFF\xE2\0\x0E" "ICC_PROFILE\0", 16)});
    QTest::newRow("profile cut short") << withProfile(photo, cutProfile);
    QTest::newRow("profile of noise") << withProfile(photo, noise);
    // clang-format on
}

// No profile, one the display shows as it is (told by content, not by name), one that does
// not fit the picture, and a damaged one: the pixels as stored, and no transform made.
void TestColour::jpegShownAsStored()
{
    QFETCH(QByteArray, jpeg);
    const QImage asStored = stored(jpeg, "a.jpg");
    QVERIFY(!asStored.isNull());
    QImage shown;
    try {
        shown = decoded(jpeg, "a.jpg");
    } catch (const Failure &f) {
        QFAIL(qPrintable(f.description()));
    }
    QVERIFY(sameBytes(shown, asStored));
    QCOMPARE(decode::colour::transformsMade(), transformsBefore);
}

// A file that ends inside its profile's chunks has no profile, wherever it ends.
void TestColour::profileCutByTheFileEnd()
{
    const QByteArray whole = withProfile(jpegOf(colourful()), displayP3(), 2);
    QCOMPARE(decode::jpegIccProfile(whole), displayP3());
    const qsizetype first = whole.indexOf("ICC_PROFILE"), second = whole.lastIndexOf("ICC_PROFILE");
    for (const qsizetype cut : {first + 5, first + 13, second - 2, second + 200})
        QCOMPARE(decode::jpegIccProfile(whole.left(cut)), QByteArray());
}

void TestColour::inksShownInTheirProfile_data()
{
    QTest::addColumn<bool>("ycck");
    QTest::addColumn<bool>("adobe");
    QTest::addColumn<bool>("withProfile");
    // clang-format off
    QTest::newRow("YCCK, Adobe's inverted inks") << true << true << true;
    QTest::newRow("CMYK, Adobe's inverted inks") << false << true << true;
    QTest::newRow("CMYK without Adobe's segment") << false << false << true;
    QTest::newRow("YCCK without a profile") << true << true << false;
    // clang-format on
}

// A picture in inks with an inks profile shows its real colours (inverted inks as Adobe writes
// them read right: no ink is white, full black is black); without a profile it shows what Qt's
// reader makes of it, as before.
void TestColour::inksShownInTheirProfile()
{
    QFETCH(bool, ycck);
    QFETCH(bool, adobe);
    QFETCH(bool, withProfile);
    const QSize size(64, 16);
    const QByteArray profile = cmyk();
    QByteArray jpeg = inksJpeg(inkBands(size, adobe), size, ycck, adobe);
    if (withProfile)
        jpeg = iccprofiles::withProfile(jpeg, profile, 2);
    const QImage shown = decoded(jpeg, "a.jpg");
    QCOMPARE(shown.size(), size);
    if (!withProfile) {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(sameBytes(shown, QImageReader(&buffer, "jpeg").read()));
        return;
    }
    const QImage expected = lcmsShownInks(decodedInks(jpeg), size, profile, adobe);
    QVERIFY(!expected.isNull());
    QVERIFY2(largestDifference(shown, expected) <= 2, qPrintable(QString::number(largestDifference(shown, expected))));
    // The bands' middles: no ink, cyan, black, a mid grey.
    auto near = [](QColor c, int r, int g, int b) {
        return qAbs(c.red() - r) <= 12 && qAbs(c.green() - g) <= 12 && qAbs(c.blue() - b) <= 12;
    };
    QVERIFY2(near(shown.pixelColor(8, 8), 255, 255, 255), qPrintable(shown.pixelColor(8, 8).name()));
    QVERIFY2(near(shown.pixelColor(24, 8), 0, 255, 255), qPrintable(shown.pixelColor(24, 8).name()));
    QVERIFY2(near(shown.pixelColor(40, 8), 0, 0, 0), qPrintable(shown.pixelColor(40, 8).name()));
    QVERIFY2(near(shown.pixelColor(56, 8), 127, 127, 127), qPrintable(shown.pixelColor(56, 8).name()));
    QCOMPARE(qAlpha(shown.pixel(40, 8)), 255);
}

void TestColour::rowsComeConverted_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("fromFile");
    const QByteArray p3 = displayP3();
    // clang-format off
    QTest::newRow("from bytes") << withProfile(jpegOf(noisyPhoto(QSize(1600, 1200), 1), false, false, 85), p3, 2) << false;
    // Over 2 MB: read from the file a block at a time, its profile too.
    QTest::newRow("from the file") << withProfile(jpegOf(noisyPhoto(QSize(3000, 2000), 2), false, false, 100),
                                                  padded(p3, 100000)) << true;
    // clang-format on
}

// A large photo filled from the top in the display's colours: each row is converted before it
// is said to be in, so that what a window paints of it meanwhile is right.
void TestColour::rowsComeConverted()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, fromFile);
    QTemporaryDir dir;
    const QString path = dir.filePath("large.jpg");
    QVERIFY(writeFile(path, jpeg));
    QVERIFY(!fromFile || jpeg.size() > 2 * 1024 * 1024);
    const QImage expected = lcmsShown(stored(jpeg, "a.jpg"), displayP3(), Coding::Rgb);
    QVERIFY(!expected.isNull());

    QImage filling;
    QList<int> told;
    int worst = 0;
    decode::Filling fill;
    fill.begun = [&](const QImage &image) { filling = image; };
    fill.progressed = [&](int rows) {
        told << rows;
        // The last row said to be in, as shown now.
        const int y = rows - 1;
        const auto *got = reinterpret_cast<const QRgb *>(filling.constScanLine(y));
        const auto *want = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < filling.width(); x += 7)
            worst = qMax(worst, qMax(qAbs(qRed(got[x]) - qRed(want[x])), qMax(qAbs(qGreen(got[x]) - qGreen(want[x])),
                                                                              qAbs(qBlue(got[x]) - qBlue(want[x])))));
    };
    decode::Control control;
    control.filling = &fill;
    const Picture picture = decode::decodeFile(path, control);
    QVERIFY2(told.size() >= 2 && told.first() < expected.height(), "the rows come a block at a time");
    QVERIFY(std::is_sorted(told.begin(), told.end()));
    QCOMPARE(told.last(), expected.height());
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    QVERIFY(largestDifference(picture.image(), expected) <= 2);
}

void TestColour::bitmapShownInItsColourSpace_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QByteArray>("profile"); // empty: shown as stored

    const QImage picture = colourful();
    const QByteArray p3 = displayP3(), swapped = redGreenSwapped();
    const QByteArray p3Gamma = rgb(P3Primaries, cmsBuildGamma(nullptr, 2.2), "P3, gamma 2.2");
    auto embedded = [](const QByteArray &profile) {
        BitmapColour c;
        c.type = Embedded;
        c.profile = profile;
        return c;
    };
    auto calibrated = [](const std::array<double, 9> &endpoints, double gamma, int headerSize = 124) {
        BitmapColour c;
        c.type = CalibratedRgb;
        c.endpoints = endpoints;
        c.gammas = {gamma, gamma, gamma};
        c.headerSize = headerSize;
        return c;
    };
    BitmapColour palette = embedded(swapped);
    palette.palette = true;
    BitmapColour dib = embedded(p3);
    dib.bare = true;
    BitmapColour beyond = embedded(p3);
    beyond.profileSize = p3.size() + 1;
    BitmapColour overlapping = embedded(p3);
    overlapping.profileOffset = 60;
    BitmapColour linked;
    linked.type = Linked;
    BitmapColour srgbSpace, windowsSpace;
    windowsSpace.type = WindowsSpace;
    QByteArray damaged = p3;
    damaged.replace(36, 4, "xxxx"); // no "acsp" signature
    const QImage large = noisyPhoto(QSize(1100, 1000), 3);
    // clang-format off
    QTest::newRow("V5, embedded Display P3") << bitmap(picture, embedded(p3)) << "a.bmp" << picture << p3;
    QTest::newRow("V5, embedded swap, a palette's colours") << bitmap(blocks(), palette) << "a.bmp" << blocks() << swapped;
    QTest::newRow("bare DIB, embedded Display P3") << bitmap(picture, dib) << "a.dib" << picture << p3;
    QTest::newRow("V5, calibrated: chromaticities") << bitmap(picture, calibrated(chromaticities(P3Primaries), 2.2))
                                                    << "a.bmp" << picture << p3Gamma;
    QTest::newRow("V5, calibrated: XYZ at full strength") << bitmap(picture, calibrated(fullStrength(P3Primaries), 2.2))
                                                          << "a.bmp" << picture << p3Gamma;
    QTest::newRow("V4, calibrated") << bitmap(picture, calibrated(chromaticities(P3Primaries), 2.2, 108))
                                    << "a.bmp" << picture << p3Gamma;
    QTest::newRow("over 2 MB, embedded Display P3") << bitmap(large, embedded(p3)) << "large.bmp" << large << p3;
    QTest::newRow("V5, sRGB") << bitmap(picture, srgbSpace) << "a.bmp" << picture << QByteArray();
    QTest::newRow("V5, the system's colour space") << bitmap(picture, windowsSpace) << "a.bmp" << picture << QByteArray();
    QTest::newRow("V5, calibrated without gammas") << bitmap(picture, calibrated(chromaticities(P3Primaries), 0))
                                                   << "a.bmp" << picture << QByteArray();
    QTest::newRow("V5, calibrated without endpoints") << bitmap(picture, calibrated({}, 2.2)) << "a.bmp" << picture
                                                      << QByteArray();
    QTest::newRow("V5, embedded beyond the file's end") << bitmap(picture, beyond) << "a.bmp" << picture << QByteArray();
    QTest::newRow("V5, embedded inside the header") << bitmap(picture, overlapping) << "a.bmp" << picture << QByteArray();
    QTest::newRow("V5, embedded damaged") << bitmap(picture, embedded(damaged)) << "a.bmp" << picture << QByteArray();
    QTest::newRow("V5, linked") << bitmap(picture, linked) << "a.bmp" << picture << QByteArray();
    // clang-format on
}

// A bitmap in the colour space its header declares: an embedded profile, or calibrated RGB's
// primaries and gammas; sRGB, the system's space, a linked profile (never opened) and what
// does not read are shown as stored.
void TestColour::bitmapShownInItsColourSpace()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QImage, source);
    QFETCH(QByteArray, profile);
    QTemporaryDir dir;
    QByteArray file = bytes;
    if (QByteArray(QTest::currentDataTag()) == "V5, linked") {
        // The linked file holds a profile that would change the colours: it is never read.
        const QString linkedProfile = dir.filePath("swap.icc");
        QVERIFY(writeFile(linkedProfile, redGreenSwapped()));
        const QByteArray linkedName = QFile::encodeName(linkedProfile) + '\0';
        qToLittleEndian<quint32>(quint32(linkedName.size()), file.data() + 14 + 116);
        file += linkedName;
    }
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, file));
    QVERIFY(name != "large.bmp" || file.size() > 2 * 1024 * 1024);
    const Picture picture = decode::decodeFile(path);
    const QImage expected = profile.isEmpty() ? source : lcmsShown(source, profile, Coding::Rgb);
    QVERIFY(!expected.isNull());
    const int difference = largestDifference(picture.image(), expected);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
    if (profile.isEmpty())
        QCOMPARE(decode::colour::transformsMade(), transformsBefore);
}

// A bitmap from bmpsuite stores its red and green swapped and carries a profile that swaps them
// back: it shows the colours of its reference (within the rounding of the profile's own curves).
// A sample photo's pixels stored with red and green swapped, in a bitmap carrying a profile that
// swaps them back: shown as the sample's reference, and far from it without colour management.
void TestColour::sampleProfileSwapsColoursBack()
{
    const QString path = samples::path(QStringLiteral("bmp/good/bmpsuite-rgb24.bmp"));
    const QImage reference(samples::path(QStringLiteral("bmp/ref/bmpsuite-rgb24.png")));
    QVERIFY2(QFile::exists(path) && !reference.isNull(), qPrintable("missing sample: " + path));
    QImage swapped = decode::decodeFile(path).image().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < swapped.height(); ++y)
        for (int x = 0; x < swapped.width(); ++x) {
            const QRgb p = swapped.pixel(x, y);
            swapped.setPixel(x, y, qRgb(qGreen(p), qRed(p), qBlue(p)));
        }
    BitmapColour colour;
    colour.type = Embedded;
    colour.profile = redGreenSwapped();
    const QByteArray bytes = bitmap(swapped, colour);
    const int shown = largestDifference(decoded(bytes, "swapped.bmp"), reference);
    QVERIFY2(shown <= 10, qPrintable(QString::number(shown)));
    decode::setColourManaged(false);
    QVERIFY(largestDifference(decoded(bytes, "swapped.bmp"), reference) > 100);
}

void TestColour::iconEntryShownInItsProfile_data()
{
    QTest::addColumn<QByteArray>("icon");
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QByteArray>("profile"); // empty: shown as stored

    // Half transparent on the right: the alpha stays as stored.
    QImage picture = colourful().copy(0, 0, 48, 48).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 24; x < 48; ++x)
            picture.setPixel(x, y, (picture.pixel(x, y) & 0x00FFFFFF) | 0x80000000);
    const QByteArray chrm = pngChunk("cHRM", be32(31270) + be32(32900) + be32(68000) + be32(32000) + be32(26500) +
                                                 be32(69000) + be32(15000) + be32(6000));
    const QByteArray gama = pngChunk("gAMA", be32(45455)); // 1 / 2.2
    // clang-format off
    QTest::newRow("iCCP: red and green swapped") << iconOf(png(picture, {}, redGreenSwapped()), picture.size())
                                                 << picture << redGreenSwapped();
    QTest::newRow("gAMA and cHRM: P3, gamma 2.2") << iconOf(png(picture, gama + chrm), picture.size()) << picture
                                                  << rgb(P3Primaries, cmsBuildGamma(nullptr, 2.2), "P3, gamma 2.2");
    QTest::newRow("sRGB") << iconOf(png(picture, pngChunk("sRGB", QByteArray(1, '\0'))), picture.size()) << picture
                          << QByteArray();
    QTest::newRow("none") << iconOf(png(picture, {}), picture.size()) << picture << QByteArray();
    // clang-format on
}

// An icon's PNG entry in the colours its chunks say.
void TestColour::iconEntryShownInItsProfile()
{
    QFETCH(QByteArray, icon);
    QFETCH(QImage, source);
    QFETCH(QByteArray, profile);
    const QImage shown = decoded(icon, "a.ico");
    const QImage expected = profile.isEmpty() ? source : lcmsShown(source, profile, Coding::Rgb);
    QVERIFY(!expected.isNull());
    const int difference = largestDifference(shown, expected);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
    if (profile.isEmpty())
        QCOMPARE(decode::colour::transformsMade(), transformsBefore);
}

// A large picture's rows are converted beside its decoder by a helper. A decoder waiting for
// its file's next bytes (a slow share) keeps no helper waiting with it: the rows of a second
// picture read meanwhile come converted as they are written, not a helper's lag behind.
void TestColour::aWaitingDecoderKeepsNoHelper()
{
    using namespace decode::colour;
    const Conversion conversion = Conversion::of(displayP3(), Layout::Rgb32);
    QVERIFY(conversion);
    const int width = 1024, height = 1536;
    QImage first(width, height, QImage::Format_RGB32), second(width, height, QImage::Format_RGB32);
    const QRgb stored = qRgb(90, 140, 200);
    first.fill(stored);
    second.fill(stored);
    RowConversion waiting(conversion, first.bits(), first.bytesPerLine(), width, height);
    (void)waiting.written(256); // then its decoder waits for the file
    RowConversion reading(conversion, second.bits(), second.bytesPerLine(), width, height);
    QTRY_COMPARE(reading.written(height), height);
    QVERIFY(second.pixel(width / 2, height - 1) != stored);
    QVERIFY(waiting.complete(256) >= 256);
}

void TestColour::matrixProfilesConvertByTables_data()
{
    using decode::colour::Layout;
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("byTables");
    // clang-format off
    QTest::newRow("Display P3") << QByteArray() << displayP3() << Layout::Rgb32 << true;
    QTest::newRow("Adobe RGB-like, with alpha") << QByteArray() << adobeRgbLike() << Layout::Argb32 << true;
    QTest::newRow("grey gamma 2.2") << QByteArray() << grey22() << Layout::Grey32 << true;
    QTest::newRow("Display P3 on the swap display") << redGreenSwapped() << displayP3() << Layout::Rgb32 << true;
    QTest::newRow("sRGB on a Display P3 display") << displayP3() << srgb() << Layout::Rgb32 << true;
    QTest::newRow("Adobe RGB-like on a Display P3 display") << displayP3() << adobeRgbLike() << Layout::Rgb32 << true;
    QTest::newRow("grey gamma 2.2 on a Display P3 display") << displayP3() << grey22() << Layout::Grey32 << true;
    QTest::newRow("Display P3 by a table") << QByteArray() << displayP3ByTable() << Layout::Rgb32 << false;
    QTest::newRow("inks") << QByteArray() << cmyk() << Layout::CmykInverted << false;
    // clang-format on
}

// Profiles of primaries and curves, the common ones, are converted from the program's own
// tables, fast enough to keep up with the decoder (see bench/); the others by Little CMS. The
// tables give what Little CMS gives, within a level, for every colour there is (every grey for
// a grey picture); an alpha is kept as it was.
void TestColour::matrixProfilesConvertByTables()
{
    using decode::colour::Layout;
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, profile);
    QFETCH(Layout, layout);
    QFETCH(bool, byTables);
    decode::setDisplayProfile(display);
    const decode::colour::Conversion conversion = decode::colour::Conversion::of(profile, layout);
    QVERIFY(conversion);
    QCOMPARE(conversion.byTables(), byTables);
    if (!byTables)
        return;

    const bool grey = layout == Layout::Grey32;
    const int count = grey ? 256 : 1 << 24;
    std::vector<quint32> stored(static_cast<size_t>(count)), theirs(static_cast<size_t>(count)), ours;
    std::vector<quint8> greys(grey ? size_t(count) : 0);
    for (int i = 0; i < count; ++i) {
        // Each colour with an alpha of its own, which must come through untouched.
        const quint32 alpha = layout == Layout::Argb32 ? quint32((i * 7) & 0xFF) : 0xFFu;
        stored[size_t(i)] = alpha << 24 | (grey ? quint32(i) * 0x010101u : quint32(i));
        if (grey)
            greys[size_t(i)] = quint8(i);
    }
    ours = stored;
    conversion.apply(reinterpret_cast<uchar *>(ours.data()), qsizetype(count) * 4, count, 1);

    cmsHPROFILE source = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE target = display.isEmpty()
                             ? cmsCreate_sRGBProfile()
                             : cmsOpenProfileFromMem(display.constData(), cmsUInt32Number(display.size()));
    const bool argb = layout == Layout::Argb32;
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, grey ? TYPE_GRAY_8 : TYPE_BGRA_8, target, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | (argb ? cmsFLAGS_COPY_ALPHA : 0));
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    QVERIFY(transform);
    if (grey)
        cmsDoTransform(transform, greys.data(), theirs.data(), cmsUInt32Number(count));
    else
        cmsDoTransform(transform, stored.data(), theirs.data(), cmsUInt32Number(count));
    cmsDeleteTransform(transform);

    int worst = 0, worstAt = 0;
    QStringList alphaChanged; // the first few colours whose alpha the conversion changed
    qsizetype alphaChanges = 0;
    for (int i = 0; i < count; ++i) {
        const quint32 a = ours[size_t(i)], b = theirs[size_t(i)];
        if (qAlpha(a) != qAlpha(stored[size_t(i)]) && ++alphaChanges <= 5)
            alphaChanged << QString::number(stored[size_t(i)], 16);
        const int d = std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    QVERIFY2(alphaChanges == 0, qPrintable(QStringLiteral("alpha changed in %1 colours, first %2")
                                               .arg(alphaChanges)
                                               .arg(alphaChanged.join(QStringLiteral(", ")))));
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("colour %1 differs by %2 levels")
                                        .arg(quint32(stored[size_t(worstAt)]) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                        .arg(worst)));
}

void TestColour::qtReadersPicturesConvert_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("grey");

    QImage translucent = colourful().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0x00FFFFFF) | quint32((x * 255 / 95) << 24));
    const QByteArray p3 = displayP3();
    // clang-format off
    QTest::newRow("RGB32") << colourful() << p3 << false;
    QTest::newRow("ARGB32") << translucent << p3 << false;
    QTest::newRow("ARGB32, premultiplied") << colourful().convertToFormat(QImage::Format_ARGB32_Premultiplied) << p3 << false;
    QTest::newRow("RGB888") << colourful().convertToFormat(QImage::Format_RGB888) << p3 << false;
    QTest::newRow("palette") << blocks().convertToFormat(QImage::Format_Indexed8) << redGreenSwapped() << false;
    QTest::newRow("grey levels") << colourful().convertToFormat(QImage::Format_Grayscale8) << grey22() << true;
    QTest::newRow("large, shared with a helper") << noisyPhoto(QSize(1500, 1000), 4) << adobeRgbLike() << false;
    // clang-format on
}

// Whatever format Qt's reader gives, the picture comes in the display's colours, its alpha kept.
void TestColour::qtReadersPicturesConvert()
{
    QFETCH(QImage, image);
    QFETCH(QByteArray, profile);
    QFETCH(bool, grey);
    const QImage expected = lcmsShown(image, profile, grey ? Coding::Grey : Coding::Rgb);
    const QImage shown = decode::colour::converted(image, profile);
    const int difference = largestDifference(shown, expected);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
    QVERIFY(largestDifference(shown, image) > 4);
}

void TestColour::displayProfileDecides_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("profile"); // the picture's; empty: untagged
    QTest::addColumn<bool>("kept");          // the display's profile is taken, else sRGB stands
    QTest::addColumn<bool>("asStored");

    const QByteArray p3 = displayP3(), swapped = redGreenSwapped();
    // clang-format off
    QTest::newRow("swap display, Display P3 picture") << swapped << p3 << true << false;
    QTest::newRow("swap display, sRGB picture") << swapped << srgb() << true << false;
    QTest::newRow("swap display, untagged picture") << swapped << QByteArray() << true << true;
    QTest::newRow("Display P3 display, Display P3 picture") << p3 << p3 << true << true;
    QTest::newRow("Display P3 display, sRGB picture") << p3 << srgb() << true << false;
    QTest::newRow("display of noise, sRGB picture") << QByteArray(600, 'x') << srgb() << false << true;
    QTest::newRow("grey display, sRGB picture") << grey22() << srgb() << false << true;
    QTest::newRow("inks display, sRGB picture") << cmyk() << srgb() << false << true;
    // clang-format on
}

// The display's profile is what pictures are converted to: a new one changes what a picture
// with a profile shows. Untagged pictures and those in the display's own colours stay as stored;
// a profile a picture cannot be converted to counts as sRGB.
void TestColour::displayProfileDecides()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, profile);
    QFETCH(bool, kept);
    QFETCH(bool, asStored);
    const QByteArray photo = jpegOf(colourful(), false, false, 90);
    const QByteArray jpeg = profile.isEmpty() ? photo : withProfile(photo, profile);
    const QImage onSrgb = decoded(jpeg, "a.jpg");
    decode::setDisplayProfile(display);
    QCOMPARE(decode::displayProfile(), kept ? display : QByteArray());
    const QImage shown = decoded(jpeg, "a.jpg");
    if (asStored) {
        QVERIFY(sameBytes(shown, stored(jpeg, "a.jpg")));
        return;
    }
    const QImage expected = lcmsShown(stored(jpeg, "a.jpg"), profile, Coding::Rgb, display);
    const int difference = largestDifference(shown, expected);
    QVERIFY2(difference <= 2, qPrintable(QString::number(difference)));
    QVERIFY(largestDifference(shown, onSrgb) > 8);
}

void TestColour::screenProfileReadFromX_data()
{
    QTest::addColumn<QByteArray>("property"); // set on the root window; empty: none
    QTest::addColumn<bool>("cardinal");       // its type: CARDINAL, else STRING
    QTest::addColumn<QByteArray>("profile");  // what is read

    const QByteArray p3 = displayP3();
    const QByteArray large = padded(p3, 1536 * 1024); // read in pieces
    // clang-format off
    QTest::newRow("Display P3") << p3 << true << p3;
    QTest::newRow("a profile of 1.5 MB") << large << true << large;
    QTest::newRow("none set") << QByteArray() << true << QByteArray();
    QTest::newRow("not CARDINAL") << p3 << false << QByteArray();
    // clang-format on
}

// The screen's profile as a colour manager sets it on an X server: _ICC_PROFILE on screen 0's
// root window. Where Qt talks to no X server (offscreen) there is none.
void TestColour::screenProfileReadFromX()
{
    QFETCH(QByteArray, property);
    QFETCH(bool, cardinal);
    QFETCH(QByteArray, profile);
    // The offscreen platform: no screen profile, so sRGB.
    QCOMPARE(platform::screenColourProfile(), QByteArray());
    decode::setDisplayProfile(displayP3());
    decode::useScreenColourProfile();
    QCOMPARE(decode::displayProfile(), QByteArray());
#ifndef ZORVAN_TEST_XCB
    QSKIP("built without xcb");
#else
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        QSKIP("no X server to set a profile on (Xvfb is not installed)");
    // An X server of the test's own: the profile of the user's screen is left alone.
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"});
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    if (!number.contains('\n'))
        QSKIP("Xvfb did not start");
    const QByteArray display = ':' + number.trimmed();
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    QVERIFY(!xcb_connection_has_error(connection));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (!property.isEmpty()) {
        static const char name[] = "_ICC_PROFILE";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        QVERIFY(atom);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom->atom,
                            cardinal ? XCB_ATOM_CARDINAL : XCB_ATOM_STRING, 8, quint32(property.size()),
                            property.constData());
        std::free(atom);
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // the server has it
    const QByteArray read = platform::x11ScreenColourProfile(display);
    xcb_disconnect(connection);
    server.terminate();
    server.waitForFinished(5000);
    QCOMPARE(read.size(), profile.size());
    QVERIFY(read == profile);
#endif
}

void TestColour::fuzzFindsDecode_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(ZORVAN_TEST_FIXTURES "/fuzz/colour"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    if (dir.entryList(QDir::Files).isEmpty())
        QSKIP("no files kept from fuzzing");
}

// What the fuzzer found, fed again every way it feeds its inputs: the bytes after the first as a
// picture file of each format, as a picture's profile for each layout and as the display's
// profile. Each decode gives a picture or says why not; a conversion leaves RGB32's fourth byte.
void TestColour::fuzzFindsDecode()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll().mid(1);
    for (const char *name : {"a.bmp", "a.dib", "a.ico", "a.gif", "a.jpg"}) {
        try {
            QVERIFY(!decode::decodeBytes(bytes, QLatin1String(name)).isNull());
        } catch (const Failure &f) {
            QVERIFY(!f.description().isEmpty());
        }
    }
    for (int layout = 0; layout < 5; ++layout) {
        QImage image = colourful();
        decode::colour::Conversion::of(bytes, decode::colour::Layout(layout))
            .apply(image.bits(), image.bytesPerLine(), image.width(), image.height());
        QCOMPARE(qAlpha(image.pixel(5, 5)), 255);
    }
    decode::setDisplayProfile(bytes);
    const QImage shown = decode::colour::converted(colourful(), displayP3());
    QCOMPARE(shown.size(), colourful().size());
}

int runColourTests(int argc, char **argv)
{
    TestColour tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_colour.moc"
