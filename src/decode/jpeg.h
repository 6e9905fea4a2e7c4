#pragma once
// JPEG decoding straight into a pooled picture buffer, in the pixel order Qt paints fastest.

#include "decode.h"

#include <optional>
#include <QImage>

class QIODevice;

namespace decode {

// The decoded picture as stored (no EXIF orientation applied), in the display's colours as the
// ICC profile says (empty: as stored; see colour.h), converted a block of rows at a time as they
// are decoded; or nothing when this fast path cannot take the file (inks without a profile for
// them, a damaged file, no JPEG at all): the caller then uses the general reader. Throws Failure for a declared size
// beyond MaxPixels, before allocating, for more scans than MaxJpegScans, and (texts::stopped()) once control's stop is
// set: it is looked at between rows and between scans. With control's first, a large picture's top rows are handed over
// as soon as they are decoded and converted (see FirstRows); with control's filling, the picture and its count of rows
// in (converted) are shown while it is filled (see Filling).
std::optional<QImage> decodeJpegFast(const QByteArray &bytes, const Control &control = {},
                                     const QByteArray &profile = {});
// Same, reading device from where it stands, a block at a time as the decoder needs it.
std::optional<QImage> decodeJpegFast(QIODevice &device, const Control &control = {}, const QByteArray &profile = {});

// True when the decoder is built in.
bool haveFastJpeg();

} // namespace decode
