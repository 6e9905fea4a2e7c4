#include "formats.h"

#include "common/Failure.h"
#include "decode.h"
#include "icon.h"
#include "platform/paths.h"
#include "texts.h"

#include <QtEndian>

#include <cstring>

namespace decode {

namespace {

// The sizes of the bitmap headers a DIB may start with (OS/2 1.x and 2.x, Windows 3 to 5).
bool isBitmapHeaderSize(quint32 size)
{
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

bool startsWith(const QByteArray &bytes, const char *magic, qsizetype n)
{
    return bytes.size() >= n && std::memcmp(bytes.constData(), magic, size_t(n)) == 0;
}

// Width and height of a bitmap header at data (12 bytes at least): 16-bit in the OS/2 1.x
// header, 32-bit and signed in the others (a negative height stores the rows top down).
QSize bitmapHeaderSize(const uchar *data, qsizetype available)
{
    if (available < 12)
        return {};
    const quint32 headerSize = qFromLittleEndian<quint32>(data);
    if (headerSize == 12)
        return QSize(qFromLittleEndian<quint16>(data + 4), qFromLittleEndian<quint16>(data + 6));
    if (available < 16)
        return {};
    const qint64 width = qFromLittleEndian<qint32>(data + 4);
    const qint64 height = qAbs(qint64(qFromLittleEndian<qint32>(data + 8)));
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff)
        return QSize(0, 0); // declares nothing to show
    return QSize(int(width), int(height));
}

// The GIF's canvas: the logical screen, grown to hold the first image where that reaches
// beyond it (the reader allocates the larger of the two).
QSize gifCanvas(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 13)
        return {};
    int width = qFromLittleEndian<quint16>(data + 6);
    int height = qFromLittleEndian<quint16>(data + 8);
    qsizetype at = 13;
    if (data[10] & 0x80)
        at += 3 * (qsizetype(2) << (data[10] & 7)); // global colour table
    // Extensions before the first image: each a label and sub-blocks.
    while (at < size && data[at] == 0x21) {
        at += 2;
        while (at < size && data[at] != 0)
            at += 1 + data[at];
        ++at;
    }
    if (at + 10 <= size && data[at] == 0x2C) {
        const int right = qFromLittleEndian<quint16>(data + at + 1) + qFromLittleEndian<quint16>(data + at + 5);
        const int bottom = qFromLittleEndian<quint16>(data + at + 3) + qFromLittleEndian<quint16>(data + at + 7);
        width = qMax(width, right);
        height = qMax(height, bottom);
    }
    return QSize(width, height);
}

// The fewest bytes a file of the format needs for a picture of that many pixels, at the best
// compression its coding allows, halved for a safety margin; 0 where the coding has no useful
// bound. A smaller file is damaged or made up, and is refused before its pixels are allocated.
qint64 fewestBytes(Format format, qint64 pixels, bool arithmetic, bool png)
{
    switch (format) {
    case Format::Jpeg:
        // Huffman coding spends at least one bit on each 8 x 8 block of the full-resolution
        // component (its DC difference, in the first scan of a progressive file as in a baseline
        // one; a one-bit code is the shortest a table can give): 512 pixels a byte at best.
        // Arithmetic coding of a flat picture can come close to nothing a block, so it gets no
        // bound (such files are rare; the read-ahead's budget still applies to them).
        return arithmetic ? 0 : pixels / (512 * 2);
    case Format::Gif:
        // An LZW code of n bits stands for at most one pixel more than the codes before it made
        // entries, so no code stands for more than 4096 pixels and those are 12-bit codes:
        // 4096 / 12 pixels a bit, 2730 a byte at best.
        return pixels / (2730 * 2);
    case Format::Ico:
        // A PNG entry: at least one bit a pixel before compression, and deflate packs at most
        // 1032 bytes into one. A bitmap entry is bounded like a bitmap.
        return png ? pixels / (8 * 1032 * 2) : 0;
    case Format::Bmp:
    case Format::Dib:
    case Format::Unknown:
        // A bitmap's rows are read as they come; rows a cut file lacks are never written, so
        // they take address space, not memory. Run-length coding with skips has no bound.
        break;
    }
    return 0;
}

} // namespace

