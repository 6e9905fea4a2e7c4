/*
 * Decodes device-independent bitmaps found in metafiles into ARGB32 or RGB32 images laid out
 * top-down. decodeDib reads the header and refuses empty or oversized sizes before allocating. It
 * passes embedded JPEG or PNG data to Qt's loader, then checks depth and compression. Colour masks
 * and the colour table are read from the header reader after the header, and the bits are decoded
 * either as RLE runs or as padded rows. decodePackedDib works out where the header, masks and
 * table of a packed DIB end, and splits it for decodeDib. decodeBitmap16 reads the older 16-bit
 * bitmap form, which has no palette. Every refused input throws Failure with a text naming the
 * damaged part.
 */
#include "Dib.h"

#include "texts.h"

#include <QBuffer>
#include <QImageReader>
#include <QVector>

namespace metafile {

namespace {

// Never returns, so a failed check needs no return path after it.
[[noreturn]] void bad(const QString &part) { throw Failure(texts::damagedBitmap(part)); }

// Sizes of the bitmap header's versions: BITMAPCOREHEADER, BITMAPINFOHEADER, and the V2 and V3
// headers, which add the colour masks and then the alpha mask.
constexpr quint32 CoreHeaderSize = 12;
constexpr quint32 InfoHeaderSize = 40;
constexpr quint32 V2HeaderSize = 52;
constexpr quint32 V3HeaderSize = 56;

// The fields of any header version read here. core marks the 12-byte form, which has 16-bit sizes
// and no compression, colour count or masks; masks are red, green, blue and alpha.
struct Header {
    quint32 size = 0;
    qint64 width = 0, height = 0;
    int bitCount = 0;
    DibCompression compression = DibCompression::Rgb;
    quint32 clrUsed = 0;
    quint32 masks[4] = {0, 0, 0, 0};
    bool core = false;
};

// Reads only the fields the declared size covers. It then seeks to the end of the header, so masks
// or a colour table after it are read from the right place. Sizes of 17 to 19 bytes stop before
// compression, which stays Rgb.
Header readHeader(Reader &r)
{
    Header h;
    h.size = r.u32();
    if (h.size == CoreHeaderSize) {
        h.core = true;
        h.width = r.u16();
        // Signed, so a negative core height marks top-down rows, as in the longer headers.
        h.height = r.i16();
        r.u16(); // planes
        h.bitCount = r.u16();
        return h;
    }
    if (h.size < 16 || h.size > 1024)
        bad(texts::headerSize);
    h.width = r.i32();
    h.height = r.i32();
    r.u16();
    h.bitCount = r.u16();
    if (h.size >= 20)
        h.compression = DibCompression(r.u32());
    if (h.size >= 36) {
        r.u32(); // image size
        r.i32();
        r.i32();
        h.clrUsed = r.u32();
    }
    if (h.size >= V2HeaderSize) {
        // The masks sit right after the 40-byte info fields, whatever was read before.
        r.seek(InfoHeaderSize);
        // A V3 header (56 bytes or more) adds the alpha mask as a fourth.
        for (int k = 0; k < (h.size >= V3HeaderSize ? 4 : 3); ++k)
            h.masks[k] = r.u32();
    }
    r.seek(h.size);
    return h;
}

// Position of the lowest set bit, 0 for an empty mask; 0x03E0 gives 5.
int shiftOf(quint32 mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Clears the lowest set bit each step; 0x03E0 gives 5.
int bitsOf(quint32 mask)
{
    int n = 0;
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

// Widens or narrows a masked field to 8 bits. Fields of 8 bits or more keep their top 8 bits;
// narrower ones are stretched so their maximum becomes 255. A 5-bit 16 gives 16*255/31 = 131.
quint8 channel(quint32 px, quint32 mask)
{
    if (!mask)
        return 0;
    const quint32 v = (px & mask) >> shiftOf(mask);
    const int n = bitsOf(mask);
    if (n >= 8)
        return quint8(v >> (n - 8));
    return quint8(v * 255 / ((1u << n) - 1));
}

// Reads byte pairs. A non-zero count repeats value (RLE4 alternates its high and low nibble). A
// zero count then means 0 for end of row, 1 for end of bitmap, 2 for a delta, or 3 and up for a
// literal run. y counts rows from the bottom scanline.
void decodeRle(Reader bits, int bitCount, const QVector<QRgb> &palette, QImage &img)
{
    // RLE bitmaps are bottom-up; unwritten pixels stay transparent black.
    img.fill(0);
    const int w = img.width(), h = img.height();
    int x = 0, y = 0; // y counts from the bottom
    auto put = [&](int index) {
        // Pixels past the row or the top are dropped while x still advances, so an overlong run is
        // clipped, never wrapped. An index beyond the palette draws black.
        if (x < w && y < h) {
            const QRgb c = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
            reinterpret_cast<QRgb *>(img.scanLine(h - 1 - y))[x] = c | 0xFF000000u;
        }
        ++x;
    };
    while (bits.remaining() >= 2 && y < h) {
        const int count = bits.u8();
        const int value = bits.u8();
        if (count > 0) {
            for (int k = 0; k < count && x < w; ++k)
                put(bitCount == 8 ? value : (k & 1 ? value & 15 : value >> 4));
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            x += bits.u8();
            y += bits.u8();
        } else { // absolute run
            const int n = value;
            const int bytes = bitCount == 8 ? n : (n + 1) / 2;
            Reader run = bits.sub(bytes);
            for (int k = 0; k < n; ++k) {
                if (bitCount == 8) {
                    put(run.u8());
                } else {
                    // 4-bit literal pixels are read by index from run's data, two to a byte, high
                    // nibble first.
                    const quint8 b = quint8(run.data()[k / 2]);
                    put(k & 1 ? b & 15 : b >> 4);
                }
            }
            // Literal runs are padded to an even byte count. For example, 5 RLE4 pixels take 3
            // bytes plus one pad byte, skipped only if present.
            if (bytes & 1)
                bits.skip(qMin<qsizetype>(1, bits.remaining()));
        }
    }
}

// JPEG or PNG data in place of the bits.
Dib decodeEmbedded(const Reader &bits)
{
    // Qt picks the format from the data itself.
    QByteArray data(bits.data(), bits.size());
    QImage img;
    if (!img.loadFromData(data))
        bad(texts::embeddedImage);
    Dib out;
    out.image = img.convertToFormat(QImage::Format_ARGB32);
    out.bottomUp = false;
    return out;
}

bool isBitFields(const Header &h)
{
    return h.compression == DibCompression::BitFields || h.compression == DibCompression::AlphaBitFields;
}

bool isRle(const Header &h) { return h.compression == DibCompression::Rle8 || h.compression == DibCompression::Rle4; }

// Fails on a bit depth or compression the decoder does not read.
void checkFormat(const Header &h)
{
    const int bc = h.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
        bad(texts::bitDepth);
    if (isRle(h) &&
        ((h.compression == DibCompression::Rle8 && bc != 8) || (h.compression == DibCompression::Rle4 && bc != 4)))
        bad(texts::compression);
    if (!isRle(h) && h.compression != DibCompression::Rgb && !isBitFields(h))
        bad(texts::compression);
}

struct Masks {
    quint32 red = 0, green = 0, blue = 0;
};

// The colour masks of 16- and 32-bit pixels: 5-5-5 and 8-8-8 unless the bitmap gives its own,
// in its header or right after it.
Masks colourMasks(const Header &h, Reader &header)
{
    // Uses 5-5-5 for 16 bits and 8-8-8 for 32 bits by default. With bit fields, a V2 or later
    // header holds the masks; otherwise they are the three words following the header.
    Masks m;
    if (h.bitCount == 16)
        m = {0x7C00, 0x03E0, 0x001F};
    else if (h.bitCount == 32)
        m = {0xFF0000, 0xFF00, 0xFF};
    if (isBitFields(h)) {
        if (h.size >= V2HeaderSize) {
            m = {h.masks[0], h.masks[1], h.masks[2]};
        } else {
            m.red = header.u32();
            m.green = header.u32();
            m.blue = header.u32();
        }
    }
    return m;
}

// The colour table of a bitmap of up to 8 bits. Palette indexes have no colours to show: they
// become grey levels (black and white for 1 bit).
QVector<QRgb> colourTable(const Header &h, Reader &header, DibUsage usage)
{
    // The entry count is clrUsed, or 2^bitCount when clrUsed is 0, and never more than 256.
    QVector<QRgb> palette;
    const int bc = h.bitCount;
    if (bc > 8)
        return palette;
    qint64 n = h.clrUsed ? qint64(h.clrUsed) : (1ll << bc);
    n = qMin<qint64>(n, 256);
    const int entry = h.core ? 3 : 4;
    for (qint64 k = 0; k < n; ++k) {
        if (usage == DibUsage::PalColors) {
            // A grey ramp stands in for palette indexes; with 16 entries, entry 5 is 5*255/15 =
            // 85.
            const int g = n > 1 ? int(k * 255 / (n - 1)) : 0;
            palette.append(qRgb(g, g, g));
            continue;
        }
        // A table shorter than declared is cut off, but it needs at least one entry.
        if (!header.has(entry)) {
            if (k == 0)
                bad(texts::colourTableOutOfRange);
            break;
        }
        // Entries are stored blue, green, red; 4-byte entries end in a byte that is skipped.
        const quint8 b = header.u8(), g = header.u8(), r = header.u8();
        if (entry == 4)
            header.u8();
        palette.append(qRgb(r, g, b));
    }
    if (usage == DibUsage::PalColors && bc == 1 && palette.size() == 2)
        palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    return palette;
}

QImage decodeRleBits(const Reader &bits, int bitCount, qint64 width, qint64 height, const QVector<QRgb> &palette)
{
    // Refuses a size far beyond what the compressed bytes could describe. The bound is 4096 pixels
    // per byte plus 16 bytes of slack, so 100 bytes allow 475136 pixels.
    if (width * height > qint64(bits.size() + 16) * 4096)
        bad(texts::compressedTooShort);
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull())
        bad(texts::outOfMemory);
    decodeRle(bits, bitCount, palette, image);
    return image;
}

// One row of uncompressed pixels. True when a 32-bit pixel has a non-zero alpha byte.
bool readRow(const uchar *s, QRgb *d, qint64 width, int bc, const Masks &masks, const QVector<QRgb> &palette)
{
    bool anyAlpha = false;
    for (qint64 x = 0; x < width; ++x) {
        QRgb c = 0;
        switch (bc) {
        case 1:
        case 4:
        case 8: {
            const qint64 bit = x * bc;
            // Packed pixels fill each byte from its high bits. At 4 bits, x = 3 is bit 12: byte 1,
            // shift 8 - 4 - 4 = 0, the low nibble.
            const int v = (s[bit / 8] >> (8 - bc - bit % 8)) & ((1 << bc) - 1);
            c = v < palette.size() ? palette[v] : qRgb(0, 0, 0);
            break;
        }
        case 16: {
            // Little-endian pixel words.
            const quint32 px = quint32(s[x * 2]) | quint32(s[x * 2 + 1]) << 8;
            c = qRgb(channel(px, masks.red), channel(px, masks.green), channel(px, masks.blue));
            break;
        }
        case 24: c = qRgb(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]); break;
        case 32: {
            const quint32 px = quint32(s[x * 4]) | quint32(s[x * 4 + 1]) << 8 | quint32(s[x * 4 + 2]) << 16 |
                               quint32(s[x * 4 + 3]) << 24;
            c = qRgba(channel(px, masks.red), channel(px, masks.green), channel(px, masks.blue), s[x * 4 + 3]);
            anyAlpha = anyAlpha || s[x * 4 + 3] != 0;
            break;
        }
        }
        // Only 32-bit pixels keep their own alpha; the rest are made opaque.
        d[x] = bc == 32 ? c : (c | 0xFF000000u);
    }
    return anyAlpha;
}

// Uncompressed bits, placed top-down. A short last row is accepted, a bitmap whose bits are
// mostly missing is not; rows past the data stay white (transparent for 32 bits).
Dib decodeRows(const Reader &bits, int bc, qint64 width, qint64 height, bool bottomUp, const Masks &masks,
               const QVector<QRgb> &palette)
{
    // Rows are padded to 4 bytes; width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
    const qint64 stride = ((width * bc + 31) / 32) * 4;
    const qint64 available = bits.size();
    // Refused only when not one full row is present.
    if (stride * height > available && available < stride)
        bad(texts::pixelsTooShort);
    const qint64 rows = qMin<qint64>(height, available / stride);
    Dib out;
    out.image = QImage(int(width), int(height), bc == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.image.isNull())
        bad(texts::outOfMemory);
    out.image.fill(bc == 32 ? 0u : 0xFFFFFFFFu);
    const uchar *src = reinterpret_cast<const uchar *>(bits.data());
    bool anyAlpha = false;
    for (qint64 row = 0; row < rows; ++row) {
        // Bottom-up files store the bottom row first, so row 0 goes to the last scanline.
        const qint64 y = bottomUp ? height - 1 - row : row;
        QRgb *d = reinterpret_cast<QRgb *>(out.image.scanLine(int(y)));
        if (readRow(src + row * stride, d, width, bc, masks, palette))
            anyAlpha = true;
    }
    out.hasAlphaBytes = anyAlpha;
    out.bottomUp = false;
    return out;
}

} // namespace

Dib decodeDib(Reader header, Reader bits, DibUsage usage)
{
    const Header h = readHeader(header);
    // A positive height means the rows are stored bottom-up, a negative one top-down.
    const bool bottomUp = h.height > 0;
    const qint64 width = h.width;
    const qint64 height = h.height < 0 ? -h.height : h.height;
    if (width <= 0 || height <= 0)
        bad(texts::zeroSize);
    // Size limits are checked before anything is allocated.
    if (width > 65535 || height > 65535 || width * height > MaxBitmapPixels)
        bad(texts::tooLarge);
    if (h.compression == DibCompression::Jpeg || h.compression == DibCompression::Png)
        return decodeEmbedded(bits);
    checkFormat(h);
    const Masks masks = colourMasks(h, header);
    const QVector<QRgb> palette = colourTable(h, header, usage);
    if (isRle(h)) {
        Dib out;
        out.image = decodeRleBits(bits, h.bitCount, width, height, palette);
        // decodeRle already wrote each row at its top-down place.
        out.bottomUp = false; // already flipped
        return out;
    }
    return decodeRows(bits, h.bitCount, width, height, bottomUp, masks, palette);
}

Dib decodePackedDib(Reader packed, DibUsage usage)
{
    // readHeader runs on a copy, so packed still starts at the header for the split below.
    Reader probe = packed;
    const Header h = readHeader(probe);
    qint64 tableEntries = 0;
    if (h.bitCount <= 8 && h.bitCount > 0)
        tableEntries = qMin<qint64>(h.clrUsed ? qint64(h.clrUsed) : (1ll << h.bitCount), 256);
    qint64 headerBytes = h.size;
    // Small info headers with bit fields have their three masks right after them.
    if (!h.core && h.size < V2HeaderSize && isBitFields(h))
        headerBytes += 3 * 4; // the three masks
    // Palette indexes are 16 bits each; RGB entries 3 or 4 bytes.
    headerBytes += tableEntries * (usage == DibUsage::PalColors ? 2 : (h.core ? 3 : 4));
    // A clrUsed above 256 on a deeper bitmap counts 4-byte entries before the bits, capped at 2^20
    // entries.
    if (h.clrUsed > 256 && h.bitCount > 8)
        headerBytes += qint64(qMin<quint32>(h.clrUsed, 1u << 20)) * 4;
    if (headerBytes > packed.size())
        bad(texts::headerOutOfRange);
    // Header, masks and table go to decodeDib as one reader and the rest as the bits.
    return decodeDib(packed.slice(0, headerBytes), packed.slice(headerBytes, packed.size() - headerBytes), usage);
}

// Reads type, width, height, row width in bytes, planes and bits per pixel. The rows that follow
// are top-down, without palette: 1-bit pixels are white or black and 8-bit pixels grey.
QImage decodeBitmap16(Reader r)
{
    r.i16(); // type
    const int w = r.i16();
    const int h = r.i16();
    const int widthBytes = r.i16();
    const int planes = r.u8();
    const int bpp = r.u8();
    if (w <= 0 || h <= 0 || widthBytes <= 0 || planes != 1)
        bad(texts::zeroSize);
    if (qint64(w) * h > MaxBitmapPixels)
        bad(texts::tooLarge);
    if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32)
        bad(texts::bitDepth);
    // A row must hold w * bpp bits; width 10 at 24 bits needs at least 30 bytes.
    if (qint64(widthBytes) * 8 < qint64(w) * bpp)
        bad(texts::rowWidth);
    if (qint64(widthBytes) * h > r.remaining())
        bad(texts::pixelsTooShort);
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
        bad(texts::outOfMemory);
    // The pixels start right after the fields read above.
    const uchar *src = reinterpret_cast<const uchar *>(r.data() + r.pos());
    for (int y = 0; y < h; ++y) {
        const uchar *s = src + qint64(y) * widthBytes;
        QRgb *d = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            switch (bpp) {
            case 1: d[x] = (s[x / 8] >> (7 - x % 8)) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); break;
            case 8: d[x] = qRgb(s[x], s[x], s[x]); break;
            case 24: d[x] = qRgb(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]); break;
            case 32: d[x] = qRgb(s[x * 4 + 2], s[x * 4 + 1], s[x * 4]); break;
            }
        }
    }
    return img;
}

} // namespace metafile
