// EMF+ records and objects: every count and size checked against
// the record it comes in, every object index against the 64 slots of the table.

#include "EmfPlusParser.h"

#include "Metafile.h"

#include <cmath>
#include <cstring>
#include <QBuffer>
#include <QImageReader>
#include <QtMath>

namespace metafile {

namespace {

constexpr quint32 MaxPlusPoints = 4'000'000;
constexpr int MaxRegionDepth = 64;
constexpr quint32 MaxStringLength = 65536; // characters of one string laid out
constexpr int MaxBitmapSide = 32767;
constexpr qint64 MaxBitmapPixels = 64ll * 1024 * 1024;
constexpr double Far = 1e9; // coordinates past this are damage

// How deep the metafile images being read on this thread are nested.
thread_local int nesting = 0;

// `[[noreturn]]` lets a reader call this in a switch's default or after a bad count without
// returning a value; every check in this file stops reading through it.
[[noreturn]] void fail() { Reader::fail(); }

// Reads a 32-bit float and rejects NaN, infinities and magnitudes above Far. Every coordinate,
// width, angle and matrix entry read this way therefore reaches Qt finite and bounded.
double number(Reader &r)
{
    const float f = r.f32();
    if (!std::isfinite(f) || std::abs(double(f)) > Far)
        fail();
    return f;
}

// The file's 32-bit value is taken whole as a QRgb, with alpha in the top byte.
QColor argb(Reader &r) { return QColor::fromRgba(r.u32()); }

QPointF pointF(Reader &r)
{
    // x is read in its own statement because C++ leaves argument evaluation order unspecified;
    // QPointF(number(r), number(r)) could read y first.
    const double x = number(r);
    return QPointF(x, number(r));
}

QRectF rectF(Reader &r)
{
    // Four separate initialisers in one declaration run left to right, so x, y, w and h are read
    // in file order.
    const double x = number(r), y = number(r), w = number(r), h = number(r);
    return QRectF(x, y, w, h);
}

QRectF rect(Reader &r, bool compressed)
{
    // The compressed form is four signed 16-bit values (8 bytes), the other four floats (16
    // bytes); rects() checks its counts against these same sizes.
    if (!compressed)
        return rectF(r);
    const qint16 x = r.i16(), y = r.i16(), w = r.i16(), h = r.i16();
    return QRectF(x, y, w, h);
}

QTransform matrix(Reader &r)
{
    // Six floats in the order m11, m12, m21, m22, dx, dy, which is the order of QTransform's
    // affine constructor.
    double m[6];
    for (double &v : m)
        v = number(r);
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// EmfPlusInteger7 or EmfPlusInteger15.
int packedInteger(Reader &r)
{
    // With the top bit clear, one byte holds a 7-bit signed value: 0x7F has bit 0x40 set and gives
    // 0x7F - 0x80 = -1. With it set, two bytes hold 15 bits: 0x80 0x05 gives 5, and 0xC0 0x00
    // gives 0x4000 - 0x8000 = -16384.
    const quint8 first = r.u8();
    if (!(first & 0x80)) {
        int v = first & 0x7F;
        return v & 0x40 ? v - 0x80 : v;
    }
    int v = (first & 0x7F) << 8 | r.u8();
    return v & 0x4000 ? v - 0x8000 : v;
}

// count points as the flags say: relative (EmfPlusPointR), 16-bit, or floats.
QPolygonF points(Reader &r, quint32 count, bool relative, bool compressed)
{
    // The fewest bytes one point can take, so the check fails on an impossible count before
    // reserve() allocates. Relative points are two one-byte integers at least, compressed ones 4
    // bytes and floats 8.
    const qint64 least = relative ? 2 : compressed ? 4 : 8;
    if (count > MaxPlusPoints || qint64(count) * least > r.remaining())
        fail();
    QPolygonF out;
    out.reserve(int(count));
    // Relative points add up from the origin: deltas (5,5) then (-1,0) give the points (5,5) and
    // (4,5).
    QPointF at(0, 0);
    for (quint32 k = 0; k < count; ++k) {
        if (relative) {
            const int dx = packedInteger(r);
            at += QPointF(dx, packedInteger(r));
            out.append(at);
        } else if (compressed) {
            const qint16 x = r.i16();
            out.append(QPointF(x, r.i16()));
        } else {
            out.append(pointF(r));
        }
    }
    return out;
}

QPolygonF recordPoints(Reader &r, quint16 flags, quint32 count)
{
    return points(r, count, flags & PlusFlagRelative, flags & PlusFlagCompressed);
}

// ------------------------------------------------------------------ objects

QPainterPath readPath(Reader r)
{
    r.u32(); // version
    // count gives both the number of points and the number of point-type bytes; the points come
    // first, then the types.
    const quint32 count = r.u32();
    const quint32 flags = r.u32();
    // Path point flags: relative points 0x0800, run-length coded types 0x1000, 16-bit points 0x4000.
    const QPolygonF pts = points(r, count, flags & 0x0800, flags & 0x4000);
    QVector<quint8> types;
    types.reserve(int(count));
    // Run-length types are pairs of bytes: a run count in the low 6 bits, then the type repeated
    // that many times. The last run is cut to what count still needs.
    if (flags & 0x1000) {
        while (quint32(types.size()) < count) {
            const quint8 run = r.u8();
            const quint8 type = r.u8();
            const int n = run & 0x3F;
            for (int k = 0; k < n && quint32(types.size()) < count; ++k)
                types.append(type);
            // A run of zero would add nothing and loop forever, so it fails; the append loop above
            // adds nothing when n is 0.
            if (n == 0)
                fail();
        }
    } else {
        const QByteArray bytes = r.bytes(count);
        for (char b : bytes)
            types.append(quint8(b));
    }
    QPainterPath path;
    // The low 3 bits of a type select the element. 0 starts a figure. 3 takes this point and the
    // next two as one cubic Bézier, or a line if fewer than two follow. Anything else draws a
    // line.
    for (int k = 0; k < pts.size(); ++k) {
        const quint8 t = types[k];
        switch (t & 0x07) {
        case 0: path.moveTo(pts[k]); break;
        case 3:
            if (k + 2 < pts.size()) {
                path.cubicTo(pts[k], pts[k + 1], pts[k + 2]);
                k += 2;
            } else {
                path.lineTo(pts[k]);
            }
            break;
        default: path.lineTo(pts[k]); break;
        }
        // After a curve, k has moved to the curve's last point, so it is that point's 0x80 bit
        // that closes the figure.
        if (types[k] & 0x80)
            path.closeSubpath();
    }
    return path;
}

// A path of many elements is combined by its bounding box: boolean operations grow faster
// than their elements.
constexpr int MaxCombinedElements = 4000;

QPainterPath bigRect()
{
    QPainterPath p;
    // The whole plane stands in as a square of side 2 × Far around the origin, covering every
    // coordinate number() accepts.
    p.addRect(QRectF(-Far, -Far, 2 * Far, 2 * Far));
    return p;
}

QPainterPath simple(const QPainterPath &p, int budget)
{
    // Over budget, the path becomes its control-point rectangle, which only grows the area: with a
    // budget of 2000, a 2500-element path turns into one rectangle.
    if (p.elementCount() <= budget)
        return p;
    QPainterPath box;
    box.addRect(p.controlPointRect());
    return box;
}

PlusRegion readRegionNode(Reader &r, int depth, quint32 &nodes);

PlusRegion readRegion(Reader r)
{
    r.u32(); // version
    quint32 nodes = r.u32();
    // nodes is the file's node count plus one for the root. readRegionNode takes one per node it
    // reads, so a tree with more nodes than announced fails instead of recursing on.
    if (nodes > 100000)
        fail();
    nodes += 1;
    return readRegionNode(r, 0, nodes);
}

PlusRegion readRegionNode(Reader &r, int depth, quint32 &nodes)
{
    // Depths 0 to 64 are allowed, which bounds the recursion whatever the node count says.
    if (depth > MaxRegionDepth || nodes == 0)
        fail();
    --nodes;
    const quint32 type = r.u32();
    PlusRegion out;
    switch (type) {
    // Leaf types are handled here: a rectangle, a path preceded by its byte size, the empty
    // region, and the infinite region.
    case 0x10000000: out.path.addRect(rectF(r)); return out;
    case 0x10000001: {
        const quint32 size = r.u32();
        out.path = readPath(r.sub(size));
        return out;
    }
    case 0x10000002: return out;
    case 0x10000003: out.infinite = true; return out;
    default: break;
    }
    // Any other type must be a combining node from 1 to 5, whose left child is read before its
    // right. Type 1 becomes PlusCombine::Intersect and type 5 Complement, while 0, which would
    // mean Replace, fails.
    if (type < 1 || type > 5)
        fail();
    const PlusRegion left = readRegionNode(r, depth + 1, nodes);
    const PlusRegion right = readRegionNode(r, depth + 1, nodes);
    // The node types run and, or, xor, exclude, complement: CombineMode's order less replace.
    return combineRegions(left, right, PlusCombine(type));
}

// Stops of a gradient from a start colour to an end colour, with the file's blend if any.
void blendFactors(Reader &r, const QColor &from, const QColor &to, QGradientStops &stops)
{
    const quint32 n = r.u32();
    // n positions then n factors, 4 bytes each, hence 8 bytes per pair.
    if (n > 4096 || qint64(n) * 8 > r.remaining())
        fail();
    QVector<double> pos, factor;
    for (quint32 k = 0; k < n; ++k)
        pos.append(number(r));
    for (quint32 k = 0; k < n; ++k)
        factor.append(number(r));
    stops.clear();
    for (quint32 k = 0; k < n; ++k) {
        // Factors and positions are clamped to [0, 1], and each factor mixes the channels
        // linearly: 0.25 between opaque red and opaque blue gives 75% red, 25% blue, alpha 1.
        const double f = qBound(0.0, factor[k], 1.0);
        const QColor c = QColor::fromRgbF(
            float(from.redF() * (1 - f) + to.redF() * f), float(from.greenF() * (1 - f) + to.greenF() * f),
            float(from.blueF() * (1 - f) + to.blueF() * f), float(from.alphaF() * (1 - f) + to.alphaF() * f));
        stops.append({qBound(0.0, pos[k], 1.0), c});
    }
}

void presetColors(Reader &r, QGradientStops &stops)
{
    const quint32 n = r.u32();
    // n positions then n ARGB colours, 8 bytes per stop; the colours are read after all positions.
    if (n > 4096 || qint64(n) * 8 > r.remaining())
        fail();
    QVector<double> pos;
    for (quint32 k = 0; k < n; ++k)
        pos.append(number(r));
    stops.clear();
    for (quint32 k = 0; k < n; ++k)
        stops.append({qBound(0.0, pos[k], 1.0), argb(r)});
}

// QGradient wants stops in order, none at the same place twice.
QGradientStops ordered(QGradientStops stops)
{
    // The stable sort keeps file order among equal positions. Each stop at or before the last one
    // kept is then moved 1e-6 past it, so positions 0.5 and 0.5 become 0.5 and 0.500001.
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QGradientStops out;
    for (const auto &s : stops) {
        if (!out.isEmpty() && s.first <= out.last().first)
            out.append({qMin(1.0, out.last().first + 1e-6), s.second});
        else
            out.append(s);
    }
    return out;
}

std::shared_ptr<PlusImage> readImage(Reader r, Drawing &d);

std::shared_ptr<PlusBrush> readBrush(Reader r, Drawing &d)
{
    r.u32(); // version
    // The type picks solid (0), hatch (1), texture (2), path gradient (3) or linear (4); any other
    // type fails.
    const quint32 type = r.u32();
    auto b = std::make_shared<PlusBrush>();
    switch (type) {
    case 0: b->color = argb(r); break;
    case 1:
        b->kind = PlusBrush::Hatch;
        b->hatch = r.u32();
        b->color = argb(r);
        b->back = argb(r);
        break;
    case 2: {
        b->kind = PlusBrush::Texture;
        const quint32 flags = r.u32();
        b->wrap = r.u32();
        // Flag 0x0002 announces a brush transform in the texture, path gradient and linear
        // brushes; it must be read before the image, boundary or blend data that follow it.
        if (flags & 0x0002)
            b->transform = matrix(r);
        // The image fills the rest of the brush. A metafile image has no bitmap, so such a texture
        // becomes a mid-grey solid brush.
        const auto image = readImage(r.sub(r.remaining()), d);
        if (image && !image->bitmap.isNull())
            b->texture = image->bitmap;
        else
            b->kind = PlusBrush::Solid, b->color = QColor(128, 128, 128);
        break;
    }
    case 3: {
        b->kind = PlusBrush::PathGradient;
        const quint32 flags = r.u32();
        b->wrap = r.u32();
        const QColor centre = argb(r);
        b->center = pointF(r);
        const quint32 n = r.u32();
        // Each surrounding colour is 4 bytes of ARGB. Only the first is kept as the gradient's
        // outer colour; the rest are read past so the boundary can be found.
        if (n > 100000 || qint64(n) * 4 > r.remaining())
            fail();
        QColor surround = centre;
        for (quint32 k = 0; k < n; ++k) {
            const QColor c = argb(r);
            if (k == 0)
                surround = c;
        }
        // Flag 0x0001 gives the boundary as a path after its byte size; otherwise it is a count of
        // float points, closed into a polygon.
        if (flags & 0x0001) {
            const qint32 size = r.i32();
            b->boundary = readPath(r.sub(size));
        } else {
            const qint32 count = r.i32();
            if (count < 0)
                fail();
            b->boundary.addPolygon(points(r, quint32(count), false, false));
            b->boundary.closeSubpath();
        }
        if (flags & 0x0002)
            b->transform = matrix(r);
        // From the centre (0) out to the boundary (1); the file counts from the boundary in.
        b->stops = {{0, centre}, {1, surround}};
        // Blend factors run from the surrounding colour to the centre colour, because the file
        // measures from the boundary inward.
        QGradientStops fromBoundary;
        if (flags & 0x0004)
            presetColors(r, fromBoundary);
        else if (flags & 0x0008)
            blendFactors(r, surround, centre, fromBoundary);
        // Each file position p becomes 1 - p, so a preset stop 0.2 from the boundary lands 0.8
        // from the centre; ordered() then sorts the reversed list.
        if (!fromBoundary.isEmpty()) {
            b->stops.clear();
            for (const auto &s : fromBoundary)
                b->stops.append({1 - s.first, s.second});
        }
        b->stops = ordered(b->stops);
        b->color = centre;
        break;
    }
    case 4: {
        b->kind = PlusBrush::Linear;
        const quint32 flags = r.u32();
        b->wrap = r.u32();
        b->rect = rectF(r);
        const QColor start = argb(r), end = argb(r);
        // Eight bytes after the two colours are not used by this reader.
        r.skip(8);
        if (flags & 0x0002)
            b->transform = matrix(r);
        b->stops = {{0, start}, {1, end}};
        // A preset or blend replaces the two-stop default built just above; without either flag,
        // the gradient stays a plain start-to-end blend.
        if (flags & 0x0004)
            presetColors(r, b->stops);
        else if (flags & 0x0008)
            blendFactors(r, start, end, b->stops);
        else if (flags & 0x0010)
            blendFactors(r, start, end, b->stops);
        b->stops = ordered(b->stops);
        b->color = start;
        break;
    }
    default: fail();
    }
    return b;
}

void skipCustomCap(Reader &r)
{
    // A custom cap is skipped whole by its size prefix, so nothing of its contents is read.
    const quint32 size = r.u32();
    r.skip(size);
}

std::shared_ptr<PlusPen> readPen(Reader r, Drawing &d)
{
    r.u32(); // version
    r.u32(); // type, 0
    auto p = std::make_shared<PlusPen>();
    // The optional fields follow in the order of their flag bits from 0x0001 up, and each is
    // present only when its bit is set. The order of these ifs must match the file.
    const quint32 flags = r.u32();
    p->unit = r.u32();
    p->width = number(r);
    if (flags & 0x0001)
        p->transform = matrix(r);
    if (flags & 0x0002)
        p->startCap = r.i32();
    if (flags & 0x0004)
        p->endCap = r.i32();
    if (flags & 0x0008)
        p->join = r.u32();
    // The miter limit is clamped to 1..1000; widths from the file are not clamped here.
    if (flags & 0x0010)
        p->miterLimit = qBound(1.0, number(r), 1000.0);
    if (flags & 0x0020)
        p->dashStyle = r.u32();
    if (flags & 0x0040)
        r.i32(); // the dashes' caps
    if (flags & 0x0080)
        p->dashOffset = number(r);
    if (flags & 0x0100) {
        const quint32 n = r.u32();
        if (n > 1024 || qint64(n) * 4 > r.remaining())
            fail();
        for (quint32 k = 0; k < n; ++k)
            p->dashes.append(qMax(0.0, number(r)));
        p->dashStyle = 5;
    }
    if (flags & 0x0200)
        r.i32();          // alignment: GDI+ draws an inset pen's middle on the line too, for open shapes
    if (flags & 0x0400) { // compound lines: drawn as one
        const quint32 n = r.u32();
        if (n > 1024)
            fail();
        r.skip(qsizetype(n) * 4);
    }
    if (flags & 0x0800)
        skipCustomCap(r);
    if (flags & 0x1000)
        skipCustomCap(r);
    // The brush follows. Some writers leave optional values their flags do not announce: the
    // brush is then found by its version's signature.
    Reader rest = r;
    // The scan moves 4 bytes at a time until a word's top 20 bits match PlusVersionSignature, with
    // at least 12 bytes left. If nothing matches, the scan stops with fewer than 12 bytes and the
    // brush is read from those.
    while (rest.remaining() >= 12) {
        Reader probe = rest;
        if ((probe.u32() >> 12) == PlusVersionSignature)
            break;
        rest.skip(4);
    }
    // The brush takes everything left in the pen object; probing on a copy keeps r where the
    // flagged fields ended.
    p->brush = readBrush(rest.sub(rest.remaining()), d);
    return p;
}

std::shared_ptr<PlusFont> readFont(Reader r)
{
    r.u32(); // version
    auto f = std::make_shared<PlusFont>();
    f->emSize = number(r);
    f->unit = r.u32();
    f->style = r.u32();
    // A word between the style and the family length is read past unused.
    r.u32();
    // The family name is a count of UTF-16 units, at most 256, each appended as one QChar.
    const quint32 n = r.u32();
    if (n > 256)
        fail();
    for (quint32 k = 0; k < n; ++k)
        f->family.append(QChar(r.u16()));
    return f;
}

std::shared_ptr<PlusStringFormat> readFormat(Reader r)
{
    r.u32(); // version
    auto f = std::make_shared<PlusStringFormat>();
    f->flags = r.u32();
    r.u32(); // language
    f->align = r.u32();
    f->lineAlign = r.u32();
    // Every field up to the margins is read in fixed order, so a format object must hold at least
    // these bytes.
    r.skip(8 + 4 + 4); // digit substitution and language, first tab offset, hotkey prefix
    f->leadingMargin = number(r);
    f->trailingMargin = number(r);
    return f;
}

// Pixel formats: bits per pixel in bits 8-15, indexed 0x10000, alpha 0x40000.
QImage bitmapPixels(Reader &r, qint32 w, qint32 h, qint32 stride, quint32 format)
{
    QVector<QRgb> palette;
    // Indexed formats carry a palette of at most 256 colours before the pixels; non-indexed
    // formats have none.
    if (format & 0x00010000) {
        r.u32(); // palette flags
        const quint32 n = r.u32();
        if (n > 256)
            fail();
        for (quint32 k = 0; k < n; ++k)
            palette.append(r.u32());
    }
    const int bits = (format >> 8) & 0xFF;
    // The packed row is rounded up to whole bytes: 10 pixels at 4 bits give (40 + 7) / 8 = 5
    // bytes.
    const qint64 rowBytes = (qint64(w) * bits + 7) / 8;
    // stride may exceed the packed row, and its padding is skipped. The whole stride × h block
    // must lie in the record before data points into it.
    if (bits == 0 || stride < rowBytes || qint64(stride) * h > r.remaining())
        fail();
    const uchar *data = reinterpret_cast<const uchar *>(r.data() + r.pos());
    QImage::Format f = QImage::Format_Invalid;
    switch (format) {
    case 0x00030101: f = QImage::Format_Mono; break;
    case 0x00030803: f = QImage::Format_Indexed8; break;
    case 0x00021005: f = QImage::Format_RGB555; break;
    case 0x00021006: f = QImage::Format_RGB16; break;
    case 0x00021808: f = QImage::Format_BGR888; break;
    case 0x00022009: f = QImage::Format_RGB32; break;
    case 0x0026200A: f = QImage::Format_ARGB32; break;
    case 0x000E200B: f = QImage::Format_ARGB32_Premultiplied; break;
    default: break;
    }
    QImage img;
    if (f != QImage::Format_Invalid) {
        // Row by row: the file's bytes need not be aligned as a QImage's are.
        img = QImage(w, h, f);
        if (img.isNull())
            throw Failure(texts::damagedBitmap(texts::outOfMemory));
        // Each row copies at most the packed row or the QImage row, whichever is shorter, so
        // stride padding never lands in the image.
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), data + qint64(y) * stride,
                        std::size_t(qMin<qint64>(rowBytes, img.bytesPerLine())));
        // Mono and Indexed8 images need a colour table. The palette is padded with black to 2 or
        // 256 entries and cut to that many.
        if (!palette.isEmpty() || f == QImage::Format_Mono || f == QImage::Format_Indexed8) {
            const int entries = f == QImage::Format_Mono ? 2 : 256;
            while (palette.size() < entries)
                palette.append(qRgb(0, 0, 0));
            img.setColorTable(palette.mid(0, entries));
        }
        if (f == QImage::Format_RGB32)
            img = img.convertToFormat(QImage::Format_RGB32);
    } else {
        // 4-bit indexed, 16-bit grey and alpha 1555 by hand; 48 and 64 bits take their high bytes.
        img = QImage(w, h, QImage::Format_ARGB32);
        if (img.isNull())
            throw Failure(texts::damagedBitmap(texts::outOfMemory));
        for (int y = 0; y < h; ++y) {
            const uchar *row = data + qint64(y) * stride;
            QRgb *out = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                switch (bits) {
                case 4: {
                    // Two pixels share a byte, the even one in the high nibble: pixel 3 is the low
                    // nibble of byte 1. Indexes past the palette draw black.
                    const int i = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                    out[x] = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
                    break;
                }
                case 16: {
                    // Pixels are little-endian. The grey format keeps the high byte; otherwise 5
                    // bits per channel are stretched to 0..255 (31 gives 255) and the top bit is
                    // all-or-nothing alpha, so 0x801F is opaque pure blue.
                    const quint16 v = quint16(row[2 * x] | row[2 * x + 1] << 8);
                    if (format == 0x00101004) {
                        const int g = v >> 8;
                        out[x] = qRgb(g, g, g);
                    } else {
                        out[x] = qRgba(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31,
                                       v & 0x8000 ? 255 : 0);
                    }
                    break;
                }
                // The 16-bit channels are stored blue, green, red (then alpha), each
                // little-endian, so bytes 1, 3, 5 and 7 of a pixel are the high bytes.
                case 48: out[x] = qRgb(row[6 * x + 5], row[6 * x + 3], row[6 * x + 1]); break;
                case 64: out[x] = qRgba(row[8 * x + 5], row[8 * x + 3], row[8 * x + 1], row[8 * x + 7]); break;
                // Any depth that matches no Qt format and none of these cases fails.
                default: fail();
                }
            }
        }
    }
    return img;
}

