// libFuzzer entry: decode any bytes the way a picture file's bytes are decoded (the format told
// by content among ours, the declared size checked, an icon's entry chosen, then Qt's reader for
// that one format or the JPEG fast path) under the name the first byte picks, so that a bare
// DIB is reached too; then read every pixel of what comes back. A Failure is an accepted
// outcome; a crash, a sanitizer report or a hang is not. Pictures declared larger than 4
// megapixels are refused through the admit hook, so the fuzzer spends its time on the decoders
// rather than on filling memory. Metafiles are left to fuzz_metafile.
//   build-fuzz/fuzz/fuzz_raster -max_total_time=600 -timeout=30 corpus/ seeds/

#include "Harness.h"

#include "common/Failure.h"
#include "decode/decode.h"
#include "decode/metafile/Metafile.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    if (size < 1)
        return 0;
    static const char *const names[] = {"a.bmp", "a.dib", "a.ico", "a.gif", "a.jpg"};
    const QString name = QLatin1String(names[data[0] % 5]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (metafile::looksLikeMetafile(bytes))
        return 0;
    decode::Control control;
    control.admit = [](QSize declared) {
        if (qint64(declared.width()) * declared.height() > 4LL * 1000 * 1000)
            throw Failure(QStringLiteral("larger than the fuzzer decodes"));
    };
    volatile quint32 seen = 0;
    try {
        const Picture picture = decode::decodeBytes(bytes, name, control);
        seen = seen + sum(picture.image());
    } catch (const Failure &) {}
    return 0;
}
