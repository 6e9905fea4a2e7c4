#include "colour.h"

#include "platform/process.h"
#include "profiles.h"

#include <QHash>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <lcms2.h>
#include <lcms2_plugin.h> // its 3 x 3 matrices
#include <memory>
#include <vector>

namespace decode {

namespace colour {

namespace {

// The conversion between two profiles of primaries and tone curves (an RGB or grey picture to an
// RGB display), worked out by the program from tables Little CMS fills: what each level of each
// source channel adds to the display's three linear channels, summed, then the display's curves
// turned round. It computes what Little CMS's own 8-bit path for such profiles computes, three to
// four times as fast (bench/README.md), which a photo of 24 megapixels needs to be converted in
// the time its decode takes; it is only used where it agrees with Little CMS (see agrees).
struct MatrixTables {
    using Lanes = qint32 __attribute__((vector_size(16)));
    // Linear light: 1.0 is LinearOne in the sums' last step, four times that in the tables.
    static constexpr int LinearOne = 16384;

    // [source channel: red, green, blue][level]: the display's linear red, green, blue.
    alignas(16) Lanes adds[3][256];
    // [display channel][linear level]: the 8-bit level coded.
    uchar coded[3][LinearOne + 1];

    // Pixels of Format_RGB32 or ARGB32 (read as 32-bit numbers, 0xAARRGGBB) in place; the
    // fourth byte stays.
    void apply(uchar *pixels, qsizetype stride, int width, int rows) const
    {
        const Lanes zero = {0, 0, 0, 0}, one = {LinearOne, LinearOne, LinearOne, LinearOne}, half = {2, 2, 2, 2};
        for (int y = 0; y < rows; ++y) {
            auto *line = reinterpret_cast<quint32 *>(pixels + qsizetype(y) * stride);
            for (int x = 0; x < width; ++x) {
                const quint32 pixel = line[x];
                Lanes sum = adds[0][(pixel >> 16) & 0xFF] + adds[1][(pixel >> 8) & 0xFF] + adds[2][pixel & 0xFF];
                sum = (sum + half) >> 2;
                sum = sum < zero ? zero : sum;
                sum = sum > one ? one : sum;
                line[x] = (pixel & 0xFF000000u) | quint32(coded[0][sum[0]]) << 16 | quint32(coded[1][sum[1]]) << 8 |
                          coded[2][sum[2]];
            }
        }
    }
};

} // namespace

struct Conversion::Transform {
    Transform(cmsHTRANSFORM made, std::unique_ptr<const MatrixTables> tables) : handle(made), matrix(std::move(tables))
    {}
    ~Transform() { cmsDeleteTransform(handle); }
    Transform(const Transform &) = delete;
    Transform &operator=(const Transform &) = delete;
    cmsHTRANSFORM handle;
    std::unique_ptr<const MatrixTables> matrix; // used instead of handle where made
};

namespace {

std::atomic<int> made{0};

// An open profile, closed at the end of its scope.
struct Profile {
    explicit Profile(cmsHPROFILE opened) : handle(opened) {}
    ~Profile()
    {
        if (handle)
            cmsCloseProfile(handle);
    }
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;
    cmsHPROFILE handle;
};

cmsHPROFILE openProfile(const QByteArray &icc)
{
    if (icc.isEmpty() || icc.size() > MaxProfileBytes)
        return nullptr;
    return cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
}

// A profile that describes the colours of a device or a space (not a link between two, an
// abstract effect or a list of named colours).
bool describesColours(cmsHPROFILE profile)
{
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    return kind == cmsSigInputClass || kind == cmsSigDisplayClass || kind == cmsSigOutputClass ||
           kind == cmsSigColorSpaceClass;
}

// The display's profile opened, sRGB for none.
cmsHPROFILE openDisplay(const QByteArray &icc) { return icc.isEmpty() ? cmsCreate_sRGBProfile() : openProfile(icc); }

// Pixel formats of Little CMS for the layouts, in the byte order of Qt's 32-bit formats.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number Qt32 = TYPE_BGRA_8;
constexpr cmsUInt32Number Grey32 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
constexpr int AlphaByte = 3;
#else
constexpr cmsUInt32Number Qt32 = TYPE_ARGB_8;
constexpr cmsUInt32Number Grey32 = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3) | DOSWAP_SH(1);
constexpr int AlphaByte = 0;
#endif

cmsUInt32Number inputFormat(Layout layout)
{
    switch (layout) {
    case Layout::Rgb32:
    case Layout::Argb32: return Qt32;
    case Layout::Grey32: return Grey32;
    case Layout::Cmyk: return TYPE_CMYK_8;
    case Layout::CmykInverted: return TYPE_CMYK_8_REV;
    }
    return Qt32;
}

cmsColorSpaceSignature spaceOf(Layout layout)
{
    switch (layout) {
    case Layout::Rgb32:
    case Layout::Argb32: return cmsSigRgbData;
    case Layout::Grey32: return cmsSigGrayData;
    case Layout::Cmyk:
    case Layout::CmykInverted: return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

// True when the profile gives its colours through tables (A2B, B2A): Little CMS then uses those
// rather than its primaries and curves.
bool hasTables(cmsHPROFILE profile)
{
    for (cmsTagSignature tag :
         {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag,
          cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigBToD0Tag, cmsSigBToD1Tag, cmsSigBToD2Tag})
        if (cmsIsTag(profile, tag))
            return true;
    return false;
}

const cmsCIEXYZ *xyzTag(cmsHPROFILE profile, cmsTagSignature tag)
{
    return static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tag));
}

cmsToneCurve *curveTag(cmsHPROFILE profile, cmsTagSignature tag)
{
    return static_cast<cmsToneCurve *>(cmsReadTag(profile, tag));
}

// Within what two profiles count as one: rounding in the profiles' 16-bit numbers, far below what
// moves an 8-bit level.
bool sameXyz(const cmsCIEXYZ *a, const cmsCIEXYZ *b)
{
    return a && b && std::abs(a->X - b->X) < 1e-3 && std::abs(a->Y - b->Y) < 1e-3 && std::abs(a->Z - b->Z) < 1e-3;
}

bool sameCurve(const cmsToneCurve *a, const cmsToneCurve *b)
{
    if (!a || !b)
        return false;
    for (int i = 0; i <= 64; ++i) {
        const float x = float(i) / 64;
        if (std::abs(cmsEvalToneCurveFloat(a, x) - cmsEvalToneCurveFloat(b, x)) > 0.4f / 255)
            return false;
    }
    return true;
}

// True when the source's colours are the display's, told from the profiles' contents (their
// primaries and tone curves, whatever their names say): the conversion would change nothing.
bool sameColours(cmsHPROFILE source, cmsHPROFILE display)
{
    if (hasTables(source) || hasTables(display) || !cmsIsMatrixShaper(display))
        return false;
    const cmsCIEXYZ *red = xyzTag(display, cmsSigRedColorantTag);
    const cmsCIEXYZ *green = xyzTag(display, cmsSigGreenColorantTag);
    const cmsCIEXYZ *blue = xyzTag(display, cmsSigBlueColorantTag);
    const cmsToneCurve *curves[3] = {curveTag(display, cmsSigRedTRCTag), curveTag(display, cmsSigGreenTRCTag),
                                     curveTag(display, cmsSigBlueTRCTag)};
    if (cmsGetColorSpace(source) == cmsSigGrayData) {
        // A grey level stays that grey where the display's primaries add up to the white and
        // each of its curves is the grey's.
        const cmsToneCurve *grey = curveTag(source, cmsSigGrayTRCTag);
        if (!red || !green || !blue)
            return false;
        const cmsCIEXYZ white = {red->X + green->X + blue->X, red->Y + green->Y + blue->Y, red->Z + green->Z + blue->Z};
        return sameXyz(&white, cmsD50_XYZ()) && sameCurve(grey, curves[0]) && sameCurve(grey, curves[1]) &&
               sameCurve(grey, curves[2]);
    }
    if (cmsGetColorSpace(source) != cmsSigRgbData || !cmsIsMatrixShaper(source))
        return false;
    return sameXyz(xyzTag(source, cmsSigRedColorantTag), red) &&
           sameXyz(xyzTag(source, cmsSigGreenColorantTag), green) &&
           sameXyz(xyzTag(source, cmsSigBlueColorantTag), blue) &&
           sameCurve(curveTag(source, cmsSigRedTRCTag), curves[0]) &&
           sameCurve(curveTag(source, cmsSigGreenTRCTag), curves[1]) &&
           sameCurve(curveTag(source, cmsSigBlueTRCTag), curves[2]);
}

// The columns of a matrix-and-curves RGB profile's matrix (its primaries' XYZ, adapted to the
// D50 of the connection space); false where one is missing.
bool primariesOf(cmsHPROFILE profile, cmsMAT3 &m)
{
    const cmsCIEXYZ *columns[3] = {xyzTag(profile, cmsSigRedColorantTag), xyzTag(profile, cmsSigGreenColorantTag),
                                   xyzTag(profile, cmsSigBlueColorantTag)};
    for (int c = 0; c < 3; ++c) {
        if (!columns[c])
            return false;
        m.v[0].n[c] = columns[c]->X;
        m.v[1].n[c] = columns[c]->Y;
        m.v[2].n[c] = columns[c]->Z;
    }
    return true;
}

// The tables for a source and a display of primaries and curves alone (grey for a Grey32
// source); null for any other pair.
std::unique_ptr<MatrixTables> matrixTables(cmsHPROFILE source, cmsHPROFILE display, Layout layout)
{
    if (layout == Layout::Cmyk || layout == Layout::CmykInverted || hasTables(source) || hasTables(display) ||
        !cmsIsMatrixShaper(source) || !cmsIsMatrixShaper(display))
        return nullptr;
    cmsMAT3 toDisplay, fromDisplay;
    if (!primariesOf(display, fromDisplay) || !_cmsMAT3inverse(&fromDisplay, &toDisplay))
        return nullptr;
    // What level 1.0 of each source channel is in the display's linear channels.
    std::array<cmsVEC3, 3> unit;
    std::array<const cmsToneCurve *, 3> curves{};
    if (layout == Layout::Grey32) {
        // A grey level is that much of the white (D50 in the connection space), read from the
        // blue byte: the others add nothing.
        const cmsCIEXYZ *white = cmsD50_XYZ();
        cmsVEC3 xyz;
        _cmsVEC3init(&xyz, white->X, white->Y, white->Z);
        _cmsMAT3eval(&unit[2], &toDisplay, &xyz);
        _cmsVEC3init(&unit[0], 0, 0, 0);
        _cmsVEC3init(&unit[1], 0, 0, 0);
        curves = {nullptr, nullptr, curveTag(source, cmsSigGrayTRCTag)};
        if (!curves[2])
            return nullptr;
    } else {
        cmsMAT3 fromSource;
        if (!primariesOf(source, fromSource))
            return nullptr;
        for (int c = 0; c < 3; ++c) {
            cmsVEC3 column;
            _cmsVEC3init(&column, fromSource.v[0].n[c], fromSource.v[1].n[c], fromSource.v[2].n[c]);
            _cmsMAT3eval(&unit[size_t(c)], &toDisplay, &column);
        }
        curves = {curveTag(source, cmsSigRedTRCTag), curveTag(source, cmsSigGreenTRCTag),
                  curveTag(source, cmsSigBlueTRCTag)};
        if (!curves[0] || !curves[1] || !curves[2])
            return nullptr;
    }
    auto tables = std::make_unique<MatrixTables>();
    constexpr double Scale = 4.0 * MatrixTables::LinearOne;
    for (int c = 0; c < 3; ++c) {
        for (int level = 0; level < 256; ++level) {
            const double linear = curves[size_t(c)] ? cmsEvalToneCurveFloat(curves[size_t(c)], float(level) / 255) : 0;
            for (int o = 0; o < 3; ++o)
                tables->adds[c][level][o] =
                    qint32(std::lround(std::clamp(unit[size_t(c)].n[o] * linear * Scale, -4e8, 4e8)));
            tables->adds[c][level][3] = 0;
        }
    }
    const cmsTagSignature displayCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int o = 0; o < 3; ++o) {
        const cmsToneCurve *curve = curveTag(display, displayCurves[o]);
        cmsToneCurve *coding = curve ? cmsReverseToneCurve(curve) : nullptr;
        if (!coding)
            return nullptr;
        for (int i = 0; i <= MatrixTables::LinearOne; ++i) {
            const float value = cmsEvalToneCurveFloat(coding, float(i) / MatrixTables::LinearOne);
            tables->coded[o][i] = uchar(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
        }
        cmsFreeToneCurve(coding);
    }
    return tables;
}

// True when the tables give what Little CMS's transform gives, within a level, for every grey,
// every level of each channel alone and a grid of 17 levels a channel.
bool agrees(const MatrixTables &tables, cmsHTRANSFORM transform, Layout layout)
{
    std::vector<quint32> pixels;
    auto add = [&](int r, int g, int b) {
        pixels.push_back(0xFF000000u | quint32(r) << 16 | quint32(g) << 8 | quint32(b));
    };
    for (int v = 0; v < 256; ++v) {
        add(v, v, v);
        if (layout != Layout::Grey32) {
            add(v, 0, 0);
            add(0, v, 0);
            add(0, 0, v);
        }
    }
    if (layout != Layout::Grey32)
        for (int r = 0; r <= 16; ++r)
            for (int g = 0; g <= 16; ++g)
                for (int b = 0; b <= 16; ++b)
                    add(qMin(16 * r, 255), qMin(16 * g, 255), qMin(16 * b, 255));
    std::vector<quint32> ours = pixels, theirs(pixels.size());
    const int n = int(pixels.size());
    tables.apply(reinterpret_cast<uchar *>(ours.data()), qsizetype(n) * 4, n, 1);
    cmsDoTransform(transform, pixels.data(), theirs.data(), cmsUInt32Number(n));
    for (int i = 0; i < n; ++i)
        for (int shift : {0, 8, 16})
            if (qAbs(int((ours[size_t(i)] >> shift) & 0xFF) - int((theirs[size_t(i)] >> shift) & 0xFF)) > 1)
                return false;
    return true;
}

// The transform from icc to the display's profile for the layout; null where there is none to
// make (see Conversion).
std::shared_ptr<const Conversion::Transform> makeTransform(const QByteArray &icc, Layout layout,
                                                           const QByteArray &displayIcc)
{
    const Profile source(openProfile(icc));
    if (!source.handle || !describesColours(source.handle) || cmsGetColorSpace(source.handle) != spaceOf(layout))
        return nullptr;
    const Profile display(openDisplay(displayIcc));
    if (!display.handle || sameColours(source.handle, display.handle))
        return nullptr;
    // The alpha of an ARGB picture is copied; elsewhere the fourth byte stays as it was (the
    // pixels are converted in place).
    const cmsUInt32Number flags =
        cmsFLAGS_BLACKPOINTCOMPENSATION | (layout == Layout::Argb32 ? cmsFLAGS_COPY_ALPHA : 0);
    cmsHTRANSFORM transform = cmsCreateTransform(source.handle, inputFormat(layout), display.handle, Qt32,
                                                 INTENT_RELATIVE_COLORIMETRIC, flags);
    if (!transform)
        return nullptr;
    ++made;
    std::unique_ptr<MatrixTables> tables = matrixTables(source.handle, display.handle, layout);
    if (tables && !agrees(*tables, transform, layout))
        tables.reset();
    return std::make_shared<const Conversion::Transform>(transform, std::move(tables));
}

// The display's profile and the conversions made for it, one table for each layout, known by
// the source profile's bytes (an entry without a transform notes that none is to be made).
constexpr int Layouts = 5;
constexpr int MaxKept = 32;
constexpr qint64 MaxKeptBytes = 32 * 1024 * 1024;

struct Conversions {
    QMutex mutex;
    QByteArray display;
    quint64 generation = 0;
    std::array<QHash<QByteArray, std::shared_ptr<const Conversion::Transform>>, Layouts> kept;
    int keptCount = 0;
    qint64 keptBytes = 0;

