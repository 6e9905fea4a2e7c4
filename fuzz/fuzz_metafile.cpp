// libFuzzer entry: load any bytes as a metafile and, when that succeeds, render the picture into
// a small image. A Failure is an accepted outcome; a crash, a sanitizer report or a hang is not.
//   build-fuzz/fuzz/fuzz_metafile -max_total_time=600 -timeout=30 corpus/ seeds/

#include "Harness.h"

#include "common/Failure.h"
#include "decode/metafile/Metafile.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto picture = metafile::load(bytes);
        QImage image(48, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        picture->render(painter, QRectF(0, 0, 48, 48));
        // A zoomed-in part as well, which takes the clipped path.
        painter.setClipRect(QRect(0, 0, 16, 16));
        picture->render(painter, QRectF(-200, -150, 400, 300));
    } catch (const Failure &) {}
    return 0;
}