std::shared_ptr<PlusImage> readImage(Reader r, Drawing &d)
{
    r.u32(); // version
    const quint32 type = r.u32();
    auto image = std::make_shared<PlusImage>();
    // Type 1 is a bitmap, either raw pixels (kind 0) or a compressed file; type 2 is a metafile.
    // Any other type fails.
    if (type == 1) {
        const qint32 w = r.i32(), h = r.i32(), stride = r.i32();
        const quint32 format = r.u32();
        const quint32 kind = r.u32();
        if (kind == 0) {
            // Size limits are checked before any allocation, so a huge width or height fails
            // without touching memory.
            if (w <= 0 || h <= 0 || w > MaxBitmapSide || h > MaxBitmapSide || qint64(w) * h > MaxBitmapPixels)
                throw Failure(texts::damagedBitmap(texts::tooLarge));
            image->bitmap = bitmapPixels(r, w, h, stride, format);
        } else {
            // PNG, JPEG, GIF, TIFF, BMP: Qt's readers, held to the size limit before they decode.
            QByteArray bytes = r.bytes(r.remaining());
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // QImageReader counts this limit in megabytes. The header size, when the reader can
            // tell it without decoding, is checked first against the same side and pixel limits as
            // raw bitmaps.
            reader.setAllocationLimit(256);
            const QSize size = reader.size();
            if (size.isValid() && (size.width() > MaxBitmapSide || size.height() > MaxBitmapSide ||
                                   qint64(size.width()) * size.height() > MaxBitmapPixels))
                throw Failure(texts::damagedBitmap(texts::tooLarge));
            image->bitmap = reader.read();
            if (image->bitmap.isNull())
                throw Failure(texts::damagedBitmap(texts::embeddedImage));
        }
        image->size = image->bitmap.size();
        const qint64 bytes = image->bitmap.sizeInBytes();
        // d.imageBytes totals decoded bitmap bytes across the drawing and is checked against
        // MaxImageBytes before the image's bytes are added.
        if (d.imageBytes + bytes > MaxImageBytes)
            throw Failure(texts::damagedBitmap(texts::tooLarge));
        d.imageBytes += bytes;
    } else if (type == 2) {
        const quint32 kind = r.u32();
        const quint32 size = r.u32();
        // The declared size is cut to what the record holds rather than failing.
        QByteArray bytes = r.bytes(qMin<qint64>(size, r.remaining()));
        // GDI+ writes a placeable header padded to 24 bytes: the WMF header then starts two
        // bytes later than in a file.
        auto wmfHeaderAt = [&](qsizetype at) {
            return bytes.size() >= at + 4 && (bytes[at] == 1 || bytes[at] == 2) && bytes[at + 1] == 0 &&
                   bytes[at + 2] == char(WmfHeaderWords) && bytes[at + 3] == 0;
        };
        // Two padding bytes are removed only when the WMF header is not found at offset 22 but is
        // at 24, so a file already laid out as usual is left alone.
        if (bytes.startsWith(QByteArray::fromHex("d7cdc69a")) && !wmfHeaderAt(22) && wmfHeaderAt(24))
            bytes.remove(22, 2);
        Q_UNUSED(kind);
        // load() can parse an image that holds further metafile images on this same thread. The
        // thread-local count bounds that recursion and is lowered on both the success and the
        // exception path.
        if (nesting >= PlusParser::MaxNesting)
            fail();
        ++nesting;
        try {
            image->metafile = load(bytes);
        } catch (...) {
            --nesting;
            throw;
        }
        --nesting;
        image->size = image->metafile->naturalSize();
        // An EMF's source rectangles count its reference device's pixels: its frame on that
        // device; a placeable WMF's, the units of its box.
        Reader h(bytes);
        // For a placeable WMF, the u16 after the key is skipped and the box is read as left, top,
        // right, bottom. The box is used only when both its width and its height are non-zero.
        if (h.has(22) && h.u32() == WmfPlaceableKey) {
            h.u16();
            const qint16 l = h.i16(), t = h.i16(), rt = h.i16(), b = h.i16();
            if (rt != l && b != t)
                image->size = QSizeF(std::abs(rt - l), std::abs(b - t));
        }
        h.seek(0);
        // For an EMF header, the frame sits at offset 24 in hundredths of a millimetre, and the
        // device size sits at 72 in pixels and millimetres. A 21000-wide frame on a device 1920 px
        // across 320 mm gives 21000 / 100 × 1920 / 320 = 1260 source pixels.
        if (h.has(88) && h.u32() == quint32(EmfRecord::Header)) {
            h.seek(24);
            const qint32 l = h.i32(), t = h.i32(), rt = h.i32(), b = h.i32();
            h.seek(72);
            const qint32 devW = h.i32(), devH = h.i32(), mmW = h.i32(), mmH = h.i32();
            const QSizeF onDevice(double(rt - l) / 100 * devW / qMax(1, mmW),
                                  double(b - t) / 100 * devH / qMax(1, mmH));
            if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0 && onDevice.width() >= 1 && onDevice.height() >= 1 &&
                onDevice.width() < 1e7 && onDevice.height() < 1e7)
                image->size = onDevice;
        }
    } else {
        fail();
    }
    return image;
}

