#include "jpeg.h"

#include "BufferPool.h"
#include "common/Failure.h"
#include "decode.h"

#ifdef ZORVAN_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace decode {

#ifdef ZORVAN_HAVE_TURBOJPEG

namespace {

struct Decompressor {
    tjhandle handle = tjInitDecompress();
    ~Decompressor()
    {
        if (handle)
            tjDestroy(handle);
    }
};

} // namespace

bool haveFastJpeg() { return true; }

std::optional<QImage> decodeJpegFast(const QByteArray &bytes)
{
    if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)
        return std::nullopt;
    Decompressor tj;
    if (!tj.handle)
        return std::nullopt;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned long size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.handle, data, size, &width, &height, &subsampling, &colourspace) != 0)
        return std::nullopt;
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK || width <= 0 || height <= 0)
        return std::nullopt;
    if (qint64(width) * height > MaxPixels)
        throw Failure(QStringLiteral("图片太大: %1 x %2").arg(width).arg(height));
    QImage image = BufferPool::instance().allocate(QSize(width, height), QImage::Format_RGB32);
    // BGRX in memory is Qt's RGB32 on little-endian machines; the X byte comes out as 0xFF.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const int pixelFormat = TJPF_BGRX;
#else
    const int pixelFormat = TJPF_XRGB;
#endif
    if (tjDecompress2(tj.handle, data, size, image.bits(), width, int(image.bytesPerLine()), height, pixelFormat, 0) != 0) {
        // A recoverable problem (say, a truncated file) still leaves a picture, as the general
        // reader would; anything else goes to that reader for its verdict.
        if (tjGetErrorCode(tj.handle) != TJERR_WARNING)
            return std::nullopt;
    }
    return image;
}

#else

bool haveFastJpeg() { return false; }

std::optional<QImage> decodeJpegFast(const QByteArray &) { return std::nullopt; }

#endif

} // namespace decode
