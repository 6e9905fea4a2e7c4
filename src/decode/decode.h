#pragma once
// The one way a picture file becomes a Picture.

#include "Picture.h"

#include <functional>
#include <QString>

namespace decode {

// Largest picture we agree to hold, in pixels (a declared size beyond it fails before any
// allocation). 400 megapixels: a 100-megapixel photo fits with room to spare.
constexpr qint64 MaxPixels = 400LL * 1000 * 1000;

// Largest file we agree to read.
constexpr qint64 MaxFileBytes = 2048LL * 1024 * 1024; // room for a 400-megapixel 32-bit BMP

// For a viewer that shows a large picture from its top: once the first rows are decoded, show
// gets the picture with those rows in and the rest still unwritten (it may paint those rows
// only), and the decode goes on into the same pixels. Used for JPEG photos as stored (no EXIF
// turn) where enough remains to be decoded to be worth a paint; others just decode.
struct FirstRows {
    int rows = 0;
    std::function<void(const QImage &)> show;
};

// Decodes the file at path by its content: a raster picture at its natural size (EXIF
// orientation applied, an icon's largest entry, a GIF's first frame) or a metafile.
// Throws Failure with a description a user can read.
Picture decodeFile(const QString &path, const FirstRows *first = nullptr);

// Same, from bytes already read; the suffix of name picks the reader when the content is unclear.
Picture decodeBytes(const QByteArray &bytes, const QString &name, const FirstRows *first = nullptr);

} // namespace decode