    void clearLocked()
    {
        for (auto &table : kept)
            table.clear();
        keptCount = 0;
        keptBytes = 0;
    }
};

Conversions &conversions()
{
    static Conversions all;
    return all;
}

} // namespace

Conversion Conversion::of(const QByteArray &icc, Layout layout)
{
    if (icc.isEmpty() || icc.size() > MaxProfileBytes)
        return {};
    Conversions &all = conversions();
    auto &table = all.kept[size_t(layout)];
    QByteArray display;
    quint64 generation = 0;
    {
        QMutexLocker lock(&all.mutex);
        const auto found = table.constFind(icc);
        if (found != table.constEnd())
            return found.value() ? Conversion(found.value(), layout) : Conversion();
        display = all.display;
        generation = all.generation;
    }
    // Made outside the lock: another thread's decode does not wait for it.
    std::shared_ptr<const Transform> transform = makeTransform(icc, layout, display);
    {
        QMutexLocker lock(&all.mutex);
        if (all.generation == generation && !table.contains(icc)) {
            if (all.keptCount >= MaxKept || all.keptBytes + icc.size() > MaxKeptBytes)
                all.clearLocked();
            table.insert(icc, transform);
            ++all.keptCount;
            all.keptBytes += icc.size();
        }
    }
    return transform ? Conversion(std::move(transform), layout) : Conversion();
}

void Conversion::apply(uchar *pixels, qsizetype stride, int width, int rows) const
{
    if (!transform || width <= 0 || rows <= 0)
        return;
    if (transform->matrix) {
        transform->matrix->apply(pixels, stride, width, rows);
        return;
    }
    cmsDoTransformLineStride(transform->handle, pixels, pixels, cmsUInt32Number(width), cmsUInt32Number(rows),
                             cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
    if (layout == Layout::Cmyk || layout == Layout::CmykInverted) {
        // The fourth byte held K: it is Format_RGB32's unused byte now, which must be 0xFF.
        for (int y = 0; y < rows; ++y) {
            uchar *line = pixels + qsizetype(y) * stride + AlphaByte;
            for (int x = 0; x < width; ++x)
                line[qsizetype(x) * 4] = 0xFF;
        }
    }
}

namespace {

// Every row of image, a large one shared with a helper.
void convertAll(const Conversion &conversion, QImage &image)
{
    RowConversion rows(conversion, image.bits(), image.bytesPerLine(), image.width(), image.height());
    rows.written(image.height());
    rows.complete(image.height());
}

} // namespace

QImage converted(QImage image, const QByteArray &icc)
{
    if (icc.isEmpty() || image.isNull())
        return image;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        // The palette alone: its entries are ARGB32 pixels.
        const Conversion conversion = Conversion::of(icc, Layout::Argb32);
        if (!conversion)
            return image;
        QList<QRgb> table = image.colorTable();
        conversion.apply(reinterpret_cast<uchar *>(table.data()), table.size() * 4, int(table.size()), 1);
        image.setColorTable(table);
        return image;
    }
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16: {
        const Conversion conversion = Conversion::of(icc, Layout::Grey32);
        if (!conversion)
            return image;
        image = image.convertToFormat(QImage::Format_RGB32);
        convertAll(conversion, image);
        return image;
    }
    default: break;
    }
    const bool alpha = image.hasAlphaChannel();
    const Conversion conversion = Conversion::of(icc, alpha ? Layout::Argb32 : Layout::Rgb32);
    if (!conversion)
        return image;
    image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    convertAll(conversion, image);
    return image;
}

