#include "bitmap16.h"

#include "common/Failure.h"
#include "decode.h"
#include "texts.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace decode {

namespace {

constexpr qint64 FileHeaderBytes = 14;
constexpr quint32 BiRgb = 0, BiBitfields = 3, BiAlphaBitfields = 6;

// One channel of a pixel: its bits (those of the 16 a pixel has) and each value they can hold
// scaled onto 0..255. A mask with gaps still gives a value no larger than the mask shifted
// down, so the table holds every value it can give.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    std::vector<uchar> scaled{0};

    explicit Channel(quint32 bits)
    {
        mask = bits & 0xFFFF;
        if (mask == 0)
            return;
        while (!(mask >> shift & 1))
            ++shift;
        const quint32 max = mask >> shift;
        scaled.resize(max + 1);
        for (quint32 v = 0; v <= max; ++v)
            scaled[v] = uchar((v * 255 + max / 2) / max);
    }
    uint operator()(quint32 pixel) const { return scaled[(pixel & mask) >> shift]; }
};

// The masks of a 16-bit bitmap, red, green, blue and alpha, and where in the file they end;
// nothing for a header or coding this reader leaves to Qt's.
struct Layout {
    std::array<quint32, 4> masks{};
    qint64 headerEnd = 0; // the info header and any masks after it
};

std::optional<Layout> layoutOf(const uchar *info, qint64 available)
{
    const quint32 headerSize = qFromLittleEndian<quint32>(info);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return std::nullopt;
    if (available < 40 || qFromLittleEndian<quint16>(info + 14) != 16)
        return std::nullopt;
    const quint32 compression = qFromLittleEndian<quint32>(info + 16);
    Layout layout;
    layout.headerEnd = headerSize;
    if (compression == BiRgb) {
        layout.masks = {0x7C00, 0x03E0, 0x001F, 0}; // 5-5-5, the top bit unused
        return layout;
    }
    if (compression != BiBitfields && compression != BiAlphaBitfields)
        return std::nullopt;
    // The masks follow a 40-byte header (three, or four with alpha); the larger headers hold
    // them, alpha from 56 bytes on.
    const int count = compression == BiAlphaBitfields || headerSize >= 56 ? 4 : 3;
    if (headerSize == 40)
        layout.headerEnd += 4 * count;
    if (layout.headerEnd > available)
        return layout; // cut short: the caller says so
    for (int i = 0; i < count; ++i)
        layout.masks[size_t(i)] = qFromLittleEndian<quint32>(info + 40 + 4 * i);
    return layout;
}

} // namespace

std::optional<QImage> readBitmap16(QIODevice &device, qint64 infoAt)
{
    if (!device.seek(0))
        return std::nullopt;
    const QByteArray head = device.read(infoAt + 124 + 16);
    if (head.size() < infoAt + 40)
        return std::nullopt;
    const auto *info = reinterpret_cast<const uchar *>(head.constData()) + infoAt;
    const qint64 available = head.size() - infoAt;
    const std::optional<Layout> layout = layoutOf(info, available);
    if (!layout)
        return std::nullopt;
    if (layout->headerEnd > available)
        throw Failure(texts::damaged()); // cut inside its header or masks

    const qint64 width = qFromLittleEndian<qint32>(info + 4);
    const qint64 signedHeight = qFromLittleEndian<qint32>(info + 8);
    const qint64 height = qAbs(signedHeight);
    if (width <= 0 || height == 0 || width * height > MaxPixels)
        throw Failure(texts::damaged());
    const bool topDown = signedHeight < 0;
    const qint64 stride = (width * 2 + 3) & ~qint64(3);

    // The pixels start where the file header says, unless that points into the headers or past
    // the file; then right after the headers and the colour table a 16-bit bitmap may carry.
    const qint64 fileSize = device.size();
    qint64 start = -1;
    if (infoAt >= FileHeaderBytes) {
        const qint64 offBits = qFromLittleEndian<quint32>(head.constData() + 10);
        if (offBits >= infoAt + layout->headerEnd && offBits < fileSize)
            start = offBits;
    }
    if (start < 0)
        start = infoAt + layout->headerEnd + 4 * qint64(qFromLittleEndian<quint32>(info + 32));
    if (start >= fileSize)
        throw Failure(texts::damaged()); // not one row there

    // Every pixel value's colour, looked up once a pixel: cheaper than four channels each time.
    const Channel red(layout->masks[0]), green(layout->masks[1]), blue(layout->masks[2]), alpha(layout->masks[3]);
    const bool hasAlpha = alpha.mask != 0;
    std::vector<QRgb> colours(0x10000);
    for (quint32 pixel = 0; pixel < 0x10000; ++pixel)
        colours[pixel] =
            qRgba(int(red(pixel)), int(green(pixel)), int(blue(pixel)), hasAlpha ? int(alpha(pixel)) : 255);
    QImage image(int(width), int(height), hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw Failure(texts::damaged());

    // Rows are read in blocks of about 256 kB, never more than the file holds (a header may
    // claim rows far wider than the file); a read the file cuts short ends the picture, its last
    // row taken as far as it goes.
    const qint64 rowsPerBlock = qMax<qint64>(1, (256 * 1024) / stride);
    const qint64 blockBytes = qMin(rowsPerBlock * stride, fileSize - start);
    std::vector<uchar> block(static_cast<size_t>(blockBytes));
    qint64 row = 0;
    bool cut = !device.seek(start);
    while (!cut && row < height) {
        const qint64 want = qMin(rowsPerBlock, height - row) * stride;
        const qint64 got = qMax<qint64>(0, device.read(reinterpret_cast<char *>(block.data()), qMin(want, blockBytes)));
        cut = got < want;
        for (qint64 in = 0; in < got; in += stride, ++row) {
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(topDown ? row : height - 1 - row)));
            const qint64 pixels = qMin(width, (got - in) / 2);
            for (qint64 x = 0; x < pixels; ++x)
                out[x] = colours[qFromLittleEndian<quint16>(block.data() + in + 2 * x)];
            std::fill(out + pixels, out + width, 0);
        }
    }
    for (; row < height; ++row) // what the file lacks
        std::memset(image.scanLine(int(topDown ? row : height - 1 - row)), 0, size_t(image.bytesPerLine()));
    return image;
}

} // namespace decode
