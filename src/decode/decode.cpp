#include "decode.h"

#include "common/Failure.h"
#include "common/paths.h"
#include "jpeg.h"
#include "metafile/Metafile.h"
#include "platform/nativepath.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <QTransform>

#include <cstring>

namespace decode {

namespace {

Failure unreadable(const QString &detail) { return Failure(QStringLiteral("无法读取图片: %1").arg(detail)); }

void ensureAllocationLimit()
{
    // Qt refuses pictures over 256 MB by default; our own size check below is the real limit.
    static const bool done = [] {
        QImageReader::setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 64);
        return true;
    }();
    Q_UNUSED(done);
}

// The sizes of the bitmap headers a DIB may start with (OS/2 1.x and 2.x, Windows 3 to 5).
bool startsLikeDibHeader(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return false;
    const quint32 headerSize = qFromLittleEndian<quint32>(bytes.constData());
    return headerSize == 12 || headerSize == 16 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
           headerSize == 64 || headerSize == 108 || headerSize == 124;
}

// The reader's format when the content alone cannot tell it; empty when it can.
QByteArray formatFor(const QByteArray &bytes, const QString &name)
{
    const QString suffix = paths::lastFourUpper(name);
    if (suffix == QLatin1String(".DIB") && !bytes.startsWith("BM") && startsLikeDibHeader(bytes))
        return QByteArray("dib"); // the clipboard layout: no file header, nothing to recognise it by
    return QByteArray();
}

// The EXIF orientation (1 to 8) of a JPEG; 1 when it has none. Some cameras store the tag as a
// LONG or a signed type rather than a SHORT; any integer type is taken.
int exifOrientation(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 1;
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return 1;
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // image data or end: no EXIF before it
            return 1;
        const int length = (data[at + 2] << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return 1;
        const uchar *segment = data + at + 4;
        const int segmentSize = length - 2;
        if (marker == 0xE1 && segmentSize >= 14 && memcmp(segment, "Exif\0\0", 6) == 0) {
            const uchar *tiff = segment + 6;
            const qsizetype tiffSize = segmentSize - 6;
            const bool little = tiff[0] == 'I' && tiff[1] == 'I';
            if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
                return 1;
            auto u16 = [&](qsizetype o) {
                return little ? qFromLittleEndian<quint16>(tiff + o) : qFromBigEndian<quint16>(tiff + o);
            };
            auto u32 = [&](qsizetype o) {
                return little ? qFromLittleEndian<quint32>(tiff + o) : qFromBigEndian<quint32>(tiff + o);
            };
            if (u16(2) != 42)
                return 1;
            const qsizetype ifd = u32(4);
            if (ifd < 8 || ifd + 2 > tiffSize)
                return 1;
            const int entries = u16(ifd);
            for (int i = 0; i < entries; ++i) {
                const qsizetype entry = ifd + 2 + 12 * qsizetype(i);
                if (entry + 12 > tiffSize)
                    return 1;
                if (u16(entry) != 0x0112)
                    continue;
                int value = 0;
                switch (u16(entry + 2)) {
                case 1:
                case 6: value = tiff[entry + 8]; break; // BYTE, SBYTE
                case 3:
                case 8: value = u16(entry + 8); break; // SHORT, SSHORT
                case 4:
                case 9: value = int(u32(entry + 8)); break; // LONG, SLONG
                default: return 1;
                }
                return value >= 1 && value <= 8 ? value : 1;
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

// Turns a picture as stored into the picture as taken, for EXIF orientations 2 to 8.
QImage oriented(QImage image, int orientation)
{
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// Reads every entry of an icon and keeps the largest.
QImage largestEntry(QImageReader &reader)
{
    QImage best;
    qint64 bestArea = -1;
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage entry;
        if (!reader.read(&entry))
            continue;
        const qint64 area = qint64(entry.width()) * entry.height();
        if (area > bestArea || (area == bestArea && entry.depth() > best.depth())) {
            best = entry;
            bestArea = area;
        }
    }
    return best;
}

Picture decodeRaster(const QByteArray &bytes, const QString &name, const FirstRows *first)
{
    // JPEG photos take the fast path straight into a reused buffer; what it cannot take goes on
    // to the general reader below, which also gives the failure texts. A turned photo's top
    // is not its first rows, so it is not shown early.
    const int orientation = exifOrientation(bytes);
    if (std::optional<QImage> fast = decodeJpegFast(bytes, orientation == 1 ? first : nullptr))
        return Picture::fromImage(oriented(std::move(*fast), orientation));
    ensureAllocationLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray forced = formatFor(bytes, name);
    QImageReader reader(&buffer, forced);
    // The orientation is applied below, from our own reading of the EXIF block.
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(forced.isEmpty());
    if (!reader.canRead())
        throw unreadable(QStringLiteral("不能识别的图片内容"));
    // Asked before anything else: once the header has been read the reader no longer knows it.
    const QByteArray format = reader.format();
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > MaxPixels)
        throw Failure(QStringLiteral("图片太大: %1 x %2").arg(declared.width()).arg(declared.height()));
    QImage image;
    if (format == "ico" || format == "cur") {
        image = largestEntry(reader);
    } else if (!reader.read(&image)) {
        throw unreadable(reader.errorString());
    }
    if (image.isNull())
        throw unreadable(reader.errorString());
    if (format == "jpeg" || format == "jpg")
        image = oriented(std::move(image), orientation);
    return Picture::fromImage(image);
}

} // namespace

Picture decodeBytes(const QByteArray &bytes, const QString &name, const FirstRows *first)
{
    Picture picture;
    asFailure([&] {
        const QString suffix = paths::lastFourUpper(name);
        if (suffix == QLatin1String(".WMF") || suffix == QLatin1String(".EMF") || metafile::looksLikeMetafile(bytes))
            picture = Picture::fromVector(metafile::load(bytes));
        else
            picture = decodeRaster(bytes, name, first);
    });
    return picture;
}

Picture decodeFile(const QString &path, const FirstRows *first)
{
    // Only regular files: opening a pipe or a device named like a picture would wait for ever
    // or read without end.
    const platform::FileStatus status = platform::statPath(path);
    if (status.exists && !status.isFile)
        throw Failure(QStringLiteral("不是图片文件: %1").arg(platform::displayPath(path)));
    QFile file;
    if (!platform::openForReading(file, path))
        throw Failure(QStringLiteral("无法打开文件: %1").arg(qt_error_string()));
    const qint64 size = file.size();
    if (size > MaxFileBytes)
        throw Failure(QStringLiteral("文件太大: %1 字节").arg(size));
    // Small files are read into a buffer this thread keeps, whose memory is already touched:
    // cheaper than mapping the file anew each time. Larger ones are mapped, not copied;
    // their decoded pixels never point into the mapping, which ends when the file closes.
    const QString suffix = paths::lastFourUpper(path);
    const bool metafileName = suffix == QLatin1String(".WMF") || suffix == QLatin1String(".EMF");
    if (!metafileName && size > 0) {
        constexpr qint64 KeptBufferBytes = 2LL * 1024 * 1024;
        thread_local QByteArray kept;
        QByteArray view;
        if (size <= KeptBufferBytes) {
            kept.resize(qsizetype(size));
            if (file.read(kept.data(), size) != size)
                throw Failure(QStringLiteral("无法读取文件: %1").arg(file.errorString()));
            view = kept;
        } else if (uchar *mapped = file.map(0, size)) {
            view = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size));
        }
        if (!view.isEmpty() && !metafile::looksLikeMetafile(view)) {
            Picture picture;
            asFailure([&] { picture = decodeRaster(view, path, first); });
            return picture;
        }
    }
    // Metafiles keep parts of their bytes, so they get a copy of their own.
    QByteArray bytes;
    file.seek(0);
    asFailure([&] { bytes = file.readAll(); });
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("无法读取文件: %1").arg(file.errorString()));
    return decodeBytes(bytes, path, first);
}

} // namespace decode