Format rasterFormatOf(const QByteArray &head, const QString &name)
{
    if (startsWith(head, "BM", 2))
        return Format::Bmp;
    if (startsWith(head, "\xFF\xD8\xFF", 3))
        return Format::Jpeg;
    if (startsWith(head, "GIF87a", 6) || startsWith(head, "GIF89a", 6))
        return Format::Gif;
    // An icon (type 1) or a cursor (type 2) with at least one entry.
    if (head.size() >= 6 && (startsWith(head, "\0\0\1\0", 4) || startsWith(head, "\0\0\2\0", 4)) &&
        qFromLittleEndian<quint16>(head.constData() + 4) > 0)
        return Format::Ico;
    if (paths::lastFourUpper(name) == QLatin1String(".DIB") && head.size() >= 4 &&
        isBitmapHeaderSize(qFromLittleEndian<quint32>(head.constData())))
        return Format::Dib;
    return Format::Unknown;
}

JpegLayout jpegLayout(const QByteArray &bytes, int scanLimit)
{
    JpegLayout layout;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = 2; // after the start-of-image marker
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            // Stray bytes where a marker belongs: the decoder skips to the next 0xFF, so do we.
            const void *next = std::memchr(data + at, 0xFF, size_t(size - at));
            if (!next)
                break;
            at = static_cast<const uchar *>(next) - data;
            continue;
        }
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) // end of image
            break;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        if (at + 4 > size)
            break;
        const qsizetype length = (data[at + 2] << 8) | data[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !layout.size.isValid() && at + 10 <= size) {
            layout.size = QSize((data[at + 7] << 8) | data[at + 8], (data[at + 5] << 8) | data[at + 6]);
            layout.arithmetic = marker >= 0xC9;
            layout.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            layout.components = data[at + 9];
        }
        if (marker == 0xDA && layout.scans == 0 && at + 5 <= size)
            layout.firstScanComponents = data[at + 4];
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        if (++layout.scans > scanLimit)
            break;
        // The scan's coded data: 0xFF is followed by 0 (a stuffed byte), a restart marker, a
        // fill byte or the marker that ends the scan.
        while (at + 1 < size) {
            const void *next = std::memchr(data + at, 0xFF, size_t(size - at - 1));
            if (!next) {
                at = size;
                break;
            }
            at = static_cast<const uchar *>(next) - data;
            const uchar after = data[at + 1];
            if (after == 0x00 || (after >= 0xD0 && after <= 0xD7))
                at += 2;
            else if (after == 0xFF)
                ++at;
            else
                break;
        }
    }
    return layout;
}

QSize checkedSize(Format format, const QByteArray &head, qint64 fileBytes)
{
    const auto *data = reinterpret_cast<const uchar *>(head.constData());
    QSize size;
    qint64 limit = MaxPixels;
    bool arithmetic = false, png = false;
    switch (format) {
    case Format::Bmp:
        size = head.size() > 14 ? bitmapHeaderSize(data + 14, head.size() - 14) : QSize();
        // The bitmap reader takes no more than 16384 x 16384 pixels.
        limit = qMin<qint64>(limit, 16384LL * 16384);
        break;
    case Format::Dib:
        size = bitmapHeaderSize(data, head.size());
        limit = qMin<qint64>(limit, 16384LL * 16384);
        break;
    case Format::Gif: size = gifCanvas(head); break;
    case Format::Jpeg: {
        const JpegLayout layout = jpegLayout(head, 0);
        size = layout.size;
        arithmetic = layout.arithmetic;
        break;
    }
    case Format::Ico:
        if (const std::optional<IconEntry> entry = chosenIconEntry(head)) {
            size = entry->size;
            png = entry->png;
            fileBytes = entry->length;
        }
        break;
    case Format::Unknown: break;
    }
    if (!size.isValid())
        return size;
    if (size.isEmpty())
        throw Failure(texts::damaged());
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > limit)
        throw Failure(texts::tooLarge(size.width(), size.height()));
    if (fileBytes < fewestBytes(format, pixels, arithmetic, png))
        throw Failure(texts::damaged());
    return size;
}

} // namespace decode
