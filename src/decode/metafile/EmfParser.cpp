// EMF records: 32-bit coordinates (16-bit in the *16 variants), offsets relative to the record.

#include "Dib.h"
#include "Gdi.h"
#include "Parsers.h"
#include "Reader.h"

#include <cmath>

namespace metafile {

namespace {

constexpr quint32 MaxPoints = 16'000'000;

QPointF pointL(Reader &r)
{
    const qint32 x = r.i32();
    const qint32 y = r.i32();
    return QPointF(x, y);
}

QRectF rectL(Reader &r)
{
    const qint32 l = r.i32(), t = r.i32(), rt = r.i32(), b = r.i32();
    return QRectF(QPointF(l, t), QPointF(rt, b));
}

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
    r.u32(); // header size
    r.u32(); // type
    const quint32 count = r.u32();
    r.u32(); // size
    r.skip(16);
    if (count > quint32(r.remaining() / 16))
        Reader::fail();
    QVector<QRect> rects;
    rects.reserve(int(count));
    for (quint32 k = 0; k < count; ++k) {
        const qint32 l = r.i32(), t = r.i32(), rt = r.i32(), b = r.i32();
        if (rt > l && b > t && std::abs(qint64(l)) < 100'000'000 && std::abs(qint64(rt)) < 100'000'000 &&
            std::abs(qint64(t)) < 100'000'000 && std::abs(qint64(b)) < 100'000'000)
            rects.append(QRect(QPoint(l, t), QPoint(rt - 1, b - 1)));
    }
    // GDI writes regions y-x banded: bands from top to bottom, each a run of rectangles of the
    // same height from left to right. Such a list is taken as it is; anything else is added up
    // rectangle by rectangle, up to a limit past which the rest only widens the bounding box.
    bool banded = true;
    for (qsizetype k = 1; k < rects.size() && banded; ++k) {
        const QRect &a = rects[k - 1], &b = rects[k];
        if (b.top() == a.top())
            banded = b.bottom() == a.bottom() && b.left() > a.right();
        else
            banded = b.top() > a.bottom();
    }
    QRegion region;
    if (banded && !rects.isEmpty()) {
        region.setRects(rects.constData(), int(rects.size()));
        return region;
    }
    constexpr qsizetype MaxUnions = 2000;
    QRect rest;
    for (qsizetype k = 0; k < rects.size(); ++k) {
        if (k < MaxUnions)
            region += rects[k];
        else
            rest = rest.united(rects[k]);
    }
    if (!rest.isNull())
        region += rest;
    return region;
}

Dib bitmapAt(const Reader &rec, quint32 offBmi, quint32 cbBmi, quint32 offBits, quint32 cbBits, DibUsage usage)
{
    return decodeDib(rec.slice(offBmi, cbBmi), rec.slice(offBits, cbBits), usage);
}

void parseText(Reader &rec, Cmd &c, bool wide, qint64 emrTextAt)
{
    Reader r = rec;
    r.seek(emrTextAt);
    c.setPoint(pointL(r));
    const quint32 chars = r.u32();
    const quint32 offString = r.u32();
    const quint32 options = r.u32();
    c.setTextOptions(options);
    const QRectF rc = rectL(r);
    const quint32 offDx = r.u32();
    if (options & (TextOptionOpaque | TextOptionClipped)) {
        c.setRect(rc);
        c.addTextFlags(TextHasRect);
    }
    if (chars > 1'000'000)
        Reader::fail();
    if (chars == 0)
        return;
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
    if (options & TextOptionGlyphIndex) { // there is no character to show
        c.setText(QString());
        c.setBytes(QByteArray());
        c.addTextFlags(TextUnicode);
        return;
    }
    const bool pairs = options & TextOptionPdy;
    const qint64 dxCount = pairs ? 2 * qint64(chars) : chars;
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

void parseRecord(EmfRecord type, Reader &rec, Drawing &d)
{
    auto &out = d.cmds;
    Reader r = rec;
    r.skip(8); // type and size
    auto simple = [&](Op op) { out.push_back(Cmd::withValue(op, qint32(r.u32()))); };
    auto withPoint = [&](Op op) {
        Cmd c(op);
        c.setPoint(pointL(r));
        out.push_back(std::move(c));
    };
    auto poly = [&](Op op, bool small) {
        r.skip(16);
        const quint32 n = r.u32();
        Cmd c(op);
        c.setPoints(points(r, n, small));
        out.push_back(std::move(c));
    };
    auto polyPoly = [&](Op op, bool small) {
        r.skip(16);
        const quint32 polys = r.u32();
        const quint32 total = r.u32();
        if (polys > quint32(r.remaining() / 4) || total > MaxPoints)
            Reader::fail();
        Cmd c(op);
        QVector<int> counts;
        qint64 sum = 0;
        for (quint32 k = 0; k < polys; ++k) {
            const quint32 n = r.u32();
            sum += n;
            counts.append(int(qMin<quint32>(n, MaxPoints)));
        }
        if (sum != total)
            Reader::fail();
        c.setPolyCounts(std::move(counts));
        c.setPoints(points(r, total, small));
        out.push_back(std::move(c));
    };
    switch (type) {
    case EmfRecord::PolyBezier: poly(Op::PolyBezier, false); break;
    case EmfRecord::Polygon: poly(Op::Polygon, false); break;
    case EmfRecord::Polyline: poly(Op::Polyline, false); break;
    case EmfRecord::PolyBezierTo: poly(Op::PolyBezierTo, false); break;
    case EmfRecord::PolylineTo: poly(Op::PolylineTo, false); break;
    case EmfRecord::PolyPolyline: polyPoly(Op::PolyPolyline, false); break;
    case EmfRecord::PolyPolygon: polyPoly(Op::PolyPolygon, false); break;
    case EmfRecord::PolyBezier16: poly(Op::PolyBezier, true); break;
    case EmfRecord::Polygon16: poly(Op::Polygon, true); break;
    case EmfRecord::Polyline16: poly(Op::Polyline, true); break;
    case EmfRecord::PolyBezierTo16: poly(Op::PolyBezierTo, true); break;
    case EmfRecord::PolylineTo16: poly(Op::PolylineTo, true); break;
    case EmfRecord::PolyPolyline16: polyPoly(Op::PolyPolyline, true); break;
    case EmfRecord::PolyPolygon16: polyPoly(Op::PolyPolygon, true); break;
    case EmfRecord::PolyDraw:
    case EmfRecord::PolyDraw16: {
        r.skip(16);
        const quint32 n = r.u32();
        Cmd c(Op::PolyDraw);
        c.setPoints(points(r, n, type == EmfRecord::PolyDraw16));
        const QByteArray bytes = r.bytes(n);
        QVector<int> types;
        for (char t : bytes)
            types.append(quint8(t));
        c.setPointTypes(std::move(types));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::SetWindowExtEx: withPoint(Op::SetWindowExt); break;
    case EmfRecord::SetWindowOrgEx: withPoint(Op::SetWindowOrg); break;
    case EmfRecord::SetViewportExtEx: withPoint(Op::SetViewportExt); break;
    case EmfRecord::SetViewportOrgEx: withPoint(Op::SetViewportOrg); break;
    case EmfRecord::SetPixelV: {
        Cmd c(Op::SetPixel);
        c.setPoint(pointL(r));
        c.setColor(colorRef(r));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::SetMapMode: simple(Op::SetMapMode); break;
    case EmfRecord::SetBkMode: simple(Op::SetBkMode); break;
    case EmfRecord::SetPolyFillMode: simple(Op::SetPolyFillMode); break;
    case EmfRecord::SetRop2: simple(Op::SetRop2); break;
    case EmfRecord::SetTextAlign: simple(Op::SetTextAlign); break;
    case EmfRecord::SetArcDirection: simple(Op::SetArcDirection); break;
    case EmfRecord::SetTextColor:
    case EmfRecord::SetBkColor: {
        Cmd c(type == EmfRecord::SetTextColor ? Op::SetTextColor : Op::SetBkColor);
        c.setColor(colorRef(r));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::OffsetClipRgn: withPoint(Op::OffsetClipRgn); break;
    case EmfRecord::MoveToEx: withPoint(Op::MoveTo); break;
    case EmfRecord::ExcludeClipRect:
    case EmfRecord::IntersectClipRect: {
        Cmd c(type == EmfRecord::ExcludeClipRect ? Op::ExcludeClipRect : Op::IntersectClipRect);
        c.setRect(rectL(r));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::ScaleViewportExtEx:
    case EmfRecord::ScaleWindowExtEx: {
        Cmd c(type == EmfRecord::ScaleViewportExtEx ? Op::ScaleViewportExt : Op::ScaleWindowExt);
        ScaleParams s;
        s.xNum = r.i32();
        s.xDenom = r.i32();
        s.yNum = r.i32();
        s.yDenom = r.i32();
        c.setScale(s);
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::SaveDC: out.push_back(Cmd(Op::SaveDC)); break;
    case EmfRecord::RestoreDC: {
        out.push_back(Cmd::withValue(Op::RestoreDC, r.i32()));
        break;
    }
    case EmfRecord::SetWorldTransform:
    case EmfRecord::ModifyWorldTransform: {
        Cmd c(type == EmfRecord::SetWorldTransform ? Op::SetWorldTransform : Op::ModifyWorldTransform);
        TransformParams &t = c.transform();
        for (float *m : {&t.m11, &t.m12, &t.m21, &t.m22, &t.dx, &t.dy}) {
            *m = r.f32();
            if (!std::isfinite(*m) || std::abs(double(*m)) > 1e9)
                Reader::fail();
        }
        if (type == EmfRecord::ModifyWorldTransform)
            t.mode = WorldTransformMode(r.u32());
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::SelectObject: simple(Op::SelectObject); break;
    case EmfRecord::DeleteObject: simple(Op::DeleteObject); break;
    case EmfRecord::CreatePen: {
        Cmd c(Op::CreatePen);
        c.setSlot(r.u32());
        c.obj().pen.style = r.u32();
        c.obj().pen.width = r.i32();
        r.i32();
        c.obj().pen.color = colorRef(r);
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::ExtCreatePen: {
        Cmd c(Op::CreatePen);
        c.setSlot(r.u32());
        r.skip(16); // bitmap offsets: pattern pens draw in their colour
        c.obj().pen.style = r.u32();
        c.obj().pen.width = r.u32();
        const auto brushStyle = BrushStyle(r.u32());
        c.obj().pen.color = colorRef(r);
        r.u32(); // hatch
        const quint32 entries = r.u32();
        if (brushStyle == BrushStyle::Null)
            c.obj().pen.style = withPenStyle(c.obj().pen.style, PenStyle::Null);
        if (entries <= 16 && r.has(qsizetype(entries) * 4))
            for (quint32 k = 0; k < entries; ++k)
                c.obj().pen.dashes.append(r.u32());
        if (c.obj().pen.width > 1e6)
            c.obj().pen.width = 1e6;
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::CreateBrushIndirect: {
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
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::CreateMonoBrush:
    case EmfRecord::CreateDibPatternBrushPt: {
        Cmd c(Op::CreateBrush);
        c.setSlot(r.u32());
        const auto usage = DibUsage(r.u32());
        const quint32 offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
        c.obj().brush.style = BrushStyle::DibPattern;
        c.obj().brush.color = Qt::gray;
        try {
            c.obj().brush.pattern =
                bitmapAt(rec, offBmi, cbBmi, offBits, cbBits, usage).image.convertToFormat(QImage::Format_RGB32);
        } catch (const Failure &) {
            ++d.damagedRecords;
        }
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::ExtCreateFontIndirectW: {
        Cmd c(Op::CreateFont);
        c.setSlot(r.u32());
        FontDesc &f = c.obj().font;
        f.height = r.i32();
        f.width = r.i32();
        f.escapement = r.i32() % 3600;
        f.orientation = r.i32();
        f.weight = r.i32();
        f.italic = r.u8();
        f.underline = r.u8();
        f.strikeOut = r.u8();
        f.charset = Charset(r.u8());
        r.skip(4);
        QString face;
        for (int k = 0; k < 32 && r.has(2); ++k) {
            const quint16 ch = r.u16();
            if (!ch)
                break;
            face.append(QChar(ch));
        }
        f.face = face;
        if (std::abs(qint64(f.height)) > 1'000'000)
            f.height = 0;
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::CreatePalette: {
        Cmd c(Op::CreatePalette);
        c.setSlot(r.u32());
        r.u16(); // version
        const int n = r.u16();
        QVector<int> entries;
        for (int k = 0; k < n && r.has(4); ++k) {
            const quint8 red = r.u8(), green = r.u8(), blue = r.u8();
            r.u8();
            entries.append(int(qRgb(red, green, blue)));
        }
        c.setPaletteEntries(std::move(entries));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::SelectPalette: {
        out.push_back(Cmd::withValue(Op::SelectPalette, qint32(r.u32())));
        break;
    }
    case EmfRecord::AngleArc: {
        Cmd c(Op::AngleArc);
        c.setPoint(pointL(r));
        AngleArcParams &a = c.angleArc();
        a.radius = r.u32();
        a.startAngle = r.f32();
        a.sweepAngle = r.f32();
        if (!std::isfinite(a.startAngle) || !std::isfinite(a.sweepAngle))
            Reader::fail();
        a.sweepAngle = qBound(-3600.0, a.sweepAngle, 3600.0);
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::Ellipse:
    case EmfRecord::Rectangle: {
        Cmd c(type == EmfRecord::Ellipse ? Op::Ellipse : Op::Rectangle);
        c.setRect(rectL(r));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::RoundRect: {
        Cmd c(Op::RoundRect);
        c.setRect(rectL(r));
        const QPointF corner = pointL(r);
        c.setCorner(QSizeF(corner.x(), corner.y()));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::Arc:
    case EmfRecord::Chord:
    case EmfRecord::Pie:
    case EmfRecord::ArcTo: {
        Cmd c(type == EmfRecord::Arc     ? Op::Arc
              : type == EmfRecord::Chord ? Op::Chord
              : type == EmfRecord::Pie   ? Op::Pie
                                         : Op::ArcTo);
        c.setRect(rectL(r));
        const QPointF start = pointL(r);
        const QPointF end = pointL(r);
        c.setArcEnds(start, end);
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::LineTo: withPoint(Op::LineTo); break;
    case EmfRecord::BeginPath: out.push_back(Cmd(Op::BeginPath)); break;
    case EmfRecord::EndPath: out.push_back(Cmd(Op::EndPath)); break;
    case EmfRecord::CloseFigure: out.push_back(Cmd(Op::CloseFigure)); break;
    case EmfRecord::FillPath: out.push_back(Cmd(Op::FillPath)); break;
    case EmfRecord::StrokeAndFillPath: out.push_back(Cmd(Op::StrokeAndFillPath)); break;
    case EmfRecord::StrokePath: out.push_back(Cmd(Op::StrokePath)); break;
    case EmfRecord::AbortPath: out.push_back(Cmd(Op::AbortPath)); break;
    case EmfRecord::SelectClipPath: simple(Op::SelectClipPath); break;
    case EmfRecord::FillRgn:
    case EmfRecord::FrameRgn:
    case EmfRecord::InvertRgn:
    case EmfRecord::PaintRgn: {
        r.skip(16);
        const quint32 size = r.u32();
        Cmd c(type == EmfRecord::FillRgn     ? Op::FillRegion
              : type == EmfRecord::FrameRgn  ? Op::FrameRegion
              : type == EmfRecord::InvertRgn ? Op::InvertRegion
                                             : Op::PaintRegion);
        RegionParams &p = c.regionParams();
        if (type == EmfRecord::FillRgn || type == EmfRecord::FrameRgn)
            p.brush = r.u32();
        if (type == EmfRecord::FrameRgn) {
            p.frameWidth = r.i32();
            p.frameHeight = r.i32();
        }
        c.setRegion(regionData(r.sub(size)));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::ExtSelectClipRgn: {
        const quint32 size = r.u32();
        Cmd c = Cmd::withValue(Op::ExtSelectClipRgn, qint32(r.u32()));
        if (size >= 32)
            c.setRegion(regionData(r.sub(size)));
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::BitBlt:
    case EmfRecord::StretchBlt:
    case EmfRecord::AlphaBlend:
    case EmfRecord::TransparentBlt: {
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
        if (type != EmfRecord::BitBlt) {
            wSrc = r.i32();
            hSrc = r.i32();
        }
        c.setRect(QRectF(x, y, w, h));
        c.blit().source = QRectF(xSrc, ySrc, wSrc, hSrc);
        if (cbBmi > 0) {
            const Dib dib = bitmapAt(rec, offBmi, cbBmi, offBits, cbBits, usage);
            if (type == EmfRecord::AlphaBlend) {
                BitmapParams &b = c.blit();
                b.alphaBlend = true;
                b.opacity = ((operation >> BlendConstantAlphaShift) & 0xFF) / 255.0;
                const bool srcAlpha = operation & BlendSourceAlpha;
                c.setImage(srcAlpha ? dib.image : dib.image.convertToFormat(QImage::Format_RGB32));
                b.rop = Rop3::SrcCopy;
            } else if (type == EmfRecord::TransparentBlt) {
                // The colour in the raster-operation field becomes transparent.
                const quint32 key = operation;
                QImage img = dib.image.convertToFormat(QImage::Format_ARGB32);
                const QRgb k = qRgb(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF);
                for (int yy = 0; yy < img.height(); ++yy) {
                    QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(yy));
                    for (int xx = 0; xx < img.width(); ++xx)
                        line[xx] = (line[xx] & 0xFFFFFF) == (k & 0xFFFFFF) ? 0 : (line[xx] | 0xFF000000u);
                }
                c.setImage(img);
                c.blit().rop = Rop3::SrcCopy;
            } else {
                c.setImage(dib.image.convertToFormat(QImage::Format_RGB32));
            }
        } else if (type == EmfRecord::AlphaBlend || type == EmfRecord::TransparentBlt) {
            break;
        }
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::SetDIBitsToDevice:
    case EmfRecord::StretchDIBits: {
        r.skip(16);
        Cmd c(Op::Bitmap);
        const qint32 x = r.i32(), y = r.i32();
        const qint32 xSrc = r.i32(), ySrc = r.i32(), wSrc = r.i32(), hSrc = r.i32();
        const quint32 offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
        const auto usage = DibUsage(r.u32());
        qint32 w = wSrc, h = hSrc;
        if (type == EmfRecord::StretchDIBits) {
            c.blit().rop = Rop3(r.u32());
            w = r.i32();
            h = r.i32();
        } else {
            c.blit().rop = Rop3::SrcCopy;
        }
        const Dib dib = bitmapAt(rec, offBmi, cbBmi, offBits, cbBits, usage);
        c.setImage(dib.image.convertToFormat(QImage::Format_RGB32));
        c.setRect(QRectF(x, y, w, h));
        // The source rectangle is measured from the bitmap's bottom row.
        c.blit().source = QRectF(xSrc, c.image().height() - ySrc - hSrc, wSrc, hSrc);
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::ExtTextOutA:
    case EmfRecord::ExtTextOutW: {
        Cmd c(Op::Text);
        parseText(rec, c, type == EmfRecord::ExtTextOutW, 8 + 16 + 12);
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::PolyTextOutA:
    case EmfRecord::PolyTextOutW: {
        r.skip(16 + 12);
        const quint32 n = r.u32();
        if (n > 100000)
            Reader::fail();
        for (quint32 k = 0; k < n; ++k) {
            Cmd c(Op::Text);
            parseText(rec, c, type == EmfRecord::PolyTextOutW, r.pos() + qint64(k) * 40);
            out.push_back(std::move(c));
        }
        break;
    }
    case EmfRecord::SmallTextOut: {
        Cmd c(Op::Text);
        c.setPoint(pointL(r));
        const quint32 chars = r.u32();
        const quint32 options = r.u32();
        r.skip(12);
        const quint32 rectOptions = TextOptionOpaque | TextOptionClipped;
        c.setTextOptions(options & ~rectOptions);
        if (!(options & TextOptionNoRect)) {
            c.setRect(rectL(r));
            if (options & rectOptions) {
                c.addTextFlags(TextHasRect);
                c.setTextOptions(options);
            }
        }
        if (chars > 1'000'000)
            Reader::fail();
        if (options & TextOptionSmallChars) {
            c.setBytes(r.bytes(chars));
        } else {
            QString text;
            for (quint32 k = 0; k < chars; ++k)
                text.append(QChar(r.u16()));
            c.setText(text);
            c.addTextFlags(TextUnicode);
        }
        out.push_back(std::move(c));
        break;
    }
    case EmfRecord::GradientFill: { // rectangles only, vertices with 16-bit colours
        r.skip(16);
        const quint32 nVer = r.u32(), nTri = r.u32(), mode = r.u32();
        if (mode > quint32(GradientMode::RectVertical) || nVer > 100000 || nTri > 100000)
            break;
        struct V {
            QPointF p;
            QRgb c;
        };
        QVector<V> v;
        for (quint32 k = 0; k < nVer; ++k) {
            const QPointF p = pointL(r);
            const int red = r.u16() >> 8, green = r.u16() >> 8, blue = r.u16() >> 8;
            r.u16();
            v.append({p, qRgb(red, green, blue)});
        }
        for (quint32 k = 0; k < nTri; ++k) {
            const quint32 a = r.u32(), b = r.u32();
            if (a >= nVer || b >= nVer)
                continue;
            Cmd c(Op::GradientRect);
            c.setRect(QRectF(v[int(a)].p, v[int(b)].p));
            c.setGradient({v[int(a)].c, v[int(b)].c, GradientMode(mode)});
            out.push_back(std::move(c));
        }
        break;
    }
    default: break; // comments (EMF+ and others), palettes, colour management: nothing to draw
    }
}

} // namespace

void parseEmf(const QByteArray &bytes, Drawing &d)
{
    Reader file(bytes);
    d.emf = true;
    if (!file.has(88))
        throw Failure(QStringLiteral("图元文件已损坏: 文件头不完整"));
    const auto type = EmfRecord(file.u32());
    quint32 headerSize = file.u32();
    if (type != EmfRecord::Header)
        throw Failure(QStringLiteral("不是有效的 EMF 图元文件: 文件头无效"));
    if (headerSize < 88 || headerSize > quint32(bytes.size()) || headerSize % 4) {
        // A damaged header size: the header is one of its known lengths if a record follows.
        // The description, when there is one, ends the header.
        const auto *h = reinterpret_cast<const uchar *>(bytes.constData());
        const quint64 descEnd =
            (quint64(qFromLittleEndian<quint32>(h + 64)) + 2ull * qFromLittleEndian<quint32>(h + 60) + 3) & ~3ull;
        const quint32 afterDescription = descEnd >= 88 && descEnd < quint64(bytes.size()) ? quint32(descEnd) : 88u;
        headerSize = 0;
        for (quint32 candidate : {afterDescription, 88u, 100u, 108u}) {
            if (qsizetype(candidate) + 8 > bytes.size())
                continue;
            const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + candidate;
            const quint32 t = qFromLittleEndian<quint32>(p), s = qFromLittleEndian<quint32>(p + 4);
            if (t >= quint32(EmfRecord::PolyBezier) && t <= quint32(EmfRecord::CreateColorSpaceW) && s >= 8 &&
                s % 4 == 0 && s <= quint32(bytes.size()) - candidate) {
                headerSize = candidate;
                break;
            }
        }
        if (!headerSize)
            throw Failure(QStringLiteral("不是有效的 EMF 图元文件: 文件头无效"));
    }
    d.emfBounds = rectL(file);
    d.emfFrame = rectL(file);
    if (file.u32() != EmfSignature)
        throw Failure(QStringLiteral("不是有效的 EMF 图元文件: 签名不符"));
    file.skip(4 + 4 + 4 + 2 + 2 + 4 + 4 + 4);
    const qint32 devW = file.i32(), devH = file.i32(), mmW = file.i32(), mmH = file.i32();
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0)
        d.deviceRes = QSizeF(double(devW) / mmW, double(devH) / mmH);
    else
        d.deviceRes = QSizeF(96 / 25.4, 96 / 25.4);
    file.seek(headerSize);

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
        if (size < 8 || size % 4 || size > quint32(file.remaining() + 8)) {
            d.truncated = true;
            break;
        }
        file.seek(start);
        Reader rec = file.sub(size);
        if (recType == EmfRecord::Eof)
            break;
        if (!addRecord(d, [&] { parseRecord(recType, rec, d); }))
            break;
    }
}

} // namespace metafile