QPainterPath rectsPath(const QVector<QRectF> &rects)
{
    QPainterPath p;
    for (const QRectF &r : rects)
        p.addRect(r);
    return p;
}

QVector<QRectF> rects(Reader &r, quint16 flags)
{
    const quint32 n = r.u32();
    const qint64 each = flags & PlusFlagCompressed ? 8 : 16;
    // Each rectangle is 8 bytes compressed or 16 as floats, so the count is checked against the
    // bytes left before reserving.
    if (n > MaxPlusPoints || qint64(n) * each > r.remaining())
        fail();
    QVector<QRectF> out;
    out.reserve(int(n));
    for (quint32 k = 0; k < n; ++k)
        out.append(rect(r, flags & PlusFlagCompressed));
    return out;
}

// The transform that takes the source rectangle to the parallelogram of three points.
QTransform rectToPoints(const QRectF &src, const QPointF &ul, const QPointF &ur, const QPointF &ll)
{
    // A zero-width or zero-height source would divide by zero, so it fails.
    if (src.width() == 0 || src.height() == 0)
        fail();
    // Qt applies the left factor first. With source (0,0,100,50), ul (10,10), ur (210,10) and ll
    // (10,110), the corner (100,50) maps to the unit point (1,1), which then maps to (10 + 200 +
    // 0, 10 + 0 + 100) = (210,110).
    const QTransform toUnit =
        QTransform::fromTranslate(-src.x(), -src.y()) * QTransform::fromScale(1 / src.width(), 1 / src.height());
    const QTransform fromUnit(ur.x() - ul.x(), ur.y() - ul.y(), ll.x() - ul.x(), ll.y() - ul.y(), ul.x(), ul.y());
    return toUnit * fromUnit;
}

} // namespace

