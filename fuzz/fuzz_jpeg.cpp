// libFuzzer entry: decode any bytes on the JPEG fast path, asking for the first rows early, and
// read every pixel of what comes back. "Not taken" and a Failure are accepted outcomes; a
// crash, a sanitizer report or a hang is not. Pictures declared larger than 4 megapixels are
// skipped, so the fuzzer spends its time on the decoder rather than on filling memory.
//   build-fuzz/fuzz/fuzz_jpeg -max_total_time=600 -timeout=30 corpus/ seeds/

#include "common/Failure.h"
#include "decode/jpeg.h"

#include <QImage>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct Quiet {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void bail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Quiet *>(cinfo->err)->jump, 1); }
void silent(j_common_ptr, int) {}

// The declared size, or 0 when the header does not read.
qint64 declaredPixels(const uint8_t *data, size_t size)
{
    jpeg_decompress_struct info{};
    Quiet errors{};
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = bail;
    errors.pub.emit_message = silent;
    qint64 pixels = 0;
    if (!setjmp(errors.jump)) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK)
            pixels = qint64(info.image_width) * info.image_height;
    }
    jpeg_destroy_decompress(&info);
    return pixels;
}

quint32 sum(const QImage &image, int rows)
{
    quint32 s = 0;
    for (int y = 0; y < rows && y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            s = s * 31 + line[x];
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (declaredPixels(data, size) > 4LL * 1000 * 1000)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    volatile quint32 seen = 0;
    decode::FirstRows first;
    first.rows = 8;
    first.show = [&](const QImage &top) { seen = seen + sum(top, first.rows); };
    try {
        decode::Control control;
        control.first = &first;
        if (const std::optional<QImage> image = decode::decodeJpegFast(bytes, control))
            seen = seen + sum(*image, image->height());
    } catch (const Failure &) {}
    return 0;
}
