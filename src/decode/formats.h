#pragma once
// What a picture file holds, told from its bytes before any decoder sees them: which of our
// formats it is, the size it declares and whether the file can hold that size at all. Other
// formats (TIFF, PNG, PPM... named like ours) never reach a decoder.

#include <QByteArray>
#include <QSize>
#include <QString>

namespace decode {

enum class Format { Unknown, Bmp, Dib, Ico, Gif, Jpeg };

// The raster format of the suffix list the bytes hold, by their content; the name only tells a
// bare DIB (the clipboard layout, a bitmap header with no file header), which has nothing else
// to recognise it by. Unknown for anything else.
Format rasterFormatOf(const QByteArray &head, const QString &name);

// A JPEG's layout, read by walking its markers (segments skipped by their length, the coded
// data of each scan searched for the marker that ends it). size is invalid when no frame header
// was found before the first scan.
struct JpegLayout {
    QSize size;
    bool arithmetic = false; // arithmetic coding (SOF9 to SOF15) rather than Huffman
    bool progressive = false;
    int components = 0;          // in the frame
    int firstScanComponents = 0; // in the first scan, once its header is reached
    int scans = 0;               // counted up to one past the limit asked for

    // A sequential frame whose first scan holds every component: the decoder takes the whole
    // picture in that one pass, keeping no frame of coefficients, and reads no scan after it.
    bool onePass() const { return !progressive && components > 0 && firstScanComponents == components; }
};
JpegLayout jpegLayout(const QByteArray &bytes, int scanLimit);

// More scans than any encoder writes. libjpeg's own progressive scripts write 10 scans for a
// colour picture and 6 per component otherwise; mozjpeg's scan search keeps a subset of 64
// candidate scans. Each scan is a pass over the whole frame (an empty scan of a 12000 x 12000
// frame costs 25 to 45 ms), so the limit also bounds the work: 100 scans of such a frame take
// seconds, where 5,000 empty scans took minutes.
constexpr int MaxJpegScans = 100;

// The size the decoder will allocate for the picture in bytes (for an icon, the entry it will
// show), checked before any decoder runs: throws Failure with the "too large" text beyond our
// limit, and with the "damaged" text when fileBytes are far fewer than the format needs for
// that many pixels. An invalid size when the header does not tell (the decoder then decides).
// head holds at least the file's first bytes; the whole file for an icon or a JPEG.
QSize checkedSize(Format format, const QByteArray &head, qint64 fileBytes);

} // namespace decode