// ------------------------------------------------------------------ shared with the player

PlusRegion combineRegions(const PlusRegion &a, const PlusRegion &b, PlusCombine mode)
{
    PlusRegion out;
    // Each operand is held to half of MaxCombinedElements, so one boolean operation works on at
    // most 4000 elements.
    const int budget = MaxCombinedElements / 2;
    auto path = [&](const PlusRegion &r) { return r.infinite ? bigRect() : simple(r.path, budget); };
    switch (mode) {
    // Replace discards a whole, including whether it was infinite.
    case PlusCombine::Replace: return b;
    case PlusCombine::Intersect:
        // The infinite region is the identity for intersection, so no path operation is needed.
        if (a.infinite)
            return b;
        if (b.infinite)
            return a;
        out.path = simple(a.path, budget).intersected(simple(b.path, budget));
        return out;
    case PlusCombine::Union:
        if (a.infinite || b.infinite) {
            out.infinite = true;
            return out;
        }
        out.path = simple(a.path, budget).united(simple(b.path, budget));
        return out;
    case PlusCombine::Xor:
        // Two infinite regions give the empty region. Otherwise xor is the union minus the
        // intersection, with an infinite side drawn as bigRect().
        if (a.infinite && b.infinite)
            return out;
        out.path = path(a).united(path(b)).subtracted(path(a).intersected(path(b)));
        return out;
    case PlusCombine::Exclude:
        // Exclude keeps a minus b, so an infinite b leaves nothing.
        if (b.infinite)
            return out;
        out.path = path(a).subtracted(simple(b.path, budget));
        return out;
    case PlusCombine::Complement:
        // Complement keeps b minus a, the reverse of Exclude.
        if (a.infinite)
            return out;
        out.path = path(b).subtracted(simple(a.path, budget));
        return out;
    }
    // Reached only for a mode value outside the enumerators; it behaves as Replace.
    return b;
}