bool Conversion::byTables() const { return transform && transform->matrix; }

int transformsMade() { return made.load(); }

// ---- RowConversion

namespace {

// Pictures of at least this many pixels are converted on a helper beside the decoder.
constexpr qint64 HelperPixels = 1024 * 1024;

// How long a helper waits for the next rows before it leaves.
constexpr int HelperPatienceMs = 5;

// The helpers: every processor but the decoder's own.
QThreadPool &helpers()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

} // namespace

struct RowConversion::Shared {
    Conversion conversion;
    uchar *pixels = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    bool helped = false; // a helper converts beside the decoder
    int blockRows = 16;  // rows converted at a time
    int lagRows = 0;     // rows written and not converted that the decoder leaves to the helper

    QMutex mutex;
    QWaitCondition changed;
    int writtenRows = 0;
    int taken = 0;                              // rows given to a converter, from the top
    int done = 0;                               // top rows converted
    int inHand = 0;                             // blocks being converted
    bool helperAsked = false;                   // a helper is queued or at work
    bool finished = false;                      // no more rows come
    std::vector<std::pair<int, int>> doneAhead; // blocks converted below a block still in hand

    // Under the lock: the next block to convert, or an empty one.
    std::pair<int, int> takeLocked(int below)
    {
        const int end = std::min({below, writtenRows, taken + blockRows});
        if (end <= taken)
            return {taken, taken};
        const std::pair<int, int> block{taken, end};
        taken = end;
        ++inHand;
        return block;
    }

