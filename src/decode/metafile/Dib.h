#pragma once
// Device-independent bitmaps (BITMAPINFO + bits) and WMF's older Bitmap16, as QImage.

#include "Gdi.h"
#include "Reader.h"

#include <QImage>

namespace metafile {

// Largest bitmap accepted, in pixels (also the cap on what an RLE bitmap may expand to).
constexpr qint64 MaxBitmapPixels = 32ll * 1024 * 1024;

struct Dib {
    QImage image; // ARGB32 holding the file's alpha bytes for 32-bit bitmaps, else RGB32
    bool bottomUp = true;
    bool hasAlphaBytes = false;
};

// header: BITMAPINFO (header, masks, colour table); bits: the pixel data. With DibUsage::PalColors the
// colour table holds palette indexes, which are shown in grey. Throws Failure on a damaged bitmap.
Dib decodeDib(Reader header, Reader bits, DibUsage usage);
// A packed DIB (BITMAPINFO immediately followed by the bits), as WMF stores it.
Dib decodePackedDib(Reader packed, DibUsage usage);
// WMF Bitmap16 (device-dependent, no colour table).
QImage decodeBitmap16(Reader r);

} // namespace metafile
