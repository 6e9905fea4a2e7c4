#pragma once
// 16-bit bitmaps, read here rather than by Qt's reader: Qt widens a channel of n bits to 8 by
// shifting alone, so a 5-bit white comes out 248 and a 6-bit one 252. Here each channel's value
// is scaled exactly onto 0..255 (v * 255 / max, rounded), whatever its width.

#include <QImage>
#include <QIODevice>

#include <optional>

namespace decode {

// The bitmap whose info header starts at infoAt in device (14 after a file header, 0 for a bare
// DIB), when it is a 16-bit one with a Windows header (40, 52, 56, 108 or 124 bytes) stored
// BI_RGB (5-5-5), BI_BITFIELDS or BI_ALPHABITFIELDS; nullopt for any other bitmap, left to Qt's
// reader. Masks may be of any width, overlap, leave gaps or be zero (that channel reads 0; no
// alpha mask, or a zero one, is opaque). Rows the file does not hold, or that a read stopped
// before, stay black (clear, where there is alpha). Throws Failure with the damaged text for a
// size no picture can have; the size limits are checked before this is called.
std::optional<QImage> readBitmap16(QIODevice &device, qint64 infoAt);

} // namespace decode