    void convert(std::pair<int, int> block)
    {
        conversion.apply(pixels + qsizetype(block.first) * stride, stride, width, block.second - block.first);
    }

    void finishLocked(std::pair<int, int> block)
    {
        --inHand;
        doneAhead.push_back(block);
        for (bool moved = true; moved;) {
            moved = false;
            for (auto it = doneAhead.begin(); it != doneAhead.end(); ++it) {
                if (it->first == done) {
                    done = it->second;
                    doneAhead.erase(it);
                    moved = true;
                    break;
                }
            }
        }
        changed.wakeAll();
    }

    // Converts one block on this thread; false when there is none to take.
    bool convertOneLocked(QMutexLocker<QMutex> &lock, int below)
    {
        const std::pair<int, int> block = takeLocked(below);
        if (block.first == block.second)
            return false;
        lock.unlock();
        convert(block);
        lock.relock();
        finishLocked(block);
        return true;
    }

    // The helper's work: blocks as they are written. It waits a moment for more between them,
    // never longer (a decoder may be waiting for its file's next bytes, on a slow share): then
    // the pool's thread is free for other pictures, and a helper is asked again when rows come.
    void help()
    {
        QMutexLocker lock(&mutex);
        for (;;) {
            while (convertOneLocked(lock, height)) {}
            if (finished || !changed.wait(&mutex, HelperPatienceMs) || finished)
                break;
        }
        helperAsked = false;
        changed.wakeAll();
    }
};

