#pragma once
// The orientation a camera records in a JPEG's EXIF block, and turning a picture by it.

#include <QByteArray>
#include <QImage>

namespace decode {

// The EXIF orientation (1 to 8) of a JPEG; 1 when it has none. Some cameras store the tag as a
// LONG or a signed type rather than a SHORT; any integer type is taken.
int exifOrientation(const QByteArray &bytes);

// Turns a picture as stored into the picture as taken, for EXIF orientations 2 to 8.
QImage oriented(QImage image, int orientation);

} // namespace decode
