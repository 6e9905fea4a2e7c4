#pragma once
// JPEG decoding straight into a pooled picture buffer, in the pixel order Qt paints fastest.

#include "decode.h"

#include <optional>
#include <QImage>

class QIODevice;

namespace decode {

// The decoded picture as stored (no EXIF orientation applied), or nothing when this fast path
// cannot take the file (CMYK, a damaged file, no JPEG at all): the caller then uses the general
// reader. Throws Failure for a declared size beyond MaxPixels, before allocating, for more
// scans than MaxJpegScans, and (texts::stopped()) once control's stop is set: it is looked at
// between rows and between scans. With control's first, a large picture's top rows are handed
// over as soon as they are decoded (see FirstRows); with control's filling, the picture and its
// count of rows in are shown while it is filled (see Filling).
std::optional<QImage> decodeJpegFast(const QByteArray &bytes, const Control &control = {});
// Same, reading device from where it stands, a block at a time as the decoder needs it.
std::optional<QImage> decodeJpegFast(QIODevice &device, const Control &control = {});

// True when the decoder is built in.
bool haveFastJpeg();

} // namespace decode
