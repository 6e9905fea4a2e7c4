// EMF records: 32-bit coordinates (16-bit in the *16 variants), offsets relative to the record.

#include "Dib.h"
#include "EmfPlusParser.h"
#include "Gdi.h"
#include "Parsers.h"
#include "Reader.h"
#include "texts.h"

#include <cmath>

namespace metafile {

namespace {

// Upper bound on the point count of one record. It is checked before any reserve, so a forged
// count cannot ask for a huge allocation; 16'000'000 points at 8 bytes each is 128 MB of point
// data.
constexpr quint32 MaxPoints = 16'000'000;

// Reads x and then y as signed 32-bit values. They are separate statements because the order in
// which function arguments are evaluated is unspecified, and writing QPointF(r.i32(), r.i32())
// could swap the two.
QPointF pointL(Reader &r)
{
    const qint32 x = r.i32();
    const qint32 y = r.i32();
    return QPointF(x, y);
}

// Reads left, top, right and bottom in file order; declarators in one declaration are sequenced.
// The rectangle is built from two corners, so a right edge left of the left edge gives a negative
// width rather than a normalised box.
QRectF rectL(Reader &r)
{
    const qint32 l = r.i32(), t = r.i32(), rt = r.i32(), b = r.i32();
    return QRectF(QPointF(l, t), QPointF(rt, b));
}

// Needs n points of 4 bytes each (16-bit pairs) or 8 bytes each (32-bit pairs). The whole size is
// checked once up front, so the loop never reads past the record. For example, n = 3 with small
// needs 12 bytes. The product is taken in qint64, so it cannot wrap.
QPolygonF points(Reader &r, quint32 n, bool small)
{
    const qint64 each = small ? 4 : 8;
    if (n > MaxPoints || !r.has(qsizetype(n * each)))
        Reader::fail();
    QPolygonF p;
    p.reserve(int(n));
    for (quint32 k = 0; k < n; ++k) {
        if (small) {
            const qint16 x = r.i16();
            const qint16 y = r.i16();
            p.append(QPointF(x, y));
        } else {
            p.append(pointL(r));
        }
    }
    return p;
}

// RGNDATA: a header and rectangles.
QRegion regionData(Reader r)
{
    // Skips dwSize and iType, keeps the rectangle count, skips nRgnSize and the 16-byte bounds.
    // That 32-byte header is why callers only decode a region of at least 32 bytes.
    r.u32(); // header size
    r.u32(); // type
    const quint32 count = r.u32();
    r.u32(); // size
    r.skip(16);
    // Each rectangle takes 16 bytes, so the count may not exceed what is left. For example, 48
    // bytes left allows at most 3 rectangles, and a larger count fails the record.
    if (count > quint32(r.remaining() / 16))
        Reader::fail();
    QVector<QRect> rects;
    rects.reserve(int(count));
    for (quint32 k = 0; k < count; ++k) {
        const qint32 l = r.i32(), t = r.i32(), rt = r.i32(), b = r.i32();
        // Empty or inverted rectangles, and any with a coordinate at or beyond 100'000'000, are
        // dropped rather than failing the record. RGNDATA edges are exclusive while QRect is
        // inclusive, so l=0 and rt=10 becomes a QRect over x 0..9, which is 10 pixels wide.
        if (rt > l && b > t && std::abs(qint64(l)) < 100'000'000 && std::abs(qint64(rt)) < 100'000'000 &&
            std::abs(qint64(t)) < 100'000'000 && std::abs(qint64(b)) < 100'000'000)
            rects.append(QRect(QPoint(l, t), QPoint(rt - 1, b - 1)));
    }
    // GDI writes regions y-x banded: bands from top to bottom, each a run of rectangles of the
    // same height from left to right. Such a list is taken as it is; anything else is added up
    // rectangle by rectangle, up to a limit past which the rest only widens the bounding box.
    bool banded = true;
    // Rectangles in the same band must share top and bottom and must not overlap. After the -1
    // conversion, touching is allowed: a.right()=9 with b.left()=10 passes. A new band must start
    // below the previous band's bottom.
    for (qsizetype k = 1; k < rects.size() && banded; ++k) {
        const QRect &a = rects[k - 1], &b = rects[k];
        if (b.top() == a.top())
            banded = b.bottom() == a.bottom() && b.left() > a.right();
        else
            banded = b.top() > a.bottom();
    }
    QRegion region;
    if (banded && !rects.isEmpty()) {
        // setRects takes the list as the region's own rectangles without merging them. It is used
        // only when the banding check has passed.
        region.setRects(rects.constData(), int(rects.size()));
        return region;
    }
    // Each += merges into a growing region, so its cost grows with the rectangle count. Past 2000
    // rectangles the rest are folded into one bounding rectangle, which is added once. That area
    // is covered coarsely rather than exactly.
    constexpr qsizetype MaxUnions = 2000;
    QRect rest;
    for (qsizetype k = 0; k < rects.size(); ++k) {
        if (k < MaxUnions)
            region += rects[k];
        else
            rest = rest.united(rects[k]);
    }
    // rest stays null when there are at most 2000 rectangles, so nothing extra is added.
    if (!rest.isNull())
        region += rest;
    return region;
}

// The BITMAPINFO and the bits are both found by offset from the start of the record. That is why
// the whole record is passed, not the parameter reader.
Dib bitmapAt(const Reader &rec, quint32 offBmi, quint32 cbBmi, quint32 offBits, quint32 cbBits, DibUsage usage)
{
    return decodeDib(rec.slice(offBmi, cbBmi), rec.slice(offBits, cbBits), usage);
}

// Where an EMRTEXT starts in ExtTextOut: after type, size, bounds, graphics mode and scales.
constexpr qint64 ExtTextOutTextAt = 8 + 16 + 12;
// 8 bytes of reference point, then nChars, offString and fOptions at 4 bytes each, a 16-byte
// rectangle and offDx: 8+4+4+4+16+4 = 40.
constexpr qint64 EmrTextSize = 40;

// An EMRTEXT at emrTextAt; its string and advances are found by offsets from the record's start.
void parseText(const Reader &rec, Cmd &c, bool wide, qint64 emrTextAt)
{
    // Works on a copy, so the caller's reader of the whole record keeps its position for the next
    // EMRTEXT.
    Reader r = rec;
    r.seek(emrTextAt);
    c.setPoint(pointL(r));
    const quint32 chars = r.u32();
    const quint32 offString = r.u32();
    const quint32 options = r.u32();
    c.setTextOptions(options);
    const QRectF rc = rectL(r);
    const quint32 offDx = r.u32();
    // The rectangle is kept only when it is used for an opaque background or for clipping;
    // otherwise it is read and ignored.
    if (options & (TextOptionOpaque | TextOptionClipped)) {
        c.setRect(rc);
        c.addTextFlags(TextHasRect);
    }
    // A count above one million fails the record. A count of zero returns after the options and
    // rectangle are stored, leaving no text and no advances.
    if (chars > 1'000'000)
        Reader::fail();
    if (chars == 0)
        return;
    // Wide text is read as chars UTF-16 code units, one QChar each, with no surrogate pairing or
    // stopping at NUL. Narrow text is kept as raw bytes for decoding later.
    if (wide) {
        Reader s = rec.slice(offString, qint64(chars) * 2);
        QString text(qsizetype(chars), Qt::Uninitialized);
        for (quint32 k = 0; k < chars; ++k)
            text[qsizetype(k)] = QChar(s.u16());
        c.setText(text);
        c.addTextFlags(TextUnicode);
    } else {
        c.setBytes(rec.slice(offString, chars).bytes(chars));
    }
    // Glyph-index output has no recoverable characters, so the text and bytes read above are
    // discarded. TextUnicode is set on the empty text so the narrow bytes are not decoded either.
    if (options & TextOptionGlyphIndex) { // there is no character to show
        c.setText(QString());
        c.setBytes(QByteArray());
        c.addTextFlags(TextUnicode);
        return;
    }
    // With the pdy option there is an x and a y advance per character. For example, 5 characters
    // give 10 values, 40 bytes.
    const bool pairs = options & TextOptionPdy;
    const qint64 dxCount = pairs ? 2 * qint64(chars) : chars;
    // The advances are taken only when offDx lies inside the record and the whole array fits after
    // it. Otherwise the command simply has no advances; the record does not fail.
    if (offDx > 0 && offDx < quint32(rec.size()) && rec.size() - offDx >= dxCount * 4) {
        Reader dx = rec.slice(offDx, dxCount * 4);
        QVector<int> advances;
        advances.reserve(int(dxCount));
        for (qint64 k = 0; k < dxCount; ++k)
            advances.append(dx.i32());
        c.setDx(std::move(advances));
        if (pairs)
            c.addTextFlags(TextDxPairs);
    }
}

// One record being read: the whole record, where offsets count from, and a reader of its
// parameters (past type and size).
struct Record {
    // Record type, used by each group's switch to pick its case.
    EmfRecord type;
    // The whole record, including type and size; offsets inside the record count from its start.
    const Reader &whole;
    // Sequential reader of the parameters, already moved past the 8 bytes of type and size by
    // parseRecord.
    Reader r;
    // Drawing that receives the commands and the damage count.
    Drawing &d;

