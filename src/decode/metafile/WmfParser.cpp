// WMF records: 16-bit coordinates, parameters mostly stored last-first.

#include "Dib.h"
#include "Gdi.h"
#include "Parsers.h"
#include "Reader.h"
#include "texts.h"

namespace metafile {

namespace {

// WMF stores y before x, so the point is rebuilt with the two values swapped.
QPointF pointYX(Reader &r)
{
    const qint16 y = r.i16();
    const qint16 x = r.i16();
    return QPointF(x, y);
}

// The rectangle is built from its corner points without normalising, so a record whose top lies
// below its bottom gives a rectangle with negative height.
QRectF rectBRTL(Reader &r) // bottom, right, top, left
{
    const qint16 b = r.i16(), rt = r.i16(), t = r.i16(), l = r.i16();
    return QRectF(QPointF(l, t), QPointF(rt, b));
}

QPolygonF pointsXY(Reader &r, int n)
{
    // The whole point array (4 bytes per point) is checked before reserve, so a huge or negative
    // count fails before any allocation. The qsizetype multiplication keeps n * 4 from overflowing
    // int.
    if (n < 0 || !r.has(qsizetype(n) * 4))
        Reader::fail();
    QPolygonF p;
    p.reserve(n);
    for (int k = 0; k < n; ++k) {
        const qint16 x = r.i16();
        const qint16 y = r.i16();
        p.append(QPointF(x, y));
    }
    return p;
}

Cmd withPoint(Op op, const QPointF &pt)
{
    Cmd c(op);
    c.setPoint(pt);
    return c;
}

// One region object (META_CREATEREGION): a list of scans, each with pairs of x ranges.
QRegion readRegion(Reader r)
{
    // The reader is a copy of the record's sub-reader, so reading here does not move the caller's
    // position. The first 10 bytes and the bounding box are read and discarded.
    r.skip(10); // nextInChain, objectType, objectCount, regionSize, scanCount... (first part)
    const int scans = r.i16();
    r.i16();   // maxScan
    r.skip(8); // bounding rectangle
    QRegion region;
    // A scan needs at least 6 bytes (count, top, bottom), so a scan count larger than the data
    // ends the loop quietly. A short x-range list can still throw, and regionObject catches that.
    for (int s = 0; s < scans && r.remaining() >= 6; ++s) {
        const int count = r.u16();
        const int top = r.i16(), bottom = r.i16();
        // QRect is inclusive, so right and bottom are reduced by one. For example, left 10, right
        // 20, top 0, bottom 5 gives (10,0)-(19,4), a 10 by 5 rectangle. Scans with an odd or zero
        // count have their words skipped.
        if (count > 0 && count % 2 == 0) {
            QVector<QRect> rects;
            for (int k = 0; k < count / 2; ++k) {
                const int left = r.i16(), right = r.i16();
                if (right > left && bottom > top)
                    rects.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
            }
            if (!rects.isEmpty()) {
                QRegion part;
                part.setRects(rects.constData(), int(rects.size()));
                region += part;
            }
        } else {
            r.skip(qsizetype(count) * 2);
        }
        // Each scan ends with a repeat of its count, which is read only to step past it.
        r.u16(); // count2
    }
    return region;
}

// ---------------------------------------------------------------- state and mapping

bool parseStateRecord(WmfRecord fn, Reader &r, std::vector<Cmd> &out)
{
    // Each group parser reads bytes only in a matching case. When it returns false, r is untouched
    // for the next group parser.
    switch (fn) {
    case WmfRecord::SetBkColor: out.push_back(withColor(Op::SetBkColor, colorRef(r))); return true;
    case WmfRecord::SetTextColor: out.push_back(withColor(Op::SetTextColor, colorRef(r))); return true;
    case WmfRecord::SetBkMode: out.push_back(Cmd::withValue(Op::SetBkMode, r.u16())); return true;
    case WmfRecord::SetRop2: out.push_back(Cmd::withValue(Op::SetRop2, r.u16())); return true;
    case WmfRecord::SetPolyFillMode: out.push_back(Cmd::withValue(Op::SetPolyFillMode, r.u16())); return true;
    case WmfRecord::SetTextAlign: out.push_back(Cmd::withValue(Op::SetTextAlign, r.u16())); return true;
    case WmfRecord::SaveDC: out.push_back(Cmd(Op::SaveDC)); return true;
    // The RestoreDC argument is read signed, so negative values reach the command unchanged.
    case WmfRecord::RestoreDC: out.push_back(Cmd::withValue(Op::RestoreDC, r.i16())); return true;
    case WmfRecord::MoveTo: out.push_back(withPoint(Op::MoveTo, pointYX(r))); return true;
    default: return false;
    }
}

// ScaleWindowExt, ScaleViewportExt: yDenom, yNum, xDenom, xNum.
Cmd scaleExtent(Op op, Reader &r)
{
    Cmd c(op);
    ScaleParams s;
    s.yDenom = r.i16();
    s.yNum = r.i16();
    s.xDenom = r.i16();
    s.xNum = r.i16();
    c.setScale(s);
    return c;
}

bool parseMappingRecord(WmfRecord fn, Reader &r, std::vector<Cmd> &out)
{
    switch (fn) {
    case WmfRecord::SetMapMode: out.push_back(Cmd::withValue(Op::SetMapMode, r.u16())); return true;
    case WmfRecord::SetWindowOrg: out.push_back(withPoint(Op::SetWindowOrg, pointYX(r))); return true;
    case WmfRecord::SetWindowExt: out.push_back(withPoint(Op::SetWindowExt, pointYX(r))); return true;
    case WmfRecord::SetViewportOrg: out.push_back(withPoint(Op::SetViewportOrg, pointYX(r))); return true;
    case WmfRecord::SetViewportExt: out.push_back(withPoint(Op::SetViewportExt, pointYX(r))); return true;
    case WmfRecord::OffsetWindowOrg: out.push_back(withPoint(Op::OffsetWindowOrg, pointYX(r))); return true;
    case WmfRecord::OffsetViewportOrg: out.push_back(withPoint(Op::OffsetViewportOrg, pointYX(r))); return true;
    case WmfRecord::ScaleWindowExt: out.push_back(scaleExtent(Op::ScaleWindowExt, r)); return true;
    case WmfRecord::ScaleViewportExt: out.push_back(scaleExtent(Op::ScaleViewportExt, r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- clipping

bool parseClipRecord(WmfRecord fn, Reader &r, std::vector<Cmd> &out)
{
    switch (fn) {
    case WmfRecord::ExcludeClipRect:
    case WmfRecord::IntersectClipRect: {
        // Both records share one layout. Only the operation differs.
        Cmd c(fn == WmfRecord::ExcludeClipRect ? Op::ExcludeClipRect : Op::IntersectClipRect);
        c.setRect(rectBRTL(r));
        out.push_back(std::move(c));
        return true;
    }
    case WmfRecord::OffsetClipRgn: out.push_back(withPoint(Op::OffsetClipRgn, pointYX(r))); return true;
    case WmfRecord::SelectClipRegion: out.push_back(Cmd::withValue(Op::SelectClipRegionObject, r.u16())); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- lines and shapes

Cmd polyPolygon(Reader &r)
{
    Cmd c(Op::PolyPolygon);
    // All counts are read before the points, and their sum is checked against the bytes left (4
    // per point). total is a qint64, so up to 65535 counts of 65535 cannot overflow. Once the
    // check passes, int(total) fits.
    const int polys = r.u16();
    QVector<int> counts;
    qint64 total = 0;
    for (int k = 0; k < polys; ++k) {
        const int n = r.u16();
        counts.append(n);
        total += n;
    }
    if (total > r.remaining() / 4)
        Reader::fail();
    c.setPolyCounts(std::move(counts));
    c.setPoints(pointsXY(r, int(total)));
    return c;
}

// Arc, Pie, Chord: the end of the arc, its start, then the box.
Cmd arc(Op op, Reader &r)
{
    Cmd c(op);
    const QPointF end = pointYX(r);
    const QPointF start = pointYX(r);
    c.setRect(rectBRTL(r));
    // The record stores the end first, but setArcEnds takes the start first.
    c.setArcEnds(start, end);
    return c;
}

Cmd shape(Op op, Reader &r)
{
    Cmd c(op);
    if (op == Op::RoundRect) {
        // The corner's height comes before its width, matching the record's reverse order.
        const qint16 h = r.i16(), w = r.i16();
        c.setCorner(QSizeF(w, h));
    }
    c.setRect(rectBRTL(r));
    return c;
}

bool parseDrawingRecord(WmfRecord fn, Reader &r, std::vector<Cmd> &out)
{
    switch (fn) {
    case WmfRecord::LineTo: out.push_back(withPoint(Op::LineTo, pointYX(r))); return true;
    case WmfRecord::Polygon:
    case WmfRecord::Polyline: {
        Cmd c(fn == WmfRecord::Polygon ? Op::Polygon : Op::Polyline);
        // The point count is read signed. A negative count makes pointsXY fail, and the record is
        // counted as damaged.
        const int n = r.i16();
        c.setPoints(pointsXY(r, n));
        out.push_back(std::move(c));
        return true;
    }
    case WmfRecord::PolyPolygon: out.push_back(polyPolygon(r)); return true;
    case WmfRecord::Arc: out.push_back(arc(Op::Arc, r)); return true;
    case WmfRecord::Pie: out.push_back(arc(Op::Pie, r)); return true;
    case WmfRecord::Chord: out.push_back(arc(Op::Chord, r)); return true;
    case WmfRecord::Ellipse: out.push_back(shape(Op::Ellipse, r)); return true;
    case WmfRecord::Rectangle: out.push_back(shape(Op::Rectangle, r)); return true;
    case WmfRecord::RoundRect: out.push_back(shape(Op::RoundRect, r)); return true;
    case WmfRecord::SetPixel: {
        // Unlike most records here, SetPixel stores its colour before its point.
        Cmd c = withColor(Op::SetPixel, colorRef(r));
        c.setPoint(pointYX(r));
        out.push_back(std::move(c));
        return true;
    }
    default: return false;
    }
}

// ---------------------------------------------------------------- objects

Cmd penIndirect(Reader &r)
{
    Cmd c(Op::CreatePen);
    c.obj().pen.style = r.u16();
    c.obj().pen.width = r.i16();
    // The word after the width is read and dropped.
    r.i16();
    c.obj().pen.color = colorRef(r);
    return c;
}

Cmd brushIndirect(Reader &r)
{
    Cmd c(Op::CreateBrush);
    c.obj().brush.style = BrushStyle(r.u16());
    c.obj().brush.color = colorRef(r);
    c.obj().brush.hatch = r.u16();
    // Any style value above DibPatternPt is replaced by Solid, keeping the colour that was read.
    if (c.obj().brush.style > BrushStyle::DibPatternPt)
        c.obj().brush.style = BrushStyle::Solid;
    return c;
}

Cmd dibPatternBrush(Reader &r, Drawing &d)
{
    Cmd c(Op::CreateBrush);
    const auto style = BrushStyle(r.u16());
    const auto usage = DibUsage(r.u16());
    c.obj().brush.style = BrushStyle::DibPattern;
    // Grey is set before decoding. If decoding fails, the command is still returned as a
    // DibPattern brush with no pattern image.
    c.obj().brush.color = Qt::gray;
    try {
        if (style == BrushStyle::Pattern)
            c.obj().brush.pattern = decodeBitmap16(r.sub(r.remaining()));
        else
            c.obj().brush.pattern = decodePackedDib(r.sub(r.remaining()), usage).image;
        // The pattern is converted to RGB32, so any alpha is dropped.
        c.obj().brush.pattern = c.obj().brush.pattern.convertToFormat(QImage::Format_RGB32);
    } catch (const Failure &) {
        ++d.damagedRecords; // keeps the slot, draws in grey
    }
    return c;
}

Cmd fontIndirect(Reader &r)
{
    Cmd c(Op::CreateFont);
    FontDesc &f = c.obj().font;
    f.height = r.i16();
    f.width = r.i16();
    f.escapement = r.i16();
    f.orientation = r.i16();
    f.weight = r.i16();
    f.italic = r.u8();
    f.underline = r.u8();
    f.strikeOut = r.u8();
    f.charset = Charset(r.u8());
    // Both reads are capped by what remains, so a short record ends with a shorter or empty face
    // name instead of failing.
    r.skip(qMin<qsizetype>(4, r.remaining()));
    QByteArray face = r.bytes(qMin<qsizetype>(32, r.remaining()));
    const qsizetype nul = face.indexOf('\0');
    if (nul >= 0)
        face.truncate(nul);
    // The face is the bytes before the first NUL, read as Latin-1.
    f.face = QString::fromLatin1(face);
    return c;
}

Cmd regionObject(Reader &r, Drawing &d)
{
    Cmd c(Op::CreateRegion);
    try {
        // A damaged region is counted, but the CreateRegion command is still pushed, so the object
        // slots created afterwards keep their numbering.
        c.setRegion(readRegion(r.sub(r.remaining())));
    } catch (const Failure &) {
        ++d.damagedRecords;
    }
    return c;
}

Cmd palette(Reader &r)
{
    Cmd c(Op::CreatePalette);
    r.u16(); // start
    const int n = r.u16();
    QVector<int> entries;
    // Entries stop at the end of the data, so a count larger than the record gives fewer entries.
    // The fourth byte of each entry is read and dropped.
    for (int k = 0; k < n && r.has(4); ++k) {
        const quint8 red = r.u8(), green = r.u8(), blue = r.u8();
        r.u8();
        entries.append(int(qRgb(red, green, blue)));
    }
    c.setPaletteEntries(std::move(entries));
    return c;
}

bool parseObjectRecord(WmfRecord fn, Reader &r, Drawing &d)
{
    // This group gets the whole Drawing because its bitmap and region readers count damaged
    // records there.
    std::vector<Cmd> &out = d.cmds;
    switch (fn) {
    case WmfRecord::SelectObject: out.push_back(Cmd::withValue(Op::SelectObject, r.u16())); return true;
    case WmfRecord::DeleteObject: out.push_back(Cmd::withValue(Op::DeleteObject, r.u16())); return true;
    case WmfRecord::SelectPalette: out.push_back(Cmd::withValue(Op::SelectPalette, r.u16())); return true;
    case WmfRecord::CreatePenIndirect: out.push_back(penIndirect(r)); return true;
    case WmfRecord::CreateBrushIndirect: out.push_back(brushIndirect(r)); return true;
    case WmfRecord::DibCreatePatternBrush: out.push_back(dibPatternBrush(r, d)); return true;
    case WmfRecord::CreatePatternBrush: { // keeps its slot
        // This record is neither read nor decoded. It becomes a solid grey brush so that object
        // numbering stays aligned.
        Cmd c(Op::CreateBrush);
        c.obj().brush.style = BrushStyle::Solid;
        c.obj().brush.color = Qt::gray;
        out.push_back(std::move(c));
        return true;
    }
    case WmfRecord::CreateFontIndirect: out.push_back(fontIndirect(r)); return true;
    case WmfRecord::CreateRegion: out.push_back(regionObject(r, d)); return true;
    case WmfRecord::CreatePalette: out.push_back(palette(r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- regions

bool parseRegionRecord(WmfRecord fn, Reader &r, std::vector<Cmd> &out)
{
    switch (fn) {
    case WmfRecord::FillRegion:    // region, brush
    case WmfRecord::FrameRegion: { // region, brush, height, width
        Cmd c(fn == WmfRecord::FillRegion ? Op::FillRegion : Op::FrameRegion);
        RegionParams &p = c.regionParams();
        // FrameRegion adds height and then width after the two object indices that it shares with
        // FillRegion.
        p.regionObject = r.u16();
        p.brush = r.u16();
        if (fn == WmfRecord::FrameRegion) {
            p.frameHeight = r.i16();
            p.frameWidth = r.i16();
        }
        out.push_back(std::move(c));
        return true;
    }
    case WmfRecord::InvertRegion:
    case WmfRecord::PaintRegion: {
        Cmd c(fn == WmfRecord::InvertRegion ? Op::InvertRegion : Op::PaintRegion);
        c.regionParams().regionObject = r.u16();
        out.push_back(std::move(c));
        return true;
    }
    default: return false;
    }
}

// ---------------------------------------------------------------- bitmaps

Cmd patBlt(Reader &r)
{
    Cmd c(Op::PatBlt);
    // The parameters are the 32-bit raster operation, then height, width and the y/x position.
    c.blit().rop = Rop3(r.u32());
    const qint16 h = r.i16(), w = r.i16();
    const QPointF at = pointYX(r);
    c.setRect(QRectF(at, QSizeF(w, h)));
    return c;
}

// BitBlt, StretchBlt and their DIB forms. Without a bitmap they fill with the brush.
Cmd blit(WmfRecord fn, Reader &r)
{
    const bool stretch = fn == WmfRecord::DibStretchBlt || fn == WmfRecord::StretchBlt;
    // r covers only the parameters (record bytes minus the 6-byte header). When their word count
    // equals wmfParameterWords(fn), the record carries no bitmap and has one extra word before the
    // height, which is skipped at the next step.
    const qsizetype paramWords = r.size() / 2;
    const bool noBitmap = paramWords == wmfParameterWords(fn);
    Cmd c(Op::Bitmap);
    c.blit().rop = Rop3(r.u32());
    int srcH = 0, srcW = 0;
    if (stretch) {
        srcH = r.i16();
        srcW = r.i16();
    }
    const qint16 ySrc = r.i16(), xSrc = r.i16();
    if (noBitmap)
        r.i16();
    const qint16 h = r.i16(), w = r.i16();
    const QPointF at = pointYX(r);
    // Without stretching, the source has the destination's size.
    if (!stretch) {
        srcW = w;
        srcH = h;
    }
    c.setRect(QRectF(at, QSizeF(w, h)));
    c.blit().source = QRectF(xSrc, ySrc, srcW, srcH);
    if (!noBitmap) {
        if (fn == WmfRecord::DibBitBlt || fn == WmfRecord::DibStretchBlt)
            c.setImage(decodePackedDib(r.sub(r.remaining()), DibUsage::RgbColors).image);
        else
            c.setImage(decodeBitmap16(r.sub(r.remaining())));
    }
    return c;
}

Cmd stretchDib(Reader &r)
{
    Cmd c(Op::Bitmap);
    c.blit().rop = Rop3(r.u32());
    const auto usage = DibUsage(r.u16());
    const qint16 srcH = r.i16(), srcW = r.i16(), ySrc = r.i16(), xSrc = r.i16();
    const qint16 h = r.i16(), w = r.i16();
    const QPointF at = pointYX(r);
    const Dib dib = decodePackedDib(r.sub(r.remaining()), usage);
    // ARGB32 images are converted to RGB32 so that alpha is ignored. Other formats are kept as
    // decoded.
    c.setImage(dib.image.format() == QImage::Format_ARGB32 ? dib.image.convertToFormat(QImage::Format_RGB32)
                                                           : dib.image);
    c.setRect(QRectF(at, QSizeF(w, h)));
    // Source y counts from the bottom row of the bitmap.
    c.blit().source = QRectF(xSrc, c.image().height() - ySrc - srcH, srcW, srcH);
    return c;
}

Cmd setDibToDev(Reader &r)
{
    Cmd c(Op::Bitmap);
    c.blit().rop = Rop3::SrcCopy;
    const auto usage = DibUsage(r.u16());
    r.u16(); // scan count
    r.u16(); // start scan
    const qint16 yDib = r.i16(), xDib = r.i16(), h = r.i16(), w = r.i16();
    const QPointF at = pointYX(r);
    const Dib dib = decodePackedDib(r.sub(r.remaining()), usage);
    c.setImage(dib.image.convertToFormat(QImage::Format_RGB32));
    c.setRect(QRectF(at, QSizeF(w, h)));
    // The source y is flipped the same way, using the destination height h as the source height.
    c.blit().source = QRectF(xDib, c.image().height() - yDib - h, w, h);
    return c;
}

bool parseBitmapRecord(WmfRecord fn, Reader &r, std::vector<Cmd> &out)
{
    switch (fn) {
    case WmfRecord::PatBlt: out.push_back(patBlt(r)); return true;
    case WmfRecord::DibBitBlt:
    case WmfRecord::DibStretchBlt:
    case WmfRecord::BitBlt:
    case WmfRecord::StretchBlt: out.push_back(blit(fn, r)); return true;
    case WmfRecord::StretchDib: out.push_back(stretchDib(r)); return true;
    case WmfRecord::SetDibToDev: out.push_back(setDibToDev(r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- text

Cmd textOut(Reader &r)
{
    Cmd c(Op::Text);
    // The string length comes first, then the bytes padded to a whole word, then the point.
    const int len = r.i16();
    if (len < 0)
        Reader::fail();
    c.setBytes(r.bytes(len));
    if (len & 1)
        r.skip(1);
    c.setPoint(pointYX(r));
    return c;
}

Cmd extTextOut(Reader &r)
{
    Cmd c(Op::Text);
    const qint16 y = r.i16(), x = r.i16();
    c.setPoint(QPointF(x, y));
    const int len = r.i16();
    const quint16 opts = r.u16();
    if (len < 0)
        Reader::fail();
    c.setTextOptions(opts);
    // The clip or opaque rectangle is present only when one of these options is set. Here it is
    // stored left, top, right, bottom, unlike rectBRTL.
    if (opts & (TextOptionOpaque | TextOptionClipped)) {
        const qint16 l = r.i16(), t = r.i16(), rt = r.i16(), b = r.i16();
        c.setRect(QRectF(QPointF(l, t), QPointF(rt, b)));
        c.addTextFlags(TextHasRect);
    }
    c.setBytes(r.bytes(len));
    // The padding byte is skipped only if it is present, so a record that ends right after
    // odd-length text is still accepted.
    if (len & 1 && r.remaining() > 0)
        r.skip(1);
    const bool pairs = opts & TextOptionPdy;
    const int dxCount = pairs ? 2 * len : len;
    // Advances are optional. They are read only when all of them fit; otherwise the text gets
    // none. With PDY each character has an x and a y value, so a length of 5 needs 10 values.
    if (r.remaining() >= qsizetype(dxCount) * 2) {
        QVector<int> dx;
        for (int k = 0; k < dxCount; ++k)
            dx.append(r.i16());
        c.setDx(std::move(dx));
        if (pairs)
            c.addTextFlags(TextDxPairs);
    }
    return c;
}

bool parseTextRecord(WmfRecord fn, Reader &r, std::vector<Cmd> &out)
{
    switch (fn) {
    case WmfRecord::TextOut: out.push_back(textOut(r)); return true;
    case WmfRecord::ExtTextOut: out.push_back(extTextOut(r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- one record

// Each group's parser takes the records of its group and leaves the others.
void parseRecord(WmfRecord fn, Reader &r, Drawing &d)
{
    std::vector<Cmd> &out = d.cmds;
    // The groups are tried in order and the first match stops the chain. A record that no group
    // matches consumes nothing and adds no command.
    if (parseDrawingRecord(fn, r, out) || parseStateRecord(fn, r, out) || parseObjectRecord(fn, r, d) ||
        parseMappingRecord(fn, r, out) || parseTextRecord(fn, r, out) || parseClipRecord(fn, r, out) ||
        parseRegionRecord(fn, r, out) || parseBitmapRecord(fn, r, out))
        return;
    // Palettes, escapes, flood fills, mapper flags: nothing to draw.
}

// META_ESCAPE_ENHANCED_METAFILE: the pieces of an EMF, in order.
void embeddedEmf(Reader r, Drawing &d)
{
    // The reader is a copy, so returning early leaves the file position unaffected. The 34 bytes
    // checked cover all the fixed fields up to the total size.
    if (r.u16() != WmfEscapeComment)
        return;
    r.u16(); // byte count
    if (!r.has(34) || r.u32() != WmfEmbeddedEmfId || r.u32() != 1)
        return;
    r.u32(); // version
    r.u16(); // checksum
    r.u32(); // flags
    r.u32(); // how many pieces
    const quint32 piece = r.u32();
    r.u32(); // bytes still to come
    const quint32 whole = r.u32();
    constexpr qint64 MaxEmbedded = 64ll * 1024 * 1024;
    // The assembly is marked with -2 if the total is larger than 64 MiB, if it differs between
    // pieces, or if the pieces would run past it. The check that follows then makes every later
    // piece ignored.
    if (whole > MaxEmbedded || (d.embeddedEmfSize >= 0 && d.embeddedEmfSize != whole) ||
        d.embeddedEmf.size() + qint64(piece) > whole) {
        d.embeddedEmfSize = -2; // damaged: not used
        return;
    }
    if (d.embeddedEmfSize == -2)
        return;
    d.embeddedEmfSize = whole;
    // A piece longer than its record throws here. parseWmf catches this and marks the embedded EMF
    // damaged.
    d.embeddedEmf += r.bytes(piece);
}

} // namespace

void parseWmf(const QByteArray &bytes, Drawing &d)
{
    Reader file(bytes);
    d.emf = false;
    // The first 4 bytes are compared directly. A file with the placeable key must hold the 22-byte
    // placeable header plus the 18-byte standard header.
    if (bytes.size() >= 4 && qFromLittleEndian<quint32>(bytes.constData()) == WmfPlaceableKey) {
        if (bytes.size() < 22 + 18)
            throw Failure(texts::headerIncomplete);
        file.skip(4);
        file.u16(); // handle
        // The box is normalised with min and max, so reversed corners still give a positive
        // rectangle.
        const qint16 l = file.i16(), t = file.i16(), r = file.i16(), b = file.i16();
        d.unitsPerInch = file.u16();
        // These 6 bytes end the 22-byte placeable header: 4 key, 2 handle, 8 box, 2 units and 6
        // here.
        file.skip(6);
        d.placeable = true;
        d.placeableBox = QRectF(QPointF(qMin(l, r), qMin(t, b)), QPointF(qMax(l, r), qMax(t, b)));
    }
    if (!file.has(18))
        throw Failure(texts::headerIncomplete);
    const qsizetype headerStart = file.pos();
    const quint16 type = file.u16();
    const quint16 headerWords = file.u16();
    // A damaged type or header size is tolerated when a placeable header vouches for the file.
    if (!d.placeable && ((type != WmfMemoryMetafile && type != WmfDiskMetafile) || headerWords != WmfHeaderWords))
        throw Failure(texts::notWmf);
    // The position jumps to the fixed 18-byte header end whatever headerWords says, so a damaged
    // header size tolerated above does not shift the records.
    file.seek(headerStart + 18);

    // Typical records are a few dozen bytes; reserving up front saves moving the list as it grows.
    d.cmds.reserve(std::size_t(qMin<qint64>(file.remaining() / 16, MaxCommands)));
    // Each record begins with its size in 16-bit words, 6-byte header included, followed by its
    // function.
    while (file.remaining() > 0) {
        if (!file.has(6)) {
            d.truncated = true;
            break;
        }
        const quint32 words = file.u32();
        const auto fn = WmfRecord(file.u16());
        if (fn == WmfRecord::Eof)
            break;
        // A size below 3 words cannot even hold the header. For example, words = 5 leaves 4
        // parameter bytes.
        if (words < 3 || qint64(words) * 2 - 6 > file.remaining()) {
            d.truncated = true; // the record stream is broken here: keep what came before
            break;
        }
        // Each parser sees only its own record, so an overrun throws inside the record and
        // addRecord counts it damaged. Reading then resumes at the next record.
        Reader rec = file.sub(qsizetype(words) * 2 - 6);
        // Escapes bypass addRecord and add no command. Any failure only marks the embedded EMF as
        // damaged.
        if (fn == WmfRecord::Escape) {
            try {
                embeddedEmf(rec, d);
            } catch (const Failure &) {
                d.embeddedEmfSize = -2;
            }
            continue;
        }
        // addRecord returns false once the command limit is passed, which ends the loop.
        if (!addRecord(d, [&] { parseRecord(fn, rec, d); }))
            break;
    }
}

} // namespace metafile
