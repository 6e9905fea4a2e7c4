#include "decode.h"

#include "Animation.h"
#include "bitmap16.h"
#include "colour.h"
#include "common/Failure.h"
#include "exif.h"
#include "formats.h"
#include "icon.h"
#include "jpeg.h"
#include "metafile/Metafile.h"
#include "platform/nativepath.h"
#include "platform/paths.h"
#include "profiles.h"
#include "texts.h"

#include <cerrno>
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QMutex>

namespace decode {

namespace {

void ensureAllocationLimit()
{
    // Qt refuses pictures over 256 MB by default; our own size check is the real limit.
    static const bool done = [] {
        QImageReader::setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 64);
        return true;
    }();
    Q_UNUSED(done);
}

bool isStopped(const Control &control) { return control.stop && control.stop->load(std::memory_order_relaxed); }

void throwIfStopped(const Control &control)
{
    if (isStopped(control))
        throw Failure(texts::stopped(), Failure::Code::Stopped);
}

// A read-only view of another device that reads nothing once the decode is asked to stop: Qt's
// readers read as they decode, so they give up at their next read.
class StoppableDevice : public QIODevice {
public:
    StoppableDevice(QIODevice *from, const std::atomic<bool> *flag) : source(from), stop(flag)
    {
        source->seek(0);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return source->size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && source->seek(pos); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (stop && stop->load(std::memory_order_relaxed))
            return -1;
        return source->read(data, maxSize);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice *source;
    const std::atomic<bool> *stop;
};

const char *readerFormat(Format format)
{
    switch (format) {
    case Format::Bmp: return "bmp";
    case Format::Dib: return "dib"; // Qt's "dib" is a bitmap without its file header
    case Format::Ico: return "ico";
    case Format::Gif: return "gif";
    case Format::Jpeg: return "jpeg";
    case Format::Unknown: break;
    }
    return "";
}

// Qt's reader for format, and that one only, over device; a 16-bit bitmap is read by our own
// (see bitmap16.h). Its failures are told as damage: the size and the format were checked before.
QImage readWithQt(QIODevice &device, Format format, const Control &control)
{
    ensureAllocationLimit();
    if (control.work)
        ++control.work->decoderRuns;
    StoppableDevice guarded(&device, control.stop);
    if (format == Format::Bmp || format == Format::Dib) {
        if (std::optional<QImage> image = readBitmap16(guarded, format == Format::Bmp ? 14 : 0)) {
            throwIfStopped(control); // a stopped read leaves the rest of the rows black
            return std::move(*image);
        }
        guarded.seek(0);
    }
    QImageReader reader(&guarded, readerFormat(format));
    reader.setDecideFormatFromContent(false);
    // A JPEG's orientation is applied from our own reading of its EXIF block.
    reader.setAutoTransform(false);
    QImage image;
    if (format == Format::Bmp || format == Format::Dib) {
        // Qt's bitmap reader leaves the rows a cut file lacks as it found the memory. Given a
        // picture of the size and format it would make, it fills that one: made here and cleared,
        // those rows are black (clear, with an alpha) every time.
        const QSize size = reader.size();
        const QImage::Format pixels = reader.imageFormat();
        if (size.isValid() && pixels != QImage::Format_Invalid) {
            image = QImage(size, pixels);
            image.fill(0);
        }
    }
    const bool read = reader.read(&image);
    throwIfStopped(control); // a stopped reader may hand back part of a picture
    if (!read || image.isNull())
        throw Failure(texts::damaged());
    return image;
}

QImage readWithQt(const QByteArray &bytes, Format format, const Control &control)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readWithQt(buffer, format, control);
}

// The declared size checked, then offered to whoever steers the decode, before any pixels.
// Only a JPEG may fill from the top: the other formats are said to come whole.
void admit(Format format, const QByteArray &head, qint64 fileBytes, const Control &control)
{
    const QSize size = checkedSize(format, head, fileBytes);
    throwIfStopped(control);
    if (size.isValid() && control.admit)
        control.admit(size);
    if (format != Format::Jpeg && control.wholeOnly && size.isValid() &&
        qint64(size.width()) * size.height() >= TopFirstMinRestPixels)
        control.wholeOnly();
}

// A GIF of several frames shows them all, its first one as the animation composes it, so that
// it looks the same when it comes round again. One whose frames we cannot compose stays still.
Picture animatedOrStill(const QImage &still, const QByteArray &bytes)
{
    std::shared_ptr<const Animation> animation = Animation::fromGif(bytes);
    if (!animation)
        return Picture::fromImage(still);
    AnimationCursor cursor(animation);
    if (cursor.next() != AnimationCursor::Step::Frame)
        return Picture::fromImage(still);
    return Picture::fromImage(cursor.canvas()).withAnimation(std::move(animation));
}

Picture decodeJpeg(const QByteArray &bytes, const Control &control)
{
    // Photos take the fast path straight into a reused buffer, converted to the display's colours
    // as they come; what it cannot take (inks without a profile, damage it cannot get past) goes
    // on to Qt's reader and is converted whole. A turned photo's top is not its first rows, so it
    // is not shown early.
    const int orientation = exifOrientation(bytes);
    const QByteArray profile = colourManaged() ? jpegIccProfile(bytes) : QByteArray();
    Control fast = control;
    if (orientation != 1) {
        fast.first = nullptr;
        fast.filling = nullptr;
    }
    std::optional<QImage> image = decodeJpegFast(bytes, fast, profile);
    if (!image)
        image = colour::converted(readWithQt(bytes, Format::Jpeg, control), profile);
    return Picture::fromImage(oriented(std::move(*image), orientation));
}

// A bitmap from Qt's reader in the colours its header declares.
QImage bitmapInColour(const QImage &image, QIODevice &device, Format format)
{
    if (!colourManaged())
        return image;
    return colour::converted(image, bitmapIccProfile(device, format == Format::Bmp ? 14 : 0));
}

QImage bitmapInColour(const QImage &image, const QByteArray &bytes, Format format)
{
    if (!colourManaged())
        return image;
    return colour::converted(image, bitmapIccProfile(bytes, format == Format::Bmp ? 14 : 0));
}

Picture decodeRaster(const QByteArray &bytes, const QString &name, const Control &control)
{
    const Format format = rasterFormatOf(bytes, name);
    if (format == Format::Unknown)
        throw Failure(texts::unknownContent());
    if (format == Format::Jpeg && jpegLayout(bytes, MaxJpegScans).scans > MaxJpegScans)
        throw Failure(texts::tooManyScans(MaxJpegScans));
    admit(format, bytes, bytes.size(), control);
    if (format == Format::Jpeg)
        return decodeJpeg(bytes, control);
    if (format == Format::Ico) {
        // The chosen entry alone reaches the reader.
        const std::optional<IconEntry> entry = chosenIconEntry(bytes);
        if (!entry)
            throw Failure(texts::damaged());
        // A PNG entry's profile (iCCP, or sRGB, or gAMA and cHRM) comes as Qt's PNG reader read it.
        const QImage image = readWithQt(singleEntryIcon(bytes, *entry), format, control);
        if (!colourManaged() || !image.colorSpace().isValid())
            return Picture::fromImage(image);
        return Picture::fromImage(colour::converted(image, image.colorSpace().iccProfile()));
    }
    if (format == Format::Gif)
        return animatedOrStill(readWithQt(bytes, format, control), bytes);
    return Picture::fromImage(bitmapInColour(readWithQt(bytes, format, control), bytes, format));
}

bool hasMetafileName(const QString &name)
{
    const QString suffix = paths::lastFourUpper(name);
    return suffix == QLatin1String(".WMF") || suffix == QLatin1String(".EMF");
}

// Reads exactly n bytes from where the file stands; fewer means it was cut meanwhile. A read
// nobody waits for any more gives up between pieces.
void readExactly(QFile &file, char *into, qint64 n, const Control &control)
{
    constexpr qint64 Piece = 4 * 1024 * 1024;
    qint64 done = 0;
    while (done < n) {
        throwIfStopped(control);
        const qint64 got = file.read(into + done, qMin(n - done, Piece));
        if (got < 0)
            throw Failure(texts::cannotRead(file.errorString()));
        if (got == 0)
            throw Failure(texts::changedWhileRead(), Failure::Code::ChangedWhileRead);
        done += got;
    }
}

// A large photo taken in one pass (see JpegLayout::onePass) is decoded as it is read, never held
// whole: its top rows come after its first blocks are read, and a copy of the file never adds
// to the picture's memory. head holds its first segments, where its size and orientation are
// (EXIF and colour profiles fit in them).
constexpr qint64 JpegHeadBytes = 256 * 1024;

Picture decodeJpegFile(QFile &file, const QByteArray &head, qint64 size, const Control &control)
{
    admit(Format::Jpeg, head, size, control);
    const int orientation = exifOrientation(head);
    // The profile is read from the file itself: its chunks may reach beyond the head.
    const QByteArray profile = colourManaged() ? jpegIccProfile(file) : QByteArray();
    Control fast = control;
    if (orientation != 1) {
        fast.first = nullptr;
        fast.filling = nullptr;
    }
    file.seek(0);
    std::optional<QImage> image = decodeJpegFast(file, fast, profile);
    if (!image)
        image = colour::converted(readWithQt(file, Format::Jpeg, control), profile);
    return Picture::fromImage(oriented(std::move(*image), orientation));
}

// Files up to this size are read into a buffer the thread keeps, its memory already touched.
constexpr qint64 KeptBufferBytes = 2LL * 1024 * 1024;
// Enough of a file's start to tell its format and a bitmap's size.
constexpr qint64 HeadBytes = 4096;

Picture decodeOpenFile(QFile &file, qint64 size, const QString &path, const Control &control)
{
    if (!hasMetafileName(path) && size > KeptBufferBytes) {
        // A bitmap is as large as its pixels: Qt's reader reads it from the file as it decodes,
        // rather than from a copy of the whole file.
        QByteArray head(qsizetype(qMin(size, HeadBytes)), Qt::Uninitialized);
        readExactly(file, head.data(), head.size(), control);
        const Format format = rasterFormatOf(head, path);
        if ((format == Format::Bmp || format == Format::Dib) && !metafile::looksLikeMetafile(head)) {
            admit(format, head, size, control);
            const QImage image = readWithQt(file, format, control);
            return Picture::fromImage(bitmapInColour(image, file, format));
        }
        if (format == Format::Jpeg) {
            // Another scan after the first would make the decoder keep a frame of
            // coefficients: such files are counted whole before it runs.
            file.seek(0);
            QByteArray start(qsizetype(qMin(size, JpegHeadBytes)), Qt::Uninitialized);
            readExactly(file, start.data(), start.size(), control);
            if (jpegLayout(start, 0).onePass())
                return decodeJpegFile(file, start, size, control);
        }
        file.seek(0);
    } else if (!hasMetafileName(path)) {
        thread_local QByteArray kept;
        kept.resize(qsizetype(size));
        readExactly(file, kept.data(), size, control);
        if (!metafile::looksLikeMetafile(kept))
            return decodeRaster(kept, path, control);
        file.seek(0);
    }
    // Metafiles keep parts of their bytes, so they get a copy of their own.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    readExactly(file, bytes.data(), size, control);
    return decodeBytes(bytes, path, control);
}

bool sameVersion(const platform::FileStatus &a, const platform::FileStatus &b)
{
    return a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs && a.inode == b.inode &&
           a.device == b.device;
}

QMutex hookMutex;
std::function<void(const QString &)> openedHook;

void runOpenedHook(const QString &path)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = openedHook;
    }
    if (hook)
        hook(path);
}

} // namespace