RowConversion::RowConversion(const Conversion &conversion, uchar *pixels, qsizetype stride, int width, int height)
    : shared(std::make_shared<Shared>())
{
    Shared &s = *shared;
    s.conversion = conversion;
    s.pixels = pixels;
    s.stride = stride;
    s.width = qMax(width, 1);
    s.height = height;
    s.helped = conversion && qint64(width) * height >= HelperPixels && QThread::idealThreadCount() > 1;
    s.blockRows = qMax(16, int(256 * 1024 / s.width));
    s.lagRows = s.helped ? qMax(64, int(HelperPixels / s.width)) : 0;
}

RowConversion::~RowConversion()
{
    Shared &s = *shared;
    QMutexLocker lock(&s.mutex);
    // Rows not taken are left as they are (a decode given up); blocks in hand are waited for.
    s.writtenRows = s.taken;
    s.finished = true;
    s.changed.wakeAll();
    while (s.inHand > 0)
        s.changed.wait(&s.mutex);
}

int RowConversion::written(int rows)
{
    Shared &s = *shared;
    if (!s.conversion)
        return rows;
    QMutexLocker lock(&s.mutex);
    s.writtenRows = qBound(s.writtenRows, rows, s.height);
    if (s.helped && !s.helperAsked && s.writtenRows > s.taken) {
        s.helperAsked = true;
        std::shared_ptr<Shared> keep = shared;
        helpers().start([keep] {
            platform::giveWayToWindowThread();
            keep->help();
        });
    }
    s.changed.wakeAll();
    // The decoder's own share: what the helper asked for leaves behind (all of it without one).
    const int lag = s.helperAsked ? s.lagRows : 0;
    while (s.writtenRows - s.done > lag && s.convertOneLocked(lock, s.height)) {}
    return s.done;
}

