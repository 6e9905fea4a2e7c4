// libFuzzer entry: the readers that look at a file's bytes before any decoder does: the EXIF
// orientation, the format choice, the JPEG marker walk, an icon's directory and entry headers,
// and the size checks built on them. Each must stay inside the bytes and end: a Failure is an
// accepted outcome; a crash, a sanitizer report or a hang is not.
//   build-fuzz/fuzz/fuzz_exif -max_total_time=600 -timeout=30 corpus/ seeds/

#include "common/Failure.h"
#include "decode/exif.h"
#include "decode/formats.h"
#include "decode/icon.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    volatile int seen = decode::exifOrientation(bytes);
    seen = seen + decode::jpegLayout(bytes, decode::MaxJpegScans).scans;
    if (const std::optional<decode::IconEntry> entry = decode::chosenIconEntry(bytes))
        seen = seen + int(decode::singleEntryIcon(bytes, *entry).size());
    for (const QString name : {QStringLiteral("a.jpg"), QStringLiteral("a.dib")}) {
        const decode::Format format = decode::rasterFormatOf(bytes, name);
        try {
            seen = seen + decode::checkedSize(format, bytes, qint64(size)).width();
        } catch (const Failure &) {}
    }
    return 0;
}