void setOpenedHook(std::function<void(const QString &path)> hook)
{
    QMutexLocker lock(&hookMutex);
    openedHook = std::move(hook);
}

bool comesWholeOnly(const QString &path, qint64 bytes) { return hasMetafileName(path) && bytes >= LongMetafileBytes; }

Picture decodeBytes(const QByteArray &bytes, const QString &name, const Control &control)
{
    Picture picture;
    asFailure([&] {
        if (hasMetafileName(name) || metafile::looksLikeMetafile(bytes)) {
            if (control.wholeOnly && bytes.size() >= LongMetafileBytes)
                control.wholeOnly();
            picture = Picture::fromVector(metafile::load(bytes, control.stop));
        } else {
            picture = decodeRaster(bytes, name, control);
        }
    });
    return picture;
}

Picture decodeFile(const QString &path, const Control &control)
{
    // Only regular files: opening a pipe or a device named like a picture would wait for ever
    // or read without end.
    const platform::FileStatus status = platform::statPath(path);
    if (status.exists && !status.isFile)
        throw Failure(texts::notAFile(platform::displayPath(path)));
    QFile file;
    if (!platform::openForReading(file, path))
        throw Failure(texts::cannotOpen(texts::openError(errno)));
    const platform::FileStatus opened = platform::statOpenFile(file);
    if (!opened.isFile)
        throw Failure(texts::notAFile(platform::displayPath(path)));
    if (opened.size > MaxFileBytes)
        throw Failure(texts::fileTooLarge(opened.size));
    runOpenedHook(path);
    Picture picture;
    asFailure([&] { picture = decodeOpenFile(file, opened.size, path, control); });
    // Cut, grown or rewritten while it was read: what was read may mix old and new bytes, and
    // is not what the file holds now.
    if (!sameVersion(platform::statOpenFile(file), opened))
        throw Failure(texts::changedWhileRead(), Failure::Code::ChangedWhileRead);
    return picture;
}

Picture decodeFile(const QString &path, const FirstRows *first)
{
    Control control;
    control.first = first;
    return decodeFile(path, control);
}

} // namespace decode
