// The files the benchmarks run on, made once into a data folder (kept between runs).

#include "data.h"

#include "common.h"
#include "GifWriter.h"
#include "IccProfiles.h"
#include "PixelWmf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace bench {

namespace {

QString at(const QString &folder, const QString &name) { return QDir(folder).filePath(name); }

// An empty file does not count, so a zero-length leftover is remade by the makers that check this.
bool exists(const QString &path) { return QFileInfo(path).isFile() && QFileInfo(path).size() > 0; }

// The picture is written to path.part and renamed only when complete, so exists() never accepts a
// half-written JPEG. Any failure exits with 2.
void jpeg(const QString &path, int w, int h, uint32_t seed, Markers markers = {}, bool progressive = false)
{
    if (exists(path))
        return;
    if (!writeJpeg(photoLike(w, h, seed, markers), path + QStringLiteral(".part"), 90, progressive) ||
        !QFile::rename(path + QStringLiteral(".part"), path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

void touchEmpty(const QString &path)
{
    // Opening for writing creates the file or truncates it to zero bytes; it is closed when file
    // leaves scope.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

// A missing source folder is skipped silently, and targets already present are kept, so reruns
// copy nothing new.
void copyFolderFiles(const QString &from, const QString &to, const QString &prefix)
{
    if (!QFileInfo(from).isDir())
        return;
    const QStringList names = QDir(from).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString target = at(to, prefix + name);
        if (!QFileInfo::exists(target))
            QFile::copy(at(from, name), target);
    }
}

// An 800 x 600 animation of 50 frames at 25 fps: a photo panning by, 2 px a frame, each frame
// whole, in the colours of a 6 x 6 x 6 cube.
void animation(const QString &path)
{
    if (exists(path))
        return;
    // The source photo is 2 * frames px wider than a frame, because frame f starts at column 2f:
    // frame 49 reads columns 98..897 of 900.
    constexpr int frames = 50, w = 800, h = 600;
    const QImage photo = photoLike(w + 2 * frames, h, 700).convertToFormat(QImage::Format_RGB32);
    gifwriter::Gif gif;
    gif.screen = QSize(w, h);
    for (int i = 0; i < 216; ++i)
        gif.globalTable << qRgb((i / 36) * 51, ((i / 6) % 6) * 51, (i % 6) * 51);
    // Rounds to the nearest of six levels. For example, 200 gives (1000 + 127) / 255 = 4, which is
    // 204 in the cube; writeGif truncates instead.
    auto level = [](int c) { return (c * 5 + 127) / 255; };
    for (int f = 0; f < frames; ++f) {
        gifwriter::Frame frame;
        frame.rect = QRect(0, 0, w, h);
        // Four hundredths of a second per frame is the 25 frames a second.
        frame.delayCs = 4;
        // One palette index per pixel, row-major, each frame covering the whole screen.
        frame.indices.resize(qsizetype(w) * h);
        for (int y = 0; y < h; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(photo.constScanLine(y)) + 2 * f;
            for (int x = 0; x < w; ++x)
                frame.indices[qsizetype(y) * w + x] =
                    char(level(qRed(line[x])) * 36 + level(qGreen(line[x])) * 6 + level(qBlue(line[x])));
        }
        gif.frames << frame;
    }
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(gifwriter::write(gif)) <= 0 || !file.rename(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

} // namespace

QString ellipsesWmf(const QString &data) { return at(data, QStringLiteral("metafile/ellipses.wmf")); }

// Paths are only computed, not checked, so the same list both names the files makeData writes and
// finds them for the benchmarks.
QStringList decodeFiles(const QString &data, bool large)
{
    QStringList out;
    const QString folder = at(data, large ? QStringLiteral("large") : QStringLiteral("small"));
    for (int i = 0; i < DecodeFileCount; ++i)
        out << at(folder, QStringLiteral("%1_%2.jpg").arg(large ? "large" : "small").arg(i));
    return out;
}

QStringList progressivePhotos(const QString &data)
{
    QStringList out;
    for (int i = 0; i < DecodeFileCount; ++i)
        out << at(data, QStringLiteral("progressive/progressive_%1.jpg").arg(i));
    return out;
}

QStringList stepPhotos(const QString &data)
{
    QStringList out;
    for (int k = 0; k < StepPhotoCount; ++k)
        out << at(data, QStringLiteral("step-large/step%1.jpg").arg(k));
    return out;
}

QStringList colourKinds()
{
    // The order is relied on: makeColourData pairs the first three kinds with its profile list by
    // index, and untagged comes last.
    return {QStringLiteral("p3"), QStringLiteral("adobe"), QStringLiteral("srgb"), QStringLiteral("untagged")};
}

QStringList colourPhotos(const QString &data, const QString &kind)
{
    QStringList out;
    for (int i = 0; i < ColourPhotoCount; ++i)
        out << at(data, QStringLiteral("colour/%1_%2.jpg").arg(kind).arg(i));
    return out;
}

void makeColourData(const QString &data)
{
    ensureFolder(at(data, QStringLiteral("colour")));
    // Indexed in step with colourKinds; the empty fourth entry is never read, since the loop stops
    // at k < 3.
    const QList<QByteArray> profiles = {iccprofiles::displayP3(), iccprofiles::adobeRgbLike(), iccprofiles::srgb(),
                                        QByteArray()};
    for (int i = 0; i < ColourPhotoCount; ++i) {
        // The untagged JPEG is made first, and each tagged file is its bytes passed through
        // withProfile, so all four kinds of photo i come from one encode.
        const QString untagged = colourPhotos(data, QStringLiteral("untagged")).at(i);
        jpeg(untagged, 6000, 4000, 800 + i);
        QFile source(untagged);
        if (!source.open(QIODevice::ReadOnly))
            std::exit(2);
        const QByteArray bytes = source.readAll();
        for (int k = 0; k < 3; ++k) {
            const QString path = colourPhotos(data, colourKinds().at(k)).at(i);
            if (exists(path))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(iccprofiles::withProfile(bytes, profiles.at(k))) <= 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                std::exit(2);
            }
        }
    }
}

// Each maker skips output that already exists, so a rerun on a kept folder only fills gaps.
void makeData(const QString &data, const QString &testdata)
{
    ensureFolder(data);
    // Decode and step: several different photos of each size.
    ensureFolder(at(data, QStringLiteral("small")));
    ensureFolder(at(data, QStringLiteral("large")));
    // Each set draws its seeds from its own range (100s small, 200s large, 300s progressive), so
    // the sets are different pictures.
    for (int i = 0; i < DecodeFileCount; ++i) {
        jpeg(decodeFiles(data, false).at(i), 800, 600, 100 + i);
        jpeg(decodeFiles(data, true).at(i), 6000, 4000, 200 + i);
    }

    // Stepping to photos that show nothing before they are whole.
    ensureFolder(at(data, QStringLiteral("progressive")));
    for (int i = 0; i < DecodeFileCount; ++i)
        jpeg(progressivePhotos(data).at(i), 6000, 4000, 300 + i, {}, true);

    // Start-up and memory: one marked picture alone in its folder.
    ensureFolder(at(data, QStringLiteral("start-small")));
    ensureFolder(at(data, QStringLiteral("start-large")));
    jpeg(at(data, QStringLiteral("start-small/small.jpg")), 800, 600, 7, Markers{32, 192});
    jpeg(at(data, QStringLiteral("start-large/large.jpg")), 6000, 4000, 8, Markers{32, 192});

    // Stepping from outside: marked photos that tell each other apart on screen, photo k by
    // stripes (k + 1) tenths of their period wide.
    ensureFolder(at(data, QStringLiteral("step-large")));
    // For example, k = 2 gives stripes 96 px wide at x = 96, 416, 736 and so on.
    for (int k = 0; k < StepPhotoCount; ++k)
        jpeg(stepPhotos(data).at(k), 6000, 4000, 20 + k, Markers{32 * (k + 1), 320});

    // Large pictures: one 100-megapixel photo alone in its folder.
    ensureFolder(at(data, QStringLiteral("huge")));
    jpeg(at(data, QStringLiteral("huge/huge.jpg")), 12240, 8160, 9);

    // Listing: 20,000 names (most of them pictures by their suffix, in mixed case) and a folder
    // of two; each holds one real picture for the start.
    const QString big = at(data, QStringLiteral("list20k"));
    const QString two = at(data, QStringLiteral("list2"));
    ensureFolder(big);
    ensureFolder(two);
    // Refilled only when the folder holds fewer than ListFileCount files. i starts at 1, so with
    // aaa_first.jpg there are ListFileCount in all. For i = 1 the name is Photo_07919.JPG: prefix
    // by i % 3, a five-digit number, suffix by i % 10.
    if (QDir(big).entryList(QDir::Files).size() < ListFileCount) {
        static const char *const suffixes[] = {"jpg", "JPG", "bmp", "Gif", "ico", "wmf", "EMF", "txt", "jpg", "png"};
        for (int i = 1; i < ListFileCount; ++i) {
            const QString name = QStringLiteral("%1_%2.%3")
                                     .arg(i % 3 == 0 ? "img" : (i % 3 == 1 ? "Photo" : "scan"))
                                     .arg((i * 7919) % 100000, 5, 10, QLatin1Char('0'))
                                     .arg(suffixes[i % 10]);
            touchEmpty(at(big, name));
        }
    }
    // The folder's one real picture; every other name in it is an empty file.
    jpeg(at(big, QStringLiteral("aaa_first.jpg")), 800, 600, 9);
    const QString huge = at(data, QStringLiteral("list200k"));
    ensureFolder(huge);
    if (QDir(huge).entryList(QDir::Files).size() < HugeListFileCount) {
        // Names are six-digit zero-padded, such as n000001.jpg, so they sort in numeric order by
        // name.
        for (int i = 1; i < HugeListFileCount; ++i)
            touchEmpty(at(huge, QStringLiteral("n%1.jpg").arg(i, 6, 10, QLatin1Char('0'))));
    }
    jpeg(at(huge, QStringLiteral("aaa_first.jpg")), 800, 600, 9);
    jpeg(at(two, QStringLiteral("aaa_first.jpg")), 800, 600, 9);
    jpeg(at(two, QStringLiteral("second.jpg")), 800, 600, 10);

    // Colour: photos with and without profiles.
    makeColourData(data);

    // Soak: a mixed folder.
    const QString soak = at(data, QStringLiteral("soak"));
    ensureFolder(soak);
    // The odd 97 x 211 size gives rows whose byte length is not a multiple of four; the GIFs below
    // use only the first four sizes.
    const QSize sizes[] = {{640, 480}, {1024, 768}, {1600, 1200}, {320, 240}, {97, 211}, {1200, 900}};
    for (int i = 0; i < 6; ++i) {
        const QString bmp = at(soak, QStringLiteral("b%1.bmp").arg(i));
        if (!exists(bmp))
            photoLike(sizes[i].width(), sizes[i].height(), 300 + i).save(bmp, "BMP");
        jpeg(at(soak, QStringLiteral("j%1.jpg").arg(i)), sizes[i].width(), sizes[i].height(), 400 + i);
    }
    for (int i = 0; i < 4; ++i) {
        const int side = 16 << i; // 16 .. 128
        const QString ico = at(soak, QStringLiteral("i%1.ico").arg(i));
        if (!exists(ico))
            photoLike(side, side, 500 + i).save(ico, "ICO");
        const QString gif = at(soak, QStringLiteral("g%1.gif").arg(i));
        if (!exists(gif))
            writeGif(photoLike(sizes[i].width(), sizes[i].height(), 600 + i), gif);
    }
    // Damaged files: a truncated JPEG, a BMP of noise, an empty GIF, a cut-off icon.
    if (!exists(at(soak, QStringLiteral("zbad_cut.jpg")))) {
        QFile whole(at(soak, QStringLiteral("j2.jpg")));
        whole.open(QIODevice::ReadOnly);
        const QByteArray bytes = whole.readAll();
        QFile cut(at(soak, QStringLiteral("zbad_cut.jpg")));
        cut.open(QIODevice::WriteOnly);
        cut.write(bytes.left(bytes.size() / 3));
    }
    if (!exists(at(soak, QStringLiteral("zbad_noise.bmp")))) {
        QFile f(at(soak, QStringLiteral("zbad_noise.bmp")));
        f.open(QIODevice::WriteOnly);
        QByteArray junk(5000, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131 + 7) ^ (i >> 3));
        f.write(junk);
    }
    // Runs every time, truncating the file back to zero bytes even when it already exists.
    touchEmpty(at(soak, QStringLiteral("zbad_empty.gif")));

    // The first 30 bytes of i3.ico, the 128 x 128 icon made above.
    if (!exists(at(soak, QStringLiteral("zbad_cut.ico")))) {
        QFile whole(at(soak, QStringLiteral("i3.ico")));
        whole.open(QIODevice::ReadOnly);
        const QByteArray bytes = whole.readAll();
        QFile cut(at(soak, QStringLiteral("zbad_cut.ico")));
        cut.open(QIODevice::WriteOnly);
        cut.write(bytes.left(30));
    }
    // An empty testdata skips this; metafiles from both folders get the m_ prefix, and an existing
    // name is not overwritten.
    if (!testdata.isEmpty()) {
        copyFolderFiles(at(testdata, QStringLiteral("wmf/good")), soak, QStringLiteral("m_"));
        copyFolderFiles(at(testdata, QStringLiteral("emf/good")), soak, QStringLiteral("m_"));
    }

    // Animation: one GIF alone in its folder.
    ensureFolder(at(data, QStringLiteral("anim")));
    animation(at(data, QStringLiteral("anim/anim.gif")));

    // Metafile: 100,000 ellipses.
    ensureFolder(at(data, QStringLiteral("metafile")));
    // A 1000 x 800 metafile with a blue brush; like the JPEGs, a write failure exits with 2.
    if (!exists(ellipsesWmf(data))) {
        QFile wmf(ellipsesWmf(data));
        if (!wmf.open(QIODevice::WriteOnly) ||
            wmf.write(PixelWmf(QSize(1000, 800)).brush(qRgb(0, 0, 255)).strewn(100000).file()) <= 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(ellipsesWmf(data)));
            std::exit(2);
        }
    }
}

} // namespace bench