QPainterPath plusCurve(const QPolygonF &pts, double tension, bool closed, int offset, int segments)
{
    QPainterPath path;
    const int n = int(pts.size());
    if (n < 2)
        return path;
    // Each cardinal-spline segment becomes one cubic Bézier with control points at each point ±
    // its tangent, where the tangent is (next − previous) × tension / 3. At tension 0.5 with
    // points (0,0), (3,0), (6,3), the middle tangent is (1, 0.5).
    const double t = tension / 3;
    auto at = [&](int i) {
        // A closed curve wraps its indexes: with n = 4, index -1 becomes ((-1 % 4) + 4) % 4 = 3,
        // and an open one clamps to its ends.
        if (closed)
            return pts[((i % n) + n) % n];
        return pts[qBound(0, i, n - 1)];
    };
    auto tangent = [&](int i) {
        // The ends of an open curve use a one-sided difference, since they have no neighbour on
        // the other side.
        if (!closed && i == 0)
            return (at(1) - at(0)) * t;
        if (!closed && i == n - 1)
            return (at(n - 1) - at(n - 2)) * t;
        return (at(i + 1) - at(i - 1)) * t;
    };
    // A closed curve has n segments and an open one n - 1. A negative segment count means to the
    // end: with n = 5 open, offset 1 and 2 segments, the curve runs through points 1, 2 and 3.
    const int last = closed ? n : n - 1;
    const int first = qBound(0, offset, last);
    const int end = segments < 0 ? last : qMin(last, first + segments);
    path.moveTo(at(first));
    for (int i = first; i < end; ++i)
        path.cubicTo(at(i) + tangent(i), at(i + 1) - tangent(i + 1), at(i + 1));
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath plusArc(const QRectF &box, double start, double sweep, bool pie)
{
    QPainterPath path;
    // Only a box with no positive side gives an empty path; a box of zero height but positive
    // width still yields a flat arc.
    if (box.isEmpty() && !(box.width() > 0 || box.height() > 0))
        return path;
    const double rx = box.width() / 2, ry = box.height() / 2;
    // The ellipse's own angle of a ray at a degrees (y down), as Qt counts it (counter-clockwise).
    auto qtAngle = [&](double a) {
        const double r = qDegreesToRadians(a);
        // On a circle this is simply -a. On an ellipse 200 wide and 100 tall, a ray at 45° meets
        // it at parametric angle atan2(100 sin 45°, 50 cos 45°) ≈ 63.4°, so the result is -63.4.
        return -qRadiansToDegrees(std::atan2(rx * std::sin(r), ry * std::cos(r)));
    };
    sweep = qBound(-360.0, sweep, 360.0);
    double from = qtAngle(start);
    double span;
    // Full turns keep their direction without converting angles; a sweep past ±360 was clamped
    // just above.
    if (std::abs(sweep) >= 360) {
        span = sweep > 0 ? -360 : 360;
    } else {
        // Start 0 and sweep 270 on a circle give qtAngle(270) = 90 and a span of 90, which is
        // positive against a positive sweep, so 360 is subtracted to reach -270.
        span = qtAngle(start + sweep) - from;
        // The same direction as the sweep (clockwise on the page is negative for Qt).
        if (sweep > 0)
            while (span > 0)
                span -= 360;
        else if (sweep < 0)
            while (span < 0)
                span += 360;
        else
            span = 0;
        if (std::abs(span) > 360)
            span = std::fmod(span, 360);
    }
    if (pie) {
        // A pie starts at the centre, so arcTo adds one radius as a line and closeSubpath adds the
        // other.
        path.moveTo(box.center());
        path.arcTo(box, from, span);
        path.closeSubpath();
    } else {
        // arcMoveTo starts the subpath on the arc itself, so an open arc has no line from the
        // origin.
        path.arcMoveTo(box, from);
        path.arcTo(box, from, span);
    }
    return path;
}

// ------------------------------------------------------------------ the records

bool PlusParser::isPlusComment(const Reader &data)
{
    if (!data.has(4))
        return false;
    // The check peeks on a copy, so the caller's reader keeps its position.
    Reader r = data;
    return r.u32() == EmfPlusCommentId;
}

bool PlusParser::comment(Reader data)
{
    data.u32(); // "EMF+"
    // haveDC is cleared for every comment, so a GetDC record affects only the records after it in
    // the same comment.
    haveDC = false;
    while (data.remaining() >= 12 && !full) {
        const quint16 type = data.u16();
        const quint16 flags = data.u16();
        const quint32 size = data.u32();
        const quint32 dataSize = data.u32();
        // size counts the 12-byte header. A size smaller than that, or one that runs past the
        // comment, counts one damaged record and drops the rest of this comment.
        if (size < 12 || qint64(size) - 12 > data.remaining()) {
            ++d.damagedRecords;
            break;
        }
        Reader rec = data.sub(size - 12);
        // The body is cut to dataSize within the record; bytes after it are skipped along with the
        // record.
        Reader body = rec.slice(0, qMin<qint64>(dataSize, rec.size()));
        seen = true;
        // Once addRecord returns false, full is set, the loop stops, and the call returns false.
        if (!addRecord(d, [&] { record(type, flags, body); }))
            full = true;
    }
    return !full;
}

void PlusParser::add(Op op, std::shared_ptr<PlusParams> p)
{
    Cmd c(op);
    // The params travel with the command through a shared_ptr, so copies of a command share one
    // set of resolved objects.
    c.setPlus(std::move(p));
    d.cmds.push_back(std::move(c));
}

void PlusParser::record(quint16 type, quint16 flags, Reader r)
{
    const auto kind = PlusRecord(type);
    switch (kind) {
    case PlusRecord::Header: {
        r.u32(); // version
        r.u32(); // flags: the dual bit says the GDI records draw the same on their own
        const quint32 dpiX = r.u32(), dpiY = r.u32();
        // Each dpi must lie between 1 and 99999, or d.plusDpi keeps its previous value.
        if (dpiX > 0 && dpiX < 100000 && dpiY > 0 && dpiY < 100000)
            d.plusDpi = QSizeF(dpiX, dpiY);
        return;
    }
    case PlusRecord::GetDC: haveDC = true; return;
    case PlusRecord::Object: object(flags, r); return;
    default: break;
    }
    // Drawing records are tried first, then state records; records that neither knows, such as
    // hints and the rendering origin, add nothing.
    if (drawRecord(kind, flags, r))
        return;
    stateRecord(kind, flags, r);
}

void PlusParser::object(quint16 flags, Reader r)
{
    // The low byte is the slot, bits 8 to 14 are the type, and the top bit marks a continued
    // fragment; key is type and slot together.
    const quint8 id = flags & 0xFF;
    const auto type = PlusObjectType((flags >> 8) & 0x7F);
    const quint16 key = flags & 0x7FFF;
    if (flags & PlusFlagContinued) {
        const quint32 total = r.u32();
        // Every continued fragment repeats the total size. A different key, or no open object,
        // starts a fresh accumulation and drops any unfinished one.
        if (!pending.open || pending.flags != key) {
            pending = Pending();
            pending.open = true;
            pending.flags = key;
            pending.total = total;
        }
        // Both the declared total and the bytes gathered so far are held to PlusMaxObjectBytes,
        // and the accumulation is dropped before failing.
        if (total > PlusMaxObjectBytes || pending.data.size() + r.remaining() > PlusMaxObjectBytes) {
            pending = Pending();
            fail();
        }
        pending.data += r.bytes(r.remaining());
        // The object completes once the gathered bytes reach the total. With a total of 100000 and
        // 40000-byte fragments, the third continued fragment finishes it here.
        if (pending.data.size() < pending.total)
            return;
    } else if (pending.open && pending.flags == key) {
        // A fragment without the continued bit that carries the open key is taken as the last
        // piece and appended.
        if (pending.data.size() + r.remaining() > PlusMaxObjectBytes) {
            pending = Pending();
            fail();
        }
        pending.data += r.bytes(r.remaining());
    } else {
        pending = Pending();
        defineObject(id, type, r);
        return;
    }
    // The bytes are copied out before pending is reset, so the Reader reads data that outlives the
    // reset.
    const QByteArray whole = pending.data;
    pending = Pending();
    defineObject(id, type, Reader(whole));
}

void PlusParser::defineObject(quint8 id, PlusObjectType type, Reader r)
{
    // The slot byte can reach 255, but only 0 to 63 exist.
    if (id >= PlusObjectSlots)
        fail();
    // The new object is built apart and stored only after its reader returns.
    Object o;
    o.type = type;
    table[id] = Object(); // a damaged definition leaves the slot empty
    switch (type) {
    case PlusObjectType::Brush: o.brush = readBrush(r, d); break;
    case PlusObjectType::Pen: o.pen = readPen(r, d); break;
    case PlusObjectType::Path: o.path = std::make_shared<const QPainterPath>(readPath(r)); break;
    case PlusObjectType::Region: o.region = std::make_shared<const PlusRegion>(readRegion(r)); break;
    case PlusObjectType::Image: o.image = readImage(r, d); break;
    case PlusObjectType::Font: o.font = readFont(r); break;
    case PlusObjectType::StringFormat: o.format = readFormat(r); break;
    default: break; // image attributes, custom line caps: nothing drawn with them alone
    }
    table[id] = std::move(o);
}

const PlusParser::Object &PlusParser::slot(quint32 id, PlusObjectType type) const
{
    // A slot whose stored type differs from the one the record asks for fails, so a pen index
    // cannot be used as a brush.
    if (id >= PlusObjectSlots || table[id].type != type)
        fail();
    return table[id];
}

std::shared_ptr<const PlusBrush> PlusParser::brushOf(quint16 flags, quint32 value) const
{
    // With the S flag, the value is the colour itself, and a new solid brush is made for this
    // command alone.
    if (flags & PlusFlagColor) {
        auto b = std::make_shared<PlusBrush>();
        b->color = QColor::fromRgba(value);
        return b;
    }
    return slot(value, PlusObjectType::Brush).brush;
}

std::shared_ptr<const PlusPen> PlusParser::pen(quint32 id) const { return slot(id, PlusObjectType::Pen).pen; }

bool PlusParser::drawRecord(PlusRecord type, quint16 flags, Reader &r)
{
    auto p = std::make_shared<PlusParams>();
    // The low byte indexes the pen, region, path, image or font, as the record needs.
    const quint8 id = flags & 0xFF;
    const bool compressed = flags & PlusFlagCompressed;
    // Fill records keep this default; the other cases set their own op.
    Op op = Op::PlusFill;
    switch (type) {
    case PlusRecord::Clear:
        p->color = argb(r);
        op = Op::PlusClear;
        break;
    case PlusRecord::FillRects:
        p->brush = brushOf(flags, r.u32());
        p->path = rectsPath(rects(r, flags));
        break;
    case PlusRecord::DrawRects:
        p->pen = pen(id);
        p->path = rectsPath(rects(r, flags));
        op = Op::PlusStroke;
        break;
    case PlusRecord::FillPolygon: {
        p->brush = brushOf(flags, r.u32());
        const quint32 n = r.u32();
        p->path.addPolygon(recordPoints(r, flags, n));
        p->path.closeSubpath();
        break;
    }
    case PlusRecord::DrawLines: {
        p->pen = pen(id);
        const quint32 n = r.u32();
        p->path.addPolygon(recordPoints(r, flags, n));
        if (flags & PlusFlagClosed)
            p->path.closeSubpath();
        op = Op::PlusStroke;
        break;
    }
    case PlusRecord::FillEllipse:
        p->brush = brushOf(flags, r.u32());
        p->path.addEllipse(rect(r, compressed));
        break;
    case PlusRecord::DrawEllipse:
        p->pen = pen(id);
        p->path.addEllipse(rect(r, compressed));
        op = Op::PlusStroke;
        break;
    case PlusRecord::FillPie: {
        p->brush = brushOf(flags, r.u32());
        const double start = number(r), sweep = number(r);
        p->path = plusArc(rect(r, compressed), start, sweep, true);
        break;
    }
    case PlusRecord::DrawPie:
    case PlusRecord::DrawArc: {
        p->pen = pen(id);
        const double start = number(r), sweep = number(r);
        p->path = plusArc(rect(r, compressed), start, sweep, type == PlusRecord::DrawPie);
        op = Op::PlusStroke;
        break;
    }
    case PlusRecord::FillRegion: {
        const auto &region = *slot(id, PlusObjectType::Region).region;
        p->brush = brushOf(flags, r.u32());
        // The region's path is copied into the params, so a later redefinition of the slot does
        // not change this command.
        p->path = region.path;
        p->infinite = region.infinite;
        break;
    }
    case PlusRecord::FillPath:
        p->path = *slot(id, PlusObjectType::Path).path;
        p->brush = brushOf(flags, r.u32());
        break;
    case PlusRecord::DrawPath:
        p->path = *slot(id, PlusObjectType::Path).path;
        // For DrawPath the flags name the path, and the pen index sits in the body.
        p->pen = pen(r.u32());
        op = Op::PlusStroke;
        break;
    case PlusRecord::FillClosedCurve: {
        p->brush = brushOf(flags, r.u32());
        const double tension = number(r);
        const quint32 n = r.u32();
        p->path = plusCurve(recordPoints(r, flags, n), tension, true);
        // The W flag selects winding fill; without it the curve fills even-odd.
        p->path.setFillRule(flags & PlusFlagClosed ? Qt::WindingFill : Qt::OddEvenFill);
        break;
    }
    case PlusRecord::DrawClosedCurve: {
        p->pen = pen(id);
        const double tension = number(r);
        const quint32 n = r.u32();
        p->path = plusCurve(recordPoints(r, flags, n), tension, true);
        op = Op::PlusStroke;
        break;
    }
    case PlusRecord::DrawCurve: {
        p->pen = pen(id);
        const double tension = number(r);
        const quint32 offset = r.u32(), segments = r.u32(), n = r.u32();
        const QPolygonF pts = points(r, n, false, compressed);
        // The offset must index one of the points; the segment count is capped at n and then
        // clamped again by plusCurve.
        if (offset >= n)
            fail();
        p->path = plusCurve(pts, tension, false, int(offset), int(qMin<quint32>(segments, n)));
        op = Op::PlusStroke;
        break;
    }
    case PlusRecord::DrawBeziers: {
        p->pen = pen(id);
        const quint32 n = r.u32();
        const QPolygonF pts = recordPoints(r, flags, n);
        if (!pts.isEmpty())
            p->path.moveTo(pts[0]);
        // After the first point, each group of three adds one curve, and leftover points are
        // ignored: 7 points give two curves, 6 give one.
        for (int k = 1; k + 2 < pts.size(); k += 3)
            p->path.cubicTo(pts[k], pts[k + 1], pts[k + 2]);
        op = Op::PlusStroke;
        break;
    }
    case PlusRecord::DrawImage:
    case PlusRecord::DrawImagePoints: {
        p->image = slot(id, PlusObjectType::Image).image;
        // The image-attributes index is read and not used.
        r.u32(); // image attributes
        r.i32(); // the source rectangle's unit: pixels
        p->rect = rectF(r);
        if (type == PlusRecord::DrawImage) {
            const QRectF dst = rect(r, compressed);
            // The destination rectangle's top-left, top-right and bottom-left corners become the
            // parallelogram the source maps onto.
            p->matrix = rectToPoints(p->rect, dst.topLeft(), dst.topRight(), dst.bottomLeft());
        } else {
            const quint32 n = r.u32();
            // Exactly three points (upper-left, upper-right, lower-left) are required.
            if (n != 3)
                fail();
            const QPolygonF pts = recordPoints(r, flags, n);
            p->matrix = rectToPoints(p->rect, pts[0], pts[1], pts[2]);
        }
        op = Op::PlusImage;
        break;
    }
    case PlusRecord::DrawString: {
        p->font = slot(id, PlusObjectType::Font).font;
        p->brush = brushOf(flags, r.u32());
        const quint32 format = r.u32();
        // The format index is optional here. An index outside the table, or one that is not a
        // string format, leaves format null instead of failing.
        if (format < PlusObjectSlots && table[format].type == PlusObjectType::StringFormat)
            p->format = table[format].format;
        const quint32 length = r.u32();
        p->rect = rectF(r);
        if (qint64(length) * 2 > r.remaining() || length > MaxStringLength)
            fail();
        for (quint32 k = 0; k < length; ++k)
            p->text.append(QChar(r.u16()));
        op = Op::PlusText;
        break;
    }
    case PlusRecord::DrawDriverString: {
        p->font = slot(id, PlusObjectType::Font).font;
        p->brush = brushOf(flags, r.u32());
        p->value = r.u32(); // options
        const quint32 hasMatrix = r.u32();
        const quint32 n = r.u32();
        // Each glyph takes a 2-byte character and an 8-byte float origin, hence 10 bytes per
        // glyph.
        if (qint64(n) * 10 > r.remaining() || n > MaxStringLength)
            fail();
        for (quint32 k = 0; k < n; ++k)
            p->text.append(QChar(r.u16()));
        p->points = points(r, n, false, false);
        // Any non-zero hasMatrix value means six matrix floats follow the origins.
        if (hasMatrix)
            p->matrix = matrix(r);
        op = Op::PlusDriverText;
        break;
    }
    default: return false;
    }
    add(op, std::move(p));
    return true;
}

bool PlusParser::stateRecord(PlusRecord type, quint16 flags, Reader &r)
{
    auto p = std::make_shared<PlusParams>();
    Op op;
    switch (type) {
    case PlusRecord::SetWorldTransform:
        p->matrix = matrix(r);
        op = Op::PlusSetWorld;
        break;
    case PlusRecord::ResetWorldTransform: op = Op::PlusSetWorld; break;
    case PlusRecord::MultiplyWorldTransform:
        p->matrix = matrix(r);
        // value is 1 when the A flag says the matrix is multiplied after the current transform, 0
        // when before.
        p->value = flags & PlusFlagAppend ? 1 : 0;
        op = Op::PlusMultiplyWorld;
        break;
    case PlusRecord::TranslateWorldTransform: {
        const double dx = number(r), dy = number(r);
        p->matrix = QTransform::fromTranslate(dx, dy);
        p->value = flags & PlusFlagAppend ? 1 : 0;
        op = Op::PlusMultiplyWorld;
        break;
    }
    case PlusRecord::ScaleWorldTransform: {
        const double sx = number(r), sy = number(r);
        p->matrix = QTransform::fromScale(sx, sy);
        p->value = flags & PlusFlagAppend ? 1 : 0;
        op = Op::PlusMultiplyWorld;
        break;
    }
    case PlusRecord::RotateWorldTransform:
        p->matrix = QTransform().rotate(number(r));
        p->value = flags & PlusFlagAppend ? 1 : 0;
        op = Op::PlusMultiplyWorld;
        break;
    case PlusRecord::SetPageTransform:
        // The page unit comes from the flags' low byte, and the scale from the body.
        p->value = flags & 0xFF;
        p->scale = number(r);
        op = Op::PlusPage;
        break;
    case PlusRecord::Save:
    case PlusRecord::Restore:
    case PlusRecord::BeginContainerNoParams:
    case PlusRecord::EndContainer:
        // Save, Restore and the container records carry a stack index that pairs each save with
        // its restore.
        p->value = r.u32();
        op = type == PlusRecord::Save           ? Op::PlusSave
             : type == PlusRecord::Restore      ? Op::PlusRestore
             : type == PlusRecord::EndContainer ? Op::PlusEndContainer
                                                : Op::PlusBeginContainer;
        break;
    case PlusRecord::BeginContainer: {
        const QRectF dst = rectF(r), src = rectF(r);
        p->value = r.u32();
        // The container's transform maps its source rectangle onto its destination, using the same
        // helper as images, so an empty source fails.
        p->matrix = rectToPoints(src, dst.topLeft(), dst.topRight(), dst.bottomLeft());
        op = Op::PlusBeginContainer;
        break;
    }
    case PlusRecord::ResetClip: op = Op::PlusResetClip; break;
    case PlusRecord::SetClipRect:
        // Bits 8 to 11 of the flags hold the CombineMode.
        p->value = (flags >> 8) & 0x0F;
        p->path.addRect(rectF(r));
        op = Op::PlusSetClip;
        break;
    case PlusRecord::SetClipPath:
        p->value = (flags >> 8) & 0x0F;
        p->path = *slot(flags & 0xFF, PlusObjectType::Path).path;
        op = Op::PlusSetClip;
        break;
    case PlusRecord::SetClipRegion: {
        p->value = (flags >> 8) & 0x0F;
        const auto &region = *slot(flags & 0xFF, PlusObjectType::Region).region;
        p->path = region.path;
        p->infinite = region.infinite;
        op = Op::PlusSetClip;
        break;
    }
    case PlusRecord::OffsetClip: {
        const double dx = number(r), dy = number(r);
        // The offset travels in the rectangle's position, with zero size.
        p->rect = QRectF(dx, dy, 0, 0);
        op = Op::PlusOffsetClip;
        break;
    }
    case PlusRecord::SetCompositingMode:
        // The compositing mode is held in the flags' low byte.
        p->value = flags & 0xFF;
        op = Op::PlusCompositing;
        break;
    default: return false; // hints, the rendering origin, comments, terminal server records
    }
    if (p->value > 0xFFFF && (op == Op::PlusSetClip || op == Op::PlusPage))
        fail();
    add(op, std::move(p));
    return true;
}

} // namespace metafile