int RowConversion::complete(int rows)
{
    Shared &s = *shared;
    if (!s.conversion)
        return rows;
    QMutexLocker lock(&s.mutex);
    rows = qMin(rows, s.writtenRows);
    while (s.done < rows) {
        if (!s.convertOneLocked(lock, rows))
            s.changed.wait(&s.mutex);
    }
    return s.done;
}

} // namespace colour

void setDisplayProfile(const QByteArray &icc)
{
    // Kept only when pictures can be converted to it.
    QByteArray usable;
    if (!icc.isEmpty()) {
        const colour::Profile display(colour::openProfile(icc));
        if (display.handle && colour::describesColours(display.handle) &&
            cmsGetColorSpace(display.handle) == cmsSigRgbData &&
            cmsIsIntentSupported(display.handle, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT))
            usable = icc;
    }
    colour::Conversions &all = colour::conversions();
    QMutexLocker lock(&all.mutex);
    if (usable == all.display)
        return;
    all.display = usable;
    ++all.generation;
    all.clearLocked();
}

namespace {
std::atomic<bool> managed{true};
} // namespace

void setColourManaged(bool on) { managed.store(on); }

bool colourManaged() { return managed.load(); }

QByteArray displayProfile()
{
    colour::Conversions &all = colour::conversions();
    QMutexLocker lock(&all.mutex);
    return all.display;
}

} // namespace decode