    void add(Cmd &&c) { d.cmds.push_back(std::move(c)); }
    // Reads a u32 and stores it signed, so a value such as 0xFFFFFFFF becomes -1 in the command.
    void addValue(Op op) { add(Cmd::withValue(op, qint32(r.u32()))); }
    void addPoint(Op op)
    {
        Cmd c(op);
        c.setPoint(pointL(r));
        add(std::move(c));
    }
};

// ---------------------------------------------------------------- state and mapping

bool parseStateRecord(Record &rec)
{
    // Returns false for types outside this group so parseRecord can try the next group.
    Reader &r = rec.r;
    switch (rec.type) {
    case EmfRecord::SetBkMode: rec.addValue(Op::SetBkMode); return true;
    case EmfRecord::SetPolyFillMode: rec.addValue(Op::SetPolyFillMode); return true;
    case EmfRecord::SetRop2: rec.addValue(Op::SetRop2); return true;
    case EmfRecord::SetTextAlign: rec.addValue(Op::SetTextAlign); return true;
    case EmfRecord::SetArcDirection: rec.addValue(Op::SetArcDirection); return true;
    case EmfRecord::SetTextColor: rec.add(withColor(Op::SetTextColor, colorRef(r))); return true;
    case EmfRecord::SetBkColor: rec.add(withColor(Op::SetBkColor, colorRef(r))); return true;
    case EmfRecord::SaveDC: rec.add(Cmd(Op::SaveDC)); return true;
    // Read as signed because RestoreDC's level may be negative.
    case EmfRecord::RestoreDC: rec.add(Cmd::withValue(Op::RestoreDC, r.i32())); return true;
    case EmfRecord::MoveToEx: rec.addPoint(Op::MoveTo); return true;
    default: return false;
    }
}

// Reads xNum, xDenom, yNum, yDenom in that order. Zero denominators are not rejected here.
Cmd scaleExtent(Op op, Reader &r)
{
    Cmd c(op);
    ScaleParams s;
    s.xNum = r.i32();
    s.xDenom = r.i32();
    s.yNum = r.i32();
    s.yDenom = r.i32();
    c.setScale(s);
    return c;
}

// Each of the six floats must be finite and within ±1e9, or the record fails. ModifyWorldTransform
// alone carries a mode word after the matrix.
Cmd worldTransform(Op op, Reader &r)
{
    Cmd c(op);
    TransformParams &t = c.transform();
    for (float *m : {&t.m11, &t.m12, &t.m21, &t.m22, &t.dx, &t.dy}) {
        *m = r.f32();
        if (!std::isfinite(*m) || std::abs(double(*m)) > 1e9)
            Reader::fail();
    }
    if (op == Op::ModifyWorldTransform)
        t.mode = WorldTransformMode(r.u32());
    return c;
}

// Returns false for types outside this group.
bool parseMappingRecord(Record &rec)
{
    Reader &r = rec.r;
    switch (rec.type) {
    case EmfRecord::SetMapMode: rec.addValue(Op::SetMapMode); return true;
    case EmfRecord::SetWindowExtEx: rec.addPoint(Op::SetWindowExt); return true;
    case EmfRecord::SetWindowOrgEx: rec.addPoint(Op::SetWindowOrg); return true;
    case EmfRecord::SetViewportExtEx: rec.addPoint(Op::SetViewportExt); return true;
    case EmfRecord::SetViewportOrgEx: rec.addPoint(Op::SetViewportOrg); return true;
    case EmfRecord::ScaleViewportExtEx: rec.add(scaleExtent(Op::ScaleViewportExt, r)); return true;
    case EmfRecord::ScaleWindowExtEx: rec.add(scaleExtent(Op::ScaleWindowExt, r)); return true;
    case EmfRecord::SetWorldTransform: rec.add(worldTransform(Op::SetWorldTransform, r)); return true;
    case EmfRecord::ModifyWorldTransform: rec.add(worldTransform(Op::ModifyWorldTransform, r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- objects

Cmd pen(Reader &r)
{
    // LOGPEN: the slot, the style, then the width as a point. Only its x is used; the y read at
    // the next line is dropped.
    Cmd c(Op::CreatePen);
    c.setSlot(r.u32());
    c.obj().pen.style = r.u32();
    c.obj().pen.width = r.i32();
    // The unused y of the pen width.
    r.i32();
    c.obj().pen.color = colorRef(r);
    return c;
}

// Only the solid look of an extended pen is kept. The brush bitmap is skipped and the pen is drawn
// in its colour.
Cmd extPen(Reader &r)
{
    Cmd c(Op::CreatePen);
    c.setSlot(r.u32());
    r.skip(16); // bitmap offsets: pattern pens draw in their colour
    c.obj().pen.style = r.u32();
    c.obj().pen.width = r.u32();
    const auto brushStyle = BrushStyle(r.u32());
    c.obj().pen.color = colorRef(r);
    r.u32(); // hatch
    const quint32 entries = r.u32();
    // A pen whose brush style is Null draws nothing, so its style becomes Null.
    if (brushStyle == BrushStyle::Null)
        c.obj().pen.style = withPenStyle(c.obj().pen.style, PenStyle::Null);
    // Custom dashes are taken only if there are at most 16 entries and all are present. Otherwise
    // the pen keeps no dash list, without failing.
    if (entries <= 16 && r.has(qsizetype(entries) * 4))
        for (quint32 k = 0; k < entries; ++k)
            c.obj().pen.dashes.append(r.u32());
    // Very wide pens are capped at 1e6.
    if (c.obj().pen.width > 1e6)
        c.obj().pen.width = 1e6;
    return c;
}

// LOGBRUSH: slot, style, colour, hatch.
Cmd brushIndirect(Reader &r)
{
    Cmd c(Op::CreateBrush);
    c.setSlot(r.u32());
    BrushStyle &style = c.obj().brush.style;
    style = BrushStyle(r.u32());
    c.obj().brush.color = colorRef(r);
    c.obj().brush.hatch = r.u32();
    // Pattern styles need a bitmap, which this record does not carry.
    if (style > BrushStyle::DibPatternPt || style == BrushStyle::Pattern || style == BrushStyle::DibPattern ||
        style == BrushStyle::DibPatternPt)
        style = BrushStyle::Solid;
    return c;
}

// CreateMonoBrush, CreateDibPatternBrushPt: a damaged bitmap leaves a grey brush in the slot.
Cmd patternBrush(Record &rec)
{
    // Both the mono and the DIB-pattern brush records have the same layout: slot, usage, then
    // offset and size of the BITMAPINFO and of the bits.
    Reader &r = rec.r;
    Cmd c(Op::CreateBrush);
    c.setSlot(r.u32());
    const auto usage = DibUsage(r.u32());
    const quint32 offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
    c.obj().brush.style = BrushStyle::DibPattern;
    // Grey is set before decoding, so a bitmap that fails still leaves a brush in the slot. Later
    // SelectObject calls on that slot then find an object.
    c.obj().brush.color = Qt::gray;
    try {
        c.obj().brush.pattern =
            bitmapAt(rec.whole, offBmi, cbBmi, offBits, cbBits, usage).image.convertToFormat(QImage::Format_RGB32);
    } catch (const Failure &) {
        // The failure is counted and not rethrown, so the CreateBrush command is still added.
        ++rec.d.damagedRecords;
    }
    return c;
}

// LOGFONT fields in file order: height, width, escapement, orientation, weight, then four one-byte
// flags.
Cmd font(Reader &r)
{
    Cmd c(Op::CreateFont);
    c.setSlot(r.u32());
    FontDesc &f = c.obj().font;
    f.height = r.i32();
    f.width = r.i32();
    // C++ % keeps the sign, so 3700 becomes 100 and -3700 becomes -100.
    f.escapement = r.i32() % 3600;
    f.orientation = r.i32();
    f.weight = r.i32();
    f.italic = r.u8();
    f.underline = r.u8();
    f.strikeOut = r.u8();
    f.charset = Charset(r.u8());
    // Four one-byte LOGFONT fields that are not used here.
    r.skip(4);
    QString face;
    // The face name is at most 32 UTF-16 units. It stops at the first NUL or at the end of the
    // record, so a short record gives a shorter name rather than a failure.
    for (int k = 0; k < 32 && r.has(2); ++k) {
        const quint16 ch = r.u16();
        if (!ch)
            break;
        face.append(QChar(ch));
    }
    f.face = face;
    // An absurd height becomes 0 instead of failing the record.
    if (std::abs(qint64(f.height)) > 1'000'000)
        f.height = 0;
    return c;
}

// Slot, then a 16-bit version and a 16-bit entry count.
Cmd palette(Reader &r)
{
    Cmd c(Op::CreatePalette);
    c.setSlot(r.u32());
    r.u16(); // version
    const int n = r.u16();
    QVector<int> entries;
    // Entries are read only while 4 bytes remain, so a short record yields fewer entries than its
    // count. Each entry is red, green and blue, then a flags byte that is dropped.
    for (int k = 0; k < n && r.has(4); ++k) {
        const quint8 red = r.u8(), green = r.u8(), blue = r.u8();
        r.u8();
        entries.append(int(qRgb(red, green, blue)));
    }
    c.setPaletteEntries(std::move(entries));
    return c;
}

// Returns false for types outside this group.
bool parseObjectRecord(Record &rec)
{
    Reader &r = rec.r;
    switch (rec.type) {
    case EmfRecord::SelectObject: rec.addValue(Op::SelectObject); return true;
    case EmfRecord::DeleteObject: rec.addValue(Op::DeleteObject); return true;
    case EmfRecord::SelectPalette: rec.addValue(Op::SelectPalette); return true;
    case EmfRecord::CreatePen: rec.add(pen(r)); return true;
    case EmfRecord::ExtCreatePen: rec.add(extPen(r)); return true;
    case EmfRecord::CreateBrushIndirect: rec.add(brushIndirect(r)); return true;
    case EmfRecord::CreateMonoBrush:
    case EmfRecord::CreateDibPatternBrushPt: rec.add(patternBrush(rec)); return true;
    case EmfRecord::ExtCreateFontIndirectW: rec.add(font(r)); return true;
    case EmfRecord::CreatePalette: rec.add(palette(r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- clipping and paths

bool parseClipRecord(Record &rec)
{
    Reader &r = rec.r;
    switch (rec.type) {
    case EmfRecord::OffsetClipRgn: rec.addPoint(Op::OffsetClipRgn); return true;
    case EmfRecord::ExcludeClipRect:
    // Both records carry only a rectangle, so they share one case and differ only in the op.
    case EmfRecord::IntersectClipRect: {
        Cmd c(rec.type == EmfRecord::ExcludeClipRect ? Op::ExcludeClipRect : Op::IntersectClipRect);
        c.setRect(rectL(r));
        rec.add(std::move(c));
        return true;
    }
    case EmfRecord::ExtSelectClipRgn: {
        // The region's byte size comes before the mode, though the region itself follows the mode.
        const quint32 size = r.u32();
        Cmd c = Cmd::withValue(Op::ExtSelectClipRgn, qint32(r.u32()));
        // Below 32 bytes there is not even an RGNDATA header, so the command goes out with the
        // mode and no region.
        if (size >= 32)
            c.setRegion(regionData(r.sub(size)));
        rec.add(std::move(c));
        return true;
    }
    case EmfRecord::SelectClipPath: rec.addValue(Op::SelectClipPath); return true;
    default: return false;
    }
}

// These records carry no parameters, so only the op is recorded.
bool parsePathRecord(Record &rec)
{
    switch (rec.type) {
    case EmfRecord::BeginPath: rec.add(Cmd(Op::BeginPath)); return true;
    case EmfRecord::EndPath: rec.add(Cmd(Op::EndPath)); return true;
    case EmfRecord::CloseFigure: rec.add(Cmd(Op::CloseFigure)); return true;
    case EmfRecord::FillPath: rec.add(Cmd(Op::FillPath)); return true;
    case EmfRecord::StrokeAndFillPath: rec.add(Cmd(Op::StrokeAndFillPath)); return true;
    case EmfRecord::StrokePath: rec.add(Cmd(Op::StrokePath)); return true;
    case EmfRecord::AbortPath: rec.add(Cmd(Op::AbortPath)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- lines

// Bounds, then the count and the points (16-bit ones in the *16 records).
Cmd poly(Op op, Reader &r, bool small)
{
    // The 16-byte bounds are skipped; the points themselves define the shape.
    r.skip(16);
    const quint32 n = r.u32();
    Cmd c(op);
    c.setPoints(points(r, n, small));
    return c;
}

// Bounds, the number of parts and of points, each part's count, then the points.
Cmd polyPoly(Op op, Reader &r, bool small)
{
    // After the bounds come the number of parts and the total number of points.
    r.skip(16);
    const quint32 polys = r.u32();
    const quint32 total = r.u32();
    // Each part count takes 4 bytes, so more parts than remaining/4 cannot be present.
    if (polys > quint32(r.remaining() / 4) || total > MaxPoints)
        Reader::fail();
    Cmd c(op);
    QVector<int> counts;
    // The sum is kept in qint64 so many large counts cannot wrap. Each stored count is capped to
    // fit an int.
    qint64 sum = 0;
    for (quint32 k = 0; k < polys; ++k) {
        const quint32 n = r.u32();
        sum += n;
        counts.append(int(qMin<quint32>(n, MaxPoints)));
    }
    // The part counts must add up to the total. For example, parts of 3 and 4 need a total of 7;
    // anything else fails the record.
    if (sum != total)
        Reader::fail();
    c.setPolyCounts(std::move(counts));
    c.setPoints(points(r, total, small));
    return c;
}

// n points, then n type bytes, one per point, stored as ints.
Cmd polyDraw(Reader &r, bool small)
{
    r.skip(16);
    const quint32 n = r.u32();
    Cmd c(Op::PolyDraw);
    c.setPoints(points(r, n, small));
    const QByteArray bytes = r.bytes(n);
    QVector<int> types;
    for (char t : bytes)
        types.append(quint8(t));
    c.setPointTypes(std::move(types));
    return c;
}

// Returns false for types outside this group; the *16 variants map to the same ops with 16-bit
// points.
bool parseLineRecord(Record &rec)
{
    Reader &r = rec.r;
    switch (rec.type) {
    case EmfRecord::LineTo: rec.addPoint(Op::LineTo); return true;
    case EmfRecord::PolyBezier: rec.add(poly(Op::PolyBezier, r, false)); return true;
    case EmfRecord::Polygon: rec.add(poly(Op::Polygon, r, false)); return true;
    case EmfRecord::Polyline: rec.add(poly(Op::Polyline, r, false)); return true;
    case EmfRecord::PolyBezierTo: rec.add(poly(Op::PolyBezierTo, r, false)); return true;
    case EmfRecord::PolylineTo: rec.add(poly(Op::PolylineTo, r, false)); return true;
    case EmfRecord::PolyPolyline: rec.add(polyPoly(Op::PolyPolyline, r, false)); return true;
    case EmfRecord::PolyPolygon: rec.add(polyPoly(Op::PolyPolygon, r, false)); return true;
    case EmfRecord::PolyBezier16: rec.add(poly(Op::PolyBezier, r, true)); return true;
    case EmfRecord::Polygon16: rec.add(poly(Op::Polygon, r, true)); return true;
    case EmfRecord::Polyline16: rec.add(poly(Op::Polyline, r, true)); return true;
    case EmfRecord::PolyBezierTo16: rec.add(poly(Op::PolyBezierTo, r, true)); return true;
    case EmfRecord::PolylineTo16: rec.add(poly(Op::PolylineTo, r, true)); return true;
    case EmfRecord::PolyPolyline16: rec.add(polyPoly(Op::PolyPolyline, r, true)); return true;
    case EmfRecord::PolyPolygon16: rec.add(polyPoly(Op::PolyPolygon, r, true)); return true;
    case EmfRecord::PolyDraw: rec.add(polyDraw(r, false)); return true;
    case EmfRecord::PolyDraw16: rec.add(polyDraw(r, true)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- shapes

// Arc, Chord, Pie, ArcTo: the box, then where the arc starts and ends.
Cmd arc(Op op, Reader &r)
{
    // The bounding box, then the start point, then the end point.
    Cmd c(op);
    c.setRect(rectL(r));
    const QPointF start = pointL(r);
    const QPointF end = pointL(r);
    c.setArcEnds(start, end);
    return c;
}

// Centre, radius, then start and sweep angles as floats.
Cmd angleArc(Reader &r)
{
    Cmd c(Op::AngleArc);
    c.setPoint(pointL(r));
    AngleArcParams &a = c.angleArc();
    a.radius = r.u32();
    a.startAngle = r.f32();
    a.sweepAngle = r.f32();
    // NaN or infinite angles fail the record.
    if (!std::isfinite(a.startAngle) || !std::isfinite(a.sweepAngle))
        Reader::fail();
    // The sweep is clamped to ±3600 rather than rejected.
    a.sweepAngle = qBound(-3600.0, a.sweepAngle, 3600.0);
    return c;
}

// Ellipse, Rectangle and RoundRect: the box, and for RoundRect the corner's size.
Cmd shape(Op op, Reader &r)
{
    // The bounding box; RoundRect follows it with the corner's width and height, stored as a
    // point.
    Cmd c(op);
    c.setRect(rectL(r));
    if (op == Op::RoundRect) {
        const QPointF corner = pointL(r);
        c.setCorner(QSizeF(corner.x(), corner.y()));
    }
    return c;
}

// Returns false for types outside this group.
bool parseShapeRecord(Record &rec)
{
    Reader &r = rec.r;
    switch (rec.type) {
    case EmfRecord::Ellipse: rec.add(shape(Op::Ellipse, r)); return true;
    case EmfRecord::Rectangle: rec.add(shape(Op::Rectangle, r)); return true;
    case EmfRecord::RoundRect: rec.add(shape(Op::RoundRect, r)); return true;
    case EmfRecord::Arc: rec.add(arc(Op::Arc, r)); return true;
    case EmfRecord::Chord: rec.add(arc(Op::Chord, r)); return true;
    case EmfRecord::Pie: rec.add(arc(Op::Pie, r)); return true;
    case EmfRecord::ArcTo: rec.add(arc(Op::ArcTo, r)); return true;
    case EmfRecord::AngleArc: rec.add(angleArc(r)); return true;
    case EmfRecord::SetPixelV: {
        Cmd c(Op::SetPixel);
        c.setPoint(pointL(r));
        c.setColor(colorRef(r));
        rec.add(std::move(c));
        return true;
    }
    default: return false;
    }
}

// ---------------------------------------------------------------- regions

// FillRgn, FrameRgn, InvertRgn, PaintRgn: bounds, the region's size, the brush (FillRgn,
// FrameRgn), the frame's width and height (FrameRgn), then the region.
Cmd regionCommand(Op op, Reader &r)
{
    // After the bounds comes the region's byte size. The optional brush and frame fields follow,
    // and then the region. For FrameRgn that is 16+4+4+8 = 32 bytes before the RGNDATA.
    r.skip(16);
    const quint32 size = r.u32();
    Cmd c(op);
    RegionParams &p = c.regionParams();
    if (op == Op::FillRegion || op == Op::FrameRegion)
        p.brush = r.u32();
    if (op == Op::FrameRegion) {
        p.frameWidth = r.i32();
        p.frameHeight = r.i32();
    }
    // The region is read from the current position, after the optional fields, over the size read
    // earlier.
    c.setRegion(regionData(r.sub(size)));
    return c;
}

// Returns false for types outside this group.
bool parseRegionRecord(Record &rec)
{
    switch (rec.type) {
    case EmfRecord::FillRgn: rec.add(regionCommand(Op::FillRegion, rec.r)); return true;
    case EmfRecord::FrameRgn: rec.add(regionCommand(Op::FrameRegion, rec.r)); return true;
    case EmfRecord::InvertRgn: rec.add(regionCommand(Op::InvertRegion, rec.r)); return true;
    case EmfRecord::PaintRgn: rec.add(regionCommand(Op::PaintRegion, rec.r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- bitmaps

// TransparentBlt: the pixels of the key colour become transparent, the others opaque.
QImage withTransparentKey(const QImage &image, quint32 key)
{
    // The key is a COLORREF, red in the low byte. For example, 0x0000FF00 is pure green (0,255,0).
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb k = qRgb(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF);
    for (int yy = 0; yy < img.height(); ++yy) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(yy));
        for (int xx = 0; xx < img.width(); ++xx)
            line[xx] = (line[xx] & 0xFFFFFF) == (k & 0xFFFFFF) ? 0 : (line[xx] | 0xFF000000u);
    }
    return img;
}

// BitBlt, StretchBlt, AlphaBlend, TransparentBlt. A BitBlt or StretchBlt without a bitmap fills
// with the brush; an AlphaBlend or TransparentBlt without one draws nothing.
void blit(Record &rec)
{
    // Layout: bounds, destination x, y, w, h, the operation word, source origin, source transform,
    // background colour, usage, then the bitmap's offsets and sizes.
    Reader &r = rec.r;
    r.skip(16);
    Cmd c(Op::Bitmap);
    const qint32 x = r.i32(), y = r.i32(), w = r.i32(), h = r.i32();
    // The raster operation, the blend function of AlphaBlend, the colour TransparentBlt leaves out.
    const quint32 operation = r.u32();
    c.blit().rop = Rop3(operation);
    const qint32 xSrc = r.i32(), ySrc = r.i32();
    r.skip(24); // source transform
    r.u32();    // source background colour
    const auto usage = DibUsage(r.u32());
    const quint32 offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
    qint32 wSrc = w, hSrc = h;
    // BitBlt has no source size, so the source is as large as the destination. The other three
    // records append it.
    if (rec.type != EmfRecord::BitBlt) {
        wSrc = r.i32();
        hSrc = r.i32();
    }
    c.setRect(QRectF(x, y, w, h));
    c.blit().source = QRectF(xSrc, ySrc, wSrc, hSrc);
    const bool alphaBlend = rec.type == EmfRecord::AlphaBlend, transparent = rec.type == EmfRecord::TransparentBlt;
    // With no BITMAPINFO, BitBlt and StretchBlt still add the command, to be painted from the
    // raster operation and brush.
    if (cbBmi == 0) {
        if (!alphaBlend && !transparent)
            rec.add(std::move(c));
        return;
    }
    // A damaged bitmap fails the whole record here, unlike patternBrush, which keeps its command.
    const Dib dib = bitmapAt(rec.whole, offBmi, cbBmi, offBits, cbBits, usage);
    if (alphaBlend) {
        BitmapParams &b = c.blit();
        b.alphaBlend = true;
        // The constant alpha byte is scaled to 0..1; for example, 128 gives about 0.502.
        b.opacity = ((operation >> BlendConstantAlphaShift) & 0xFF) / 255.0;
        const bool srcAlpha = operation & BlendSourceAlpha;
        // Without the source-alpha flag the bitmap's alpha bytes are dropped by converting to
        // RGB32, so only the constant opacity applies.
        c.setImage(srcAlpha ? dib.image : dib.image.convertToFormat(QImage::Format_RGB32));
        b.rop = Rop3::SrcCopy;
    } else if (transparent) {
        // TransparentBlt's operation word is the key colour, not a ROP, so the ROP is forced to
        // SrcCopy after it.
        c.setImage(withTransparentKey(dib.image, operation));
        c.blit().rop = Rop3::SrcCopy;
    } else {
        c.setImage(dib.image.convertToFormat(QImage::Format_RGB32));
    }
    rec.add(std::move(c));
}

// SetDIBitsToDevice, StretchDIBits.
Cmd dibBits(Record &rec)
{
    // Layout: bounds, destination x and y, source x, y, w and h, the bitmap's offsets and sizes,
    // then usage. Here usage comes after the offsets, unlike in blit.
    Reader &r = rec.r;
    r.skip(16);
    Cmd c(Op::Bitmap);
    const qint32 x = r.i32(), y = r.i32();
    const qint32 xSrc = r.i32(), ySrc = r.i32(), wSrc = r.i32(), hSrc = r.i32();
    const quint32 offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
    const auto usage = DibUsage(r.u32());
    qint32 w = wSrc, h = hSrc;
    // Only StretchDIBits carries a ROP and a destination size. SetDIBitsToDevice copies at the
    // source size.
    if (rec.type == EmfRecord::StretchDIBits) {
        c.blit().rop = Rop3(r.u32());
        w = r.i32();
        h = r.i32();
    } else {
        c.blit().rop = Rop3::SrcCopy;
    }
    const Dib dib = bitmapAt(rec.whole, offBmi, cbBmi, offBits, cbBits, usage);
    c.setImage(dib.image.convertToFormat(QImage::Format_RGB32));
    c.setRect(QRectF(x, y, w, h));
    // The source rectangle is measured from the bitmap's bottom row.
    c.blit().source = QRectF(xSrc, c.image().height() - ySrc - hSrc, wSrc, hSrc);
    return c;
}

// GradientFill: rectangles only, vertices with 16-bit colours. One command per rectangle.
void gradientFill(Record &rec)
{
    // The 16-byte bounds, then the vertex count, the mesh count and the mode.
    Reader &r = rec.r;
    r.skip(16);
    const quint32 nVer = r.u32(), nTri = r.u32(), mode = r.u32();
    // Triangle mode and oversized counts are dropped silently; the record draws nothing and does
    // not fail.
    if (mode > quint32(GradientMode::RectVertical) || nVer > 100000 || nTri > 100000)
        return;
    struct V {
        QPointF p;
        QRgb c;
    };
    QVector<V> v;
    for (quint32 k = 0; k < nVer; ++k) {
        const QPointF p = pointL(r);
        // Each channel is 16-bit; the top byte is kept, so 0xFF00 gives 255. The fourth 16-bit
        // value, alpha, is dropped.
        const int red = r.u16() >> 8, green = r.u16() >> 8, blue = r.u16() >> 8;
        r.u16();
        v.append({p, qRgb(red, green, blue)});
    }
    // Each mesh entry is read as two vertex indexes, the upper-left and lower-right corners.
    // Entries with an index out of range are skipped, while the rest still draw.
    for (quint32 k = 0; k < nTri; ++k) {
        const quint32 a = r.u32(), b = r.u32();
        if (a >= nVer || b >= nVer)
            continue;
        Cmd c(Op::GradientRect);
        c.setRect(QRectF(v[int(a)].p, v[int(b)].p));
        c.setGradient({v[int(a)].c, v[int(b)].c, GradientMode(mode)});
        rec.add(std::move(c));
    }
}

// Returns false for types outside this group.
bool parseBitmapRecord(Record &rec)
{
    switch (rec.type) {
    case EmfRecord::BitBlt:
    case EmfRecord::StretchBlt:
    case EmfRecord::AlphaBlend:
    case EmfRecord::TransparentBlt: blit(rec); return true;
    case EmfRecord::SetDIBitsToDevice:
    case EmfRecord::StretchDIBits: rec.add(dibBits(rec)); return true;
    case EmfRecord::GradientFill: gradientFill(rec); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- text

// PolyTextOut: one text command per EMRTEXT.
void polyTextOut(Record &rec)
{
    // Skips the bounds, graphics mode and two scales, then reads the string count.
    Reader &r = rec.r;
    r.skip(16 + 12);
    const quint32 n = r.u32();
    // More than 100000 strings fails the record.
    if (n > 100000)
        Reader::fail();
    for (quint32 k = 0; k < n; ++k) {
        Cmd c(Op::Text);
        // The EMRTEXTs follow the count at a fixed 40-byte stride; r itself is never advanced. For
        // example, k = 2 starts 80 bytes after the count.
        parseText(rec.whole, c, rec.type == EmfRecord::PolyTextOutW, r.pos() + qint64(k) * EmrTextSize);
        rec.add(std::move(c));
    }
}

// Reference point, character count, options, then 12 bytes for graphics mode and scales.
Cmd smallTextOut(Reader &r)
{
    Cmd c(Op::Text);
    c.setPoint(pointL(r));
    const quint32 chars = r.u32();
    const quint32 options = r.u32();
    r.skip(12);
    const quint32 rectOptions = TextOptionOpaque | TextOptionClipped;
    // The opaque and clipped options are kept only when a rectangle is actually present.
    c.setTextOptions(options & ~rectOptions);
    // Unless NoRect is set, a rectangle comes next, before the characters.
    if (!(options & TextOptionNoRect)) {
        c.setRect(rectL(r));
        if (options & rectOptions) {
            c.addTextFlags(TextHasRect);
            c.setTextOptions(options);
        }
    }
    if (chars > 1'000'000)
        Reader::fail();
    // SmallChars means one byte per character; otherwise the characters are UTF-16 code units.
    if (options & TextOptionSmallChars) {
        c.setBytes(r.bytes(chars));
    } else {
        QString text;
        for (quint32 k = 0; k < chars; ++k)
            text.append(QChar(r.u16()));
        c.setText(text);
        c.addTextFlags(TextUnicode);
    }
    return c;
}

// Returns false for types outside this group.
bool parseTextRecord(Record &rec)
{
    switch (rec.type) {
    case EmfRecord::ExtTextOutA:
    case EmfRecord::ExtTextOutW: {
        Cmd c(Op::Text);
        // ExtTextOut holds a single EMRTEXT at a fixed place in the record.
        parseText(rec.whole, c, rec.type == EmfRecord::ExtTextOutW, ExtTextOutTextAt);
        rec.add(std::move(c));
        return true;
    }
    case EmfRecord::PolyTextOutA:
    case EmfRecord::PolyTextOutW: polyTextOut(rec); return true;
    case EmfRecord::SmallTextOut: rec.add(smallTextOut(rec.r)); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- one record

// Each group's parser takes the records of its group and leaves the others.
void parseRecord(EmfRecord type, const Reader &whole, Drawing &d)
{
    // whole serves both as the record for offsets and as the start of r.
    Record rec{type, whole, whole, d};
    rec.r.skip(8); // type and size
    // The first group that claims the type handles it. A type no group claims adds nothing and is
    // not an error.
    if (parseLineRecord(rec) || parseShapeRecord(rec) || parseStateRecord(rec) || parseObjectRecord(rec) ||
        parseMappingRecord(rec) || parseTextRecord(rec) || parsePathRecord(rec) || parseClipRecord(rec) ||
        parseRegionRecord(rec) || parseBitmapRecord(rec))
        return;
    // Comments (EMF+ and others), palettes, colour management: nothing to draw.
}

// The known lengths of the EMF header: the base one, with the pixel format, with OpenGL and size
// in micrometres.
constexpr quint32 HeaderSizes[] = {88, 100, 108};
// Smallest header accepted; parseEmf requires this many bytes, so the fields read in
// recoverHeaderSize are always present.
constexpr quint32 MinHeaderSize = HeaderSizes[0];

// A damaged header size: the header is one of its known lengths if a record follows. The
// description, when there is one, ends the header. 0 when none fits.
quint32 recoverHeaderSize(const QByteArray &bytes)
{
    // nDescription sits at offset 60 and offDescription at 64. The description's end is rounded up
    // to 4 bytes; for example, an offset of 108 with 10 characters gives 128.
    const auto *h = reinterpret_cast<const uchar *>(bytes.constData());
    const quint64 descEnd =
        (quint64(qFromLittleEndian<quint32>(h + 64)) + 2ull * qFromLittleEndian<quint32>(h + 60) + 3) & ~3ull;
    // The end of the description is used only if it lies inside the file and past the base header;
    // otherwise the base size is tried first.
    const quint32 afterDescription =
        descEnd >= MinHeaderSize && descEnd < quint64(bytes.size()) ? quint32(descEnd) : MinHeaderSize;
    // Each candidate is accepted only if a plausible record starts right after it: a known type,
    // and a size of at least 8 that is a multiple of 4 and fits in the file.
    for (quint32 candidate : {afterDescription, HeaderSizes[0], HeaderSizes[1], HeaderSizes[2]}) {
        if (qsizetype(candidate) + 8 > bytes.size())
            continue;
        const auto *p = h + candidate;
        const quint32 t = qFromLittleEndian<quint32>(p), s = qFromLittleEndian<quint32>(p + 4);
        // candidate+8 does not exceed the file size here, so the subtraction cannot wrap.
        if (t >= quint32(EmfRecord::PolyBezier) && t <= quint32(EmfRecord::CreateColorSpaceW) && s >= 8 && s % 4 == 0 &&
            s <= quint32(bytes.size()) - candidate)
            return candidate;
    }
    return 0;
}

} // namespace

// Rejects files that are not EMF, then walks the records in order, turning each into commands in
// d.
void parseEmf(const QByteArray &bytes, Drawing &d)
{
    Reader file(bytes);
    d.emf = true;
    // Enough for the fixed header fields read below, including the ones recoverHeaderSize reads.
    if (!file.has(MinHeaderSize))
        throw Failure(texts::headerIncomplete);
    const auto type = EmfRecord(file.u32());
    quint32 headerSize = file.u32();
    if (type != EmfRecord::Header)
        throw Failure(texts::notEmf);
    // A header size that is too small, beyond the file or not a multiple of 4 is recovered rather
    // than failing outright.
    if (headerSize < MinHeaderSize || headerSize > quint32(bytes.size()) || headerSize % 4) {
        headerSize = recoverHeaderSize(bytes);
        if (!headerSize)
            throw Failure(texts::notEmf);
    }
    // The bounds and frame follow type and size.
    d.emfBounds = rectL(file);
    d.emfFrame = rectL(file);
    if (file.u32() != EmfSignature)
        throw Failure(texts::emfSignature);
    // Skips nVersion, nBytes, nRecords, nHandles, sReserved, nDescription, offDescription and
    // nPalEntries, 32 bytes in all.
    file.skip(4 + 4 + 4 + 2 + 2 + 4 + 4 + 4);
    const qint32 devW = file.i32(), devH = file.i32(), mmW = file.i32(), mmH = file.i32();
    // deviceRes is in pixels per millimetre. For example, 1920 px over 508 mm gives about 3.78.
    // Without usable sizes it falls back to 96 dpi, which is also about 3.78.
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0)
        d.deviceRes = QSizeF(double(devW) / mmW, double(devH) / mmH);
    else
        d.deviceRes = QSizeF(96 / 25.4, 96 / 25.4);
    // Records start right after the header, whatever lies between the fixed fields and that point.
    file.seek(headerSize);

    PlusParser plus(d);
    // Typical records are a few dozen bytes; reserving up front saves moving the list as it grows.
    d.cmds.reserve(std::size_t(qMin<qint64>(file.remaining() / 24, MaxCommands)));
    while (file.remaining() > 0) {
        if (!file.has(8)) {
            d.truncated = true;
            break;
        }
        const qsizetype start = file.pos();
        const auto recType = EmfRecord(file.u32());
        const quint32 size = file.u32();
        // The 8 header bytes were already read, so a record may be as long as remaining+8. A bad
        // size marks the drawing truncated and stops.
        if (size < 8 || size % 4 || size > quint32(file.remaining() + 8)) {
            d.truncated = true;
            break;
        }
        // Back to the record's start, so rec includes type and size and in-record offsets count
        // from its start. The loop relies on sub moving file past the record.
        file.seek(start);
        Reader rec = file.sub(size);
        // EOF ends the walk; anything after it is ignored.
        if (recType == EmfRecord::Eof)
            break;
        // A comment's data size follows type and size. The body is capped to what the record
        // holds.
        if (recType == EmfRecord::Comment && size >= 16) {
            Reader data = rec;
            data.skip(8);
            const quint32 dataSize = data.u32();
            Reader body = data.sub(qMin<qint64>(dataSize, data.remaining()));
            // Comments that are not EMF+ are skipped. An EMF+ comment the parser refuses ends the
            // walk.
            if (PlusParser::isPlusComment(body) && !plus.comment(body))
                break;
            continue;
        }
        // While EMF+ says the GDI records duplicate its drawing, they are counted and skipped.
        if (!plus.gdiDrawn()) { // the dual rule (see EmfPlusParser.h)
            ++d.gdiRecordsLeftOut;
            continue;
        }
        // addRecord runs the parse; when it returns false the walk stops.
        if (!addRecord(d, [&] { parseRecord(recType, rec, d); }))
            break;
    }
}

} // namespace metafile
