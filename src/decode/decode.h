#pragma once
// The one way a picture file becomes a Picture.

#include "Picture.h"

#include <atomic>
#include <functional>
#include <QSize>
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

// Showing a picture's top before the rest is worth an extra paint only where at least this many
// pixels are still to be decoded below the rows shown.
constexpr qint64 TopFirstMinRestPixels = 2LL * 1000 * 1000;
// A metafile's records are all read before it can be drawn: about 50,000 of them, some tens of
// milliseconds, are in a file of this size.
constexpr qint64 LongMetafileBytes = 1024 * 1024;

// Where a decoder that fills a picture from the top (the JPEG fast path, for a photo as stored:
// no EXIF turn) shows its work while it runs, on its own thread: begun gets the picture once its
// pixels are taken, every row still unwritten; progressed then gets the count of top rows in,
// after each block of rows. Those rows are written by then: whoever holds the picture may read
// them meanwhile (see Picture::filling). A decode that gives the picture up afterwards (a
// fallback to Qt's reader, a failure) leaves the rows read so far as they were.
struct Filling {
    std::function<void(const QImage &)> begun;
    std::function<void(int rows)> progressed;
};

// What a decode did, counted for tests: the runs of a decoder over the picture (an icon's
// entries, a second reader after the first gave up) and the JPEG scans libjpeg took in.
struct Work {
    int decoderRuns = 0;
    int scans = 0;
};

// How a decode is steered from outside.
struct Control {
    const FirstRows *first = nullptr;
    const Filling *filling = nullptr;
    // Set from any thread to give the decode up: it stops at its next rows or scan and throws
    // Failure with texts::stopped().
    const std::atomic<bool> *stop = nullptr;
    // Called with the size the picture declares, after the checks of that size and before any
    // pixel memory is taken (again by the JPEG decoder, with the size as libjpeg reads it); it
    // may throw Failure to refuse the picture (the read-ahead's budget).
    std::function<void(QSize)> admit;
    // Called once the decode knows that nothing of a large picture can be shown before the
    // whole of it is in: a raster of at least TopFirstMinRestPixels read whole by Qt's readers,
    // a JPEG that large of several scans or turned by its EXIF orientation, or a metafile of at
    // least LongMetafileBytes (a decode that fills from the top never calls it).
    std::function<void()> wholeOnly;
    Work *work = nullptr;
};

// Whether the file at path, of bytes bytes, is known to come whole only before it is read: a
// drawing named so, of at least LongMetafileBytes (decodeFile then calls Control::wholeOnly).
bool comesWholeOnly(const QString &path, qint64 bytes);

// Decodes the file at path by its content: a raster picture at its natural size (EXIF
// orientation applied, an icon's largest entry, a GIF's first frame), in the display's colours
// where it carries a colour profile (see colour.h), or a metafile. Only the
// formats of the suffix list are decoded, whatever the name. The file is read, never mapped: a
// file cut or rewritten while it is read gives a failure, never a fault.
// Throws Failure with a description a user can read.
Picture decodeFile(const QString &path, const Control &control);
Picture decodeFile(const QString &path, const FirstRows *first = nullptr);

// Same, from bytes already read; the suffix of name picks the reader when the content is unclear.
Picture decodeBytes(const QByteArray &bytes, const QString &name, const Control &control = {});

// For tests: runs on the decoding thread once a file is open and its size taken, before its
// bytes are read, so a test can cut the file at that moment. Empty unless a test sets it.
void setOpenedHook(std::function<void(const QString &path)> hook);

} // namespace decode
