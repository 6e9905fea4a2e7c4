// Lines, polygons and curves, shapes, and regions.

#include "Player.h"

#include "Gdi.h"

#include <cmath>
#include <QtMath>

namespace metafile {

// ---------------------------------------------------------------- lines

void Player::execLines(const Cmd &c)
{
    switch (c.op()) {
    case Op::LineTo: lineTo(c.point()); break;
    case Op::Polyline: drawPoly(c.points(), false); break;
    case Op::PolylineTo: polylineTo(c.points()); break;
    case Op::Polygon: drawPoly(c.points(), true); break;
    case Op::PolyPolygon:
    // PolyPolygon fills and strokes; PolyPolyline only strokes.
    case Op::PolyPolyline: drawShape(polyPolyPath(c), c.op() == Op::PolyPolygon, true); break;
    case Op::PolyBezier:
    case Op::PolyBezierTo: polyBezier(c); break;
    case Op::PolyDraw: polyDraw(c); break;
    default: break;
    }
}

void Player::lineTo(const QPointF &to)
{
    // Inside a path bracket the segment joins the device path; otherwise it is drawn as a
    // two-point polyline. Either way the current position moves to the end point.
    if (inPath) {
        startPathAtCurrent();
        path.lineTo(logToDev().map(to));
    } else {
        drawPoly(QPolygonF({dc.cur, to}), false);
    }
    dc.cur = to;
}

void Player::polylineTo(const QPolygonF &points)
{
    // An empty list leaves the current position where it was.
    if (points.isEmpty())
        return;
    if (inPath) {
        startPathAtCurrent();
        for (const QPointF &pt : points)
            path.lineTo(logToDev().map(pt));
    } else {
        QPolygonF poly = points;
        poly.prepend(dc.cur);
        drawPoly(poly, false);
    }
    dc.cur = points.last();
}

// PolyPolygon and PolyPolyline: the parts as one path; a part that runs past the points ends it.
QPainterPath Player::polyPolyPath(const Cmd &c) const
{
    QPainterPath p;
    // Uses the fill mode in force when the path is built.
    p.setFillRule(fillRule());
    const QPolygonF &points = c.points();
    int at = 0;
    for (int n : c.polyCounts()) {
        // With counts {3,5} and 6 points, the second part would need points up to index 7, so only
        // the first part is used; a zero count also stops the loop, leaving any later parts
        // unused.
        if (n <= 0 || at + n > points.size())
            break;
        QPolygonF part(points.begin() + at, points.begin() + at + n);
        if (c.op() == Op::PolyPolygon) {
            p.addPolygon(part);
            p.closeSubpath();
        } else {
            // A one-point part adds only a move, so it draws nothing.
            p.moveTo(part[0]);
            for (int k = 1; k < part.size(); ++k)
                p.lineTo(part[k]);
        }
        at += n;
    }
    return p;
}

void Player::polyBezier(const Cmd &c)
{
    const QPolygonF &points = c.points();
    QPainterPath p;
    int k = 0;
    // PolyBezier starts at its first point; PolyBezierTo starts at the current position.
    if (c.op() == Op::PolyBezier) {
        if (points.isEmpty())
            return;
        p.moveTo(points[0]);
        k = 1;
    } else {
        p.moveTo(dc.cur);
    }
    // Points are taken three at a time and one or two left over are ignored: PolyBezier with 8
    // points makes curves from points 1-3 and 4-6 and drops point 7.
    for (; k + 2 < points.size(); k += 3)
        p.cubicTo(points[k], points[k + 1], points[k + 2]);
    // Only PolyBezierTo extends the open figure; PolyBezier in a bracket goes through drawShape,
    // which adds it as a path of its own.
    if (c.op() == Op::PolyBezierTo && inPath) {
        startPathAtCurrent();
        const QPainterPath d = logToDev().map(p);
        // Element 0 is the move to the current position and is skipped; each cubic takes three
        // elements, its end point and two control points.
        for (int e = 1; e + 2 < d.elementCount(); e += 3) {
            path.cubicTo(d.elementAt(e), d.elementAt(e + 1), d.elementAt(e + 2));
        }
    } else {
        drawShape(p, false, true);
    }
    // The current position takes the last point even when that point is not used by any curve.
    if (!points.isEmpty())
        dc.cur = points.last();
}

void Player::polyDraw(const Cmd &c)
{
    const QPolygonF &points = c.points();
    const QVector<int> &types = c.pointTypes();
    QPainterPath p;
    p.moveTo(dc.cur);
    for (int k = 0; k < points.size() && k < types.size(); ++k) {
        // The close flag is masked off to get the point's kind. A BezierTo with fewer than three
        // points left, or any kind that is not MoveTo or BezierTo, is drawn as a line.
        const int type = types[k] & ~PointCloseFigure;
        if (type == PointMoveTo) {
            p.moveTo(points[k]);
        } else if (type == PointBezierTo && k + 2 < points.size()) {
            p.cubicTo(points[k], points[k + 1], points[k + 2]);
            k += 2;
        } else {
            p.lineTo(points[k]);
        }
        // After a Bezier this tests the flag on the curve's third point, since k has moved on by
        // two.
        if (types[k] & PointCloseFigure)
            p.closeSubpath();
    }
    if (!points.isEmpty())
        dc.cur = points.last();
    drawShape(p, false, true);
}

// ---------------------------------------------------------------- shapes

void Player::execShapes(const Cmd &c)
{
    // The corner records normalized, so a rectangle given with its corners swapped draws the same
    // shape.
    QPainterPath p;
    switch (c.op()) {
    case Op::Rectangle:
        p.addRect(c.rect().normalized());
        drawShape(p, true, true);
        break;
    case Op::RoundRect:
        // The record's corner size is the width and height of the corner ellipse; Qt takes radii,
        // hence the halves.
        p.addRoundedRect(c.rect().normalized(), std::abs(c.corner().width()) / 2, std::abs(c.corner().height()) / 2);
        drawShape(p, true, true);
        break;
    case Op::Ellipse:
        p.addEllipse(c.rect().normalized());
        drawShape(p, true, true);
        break;
    case Op::Arc: drawShape(arcPath(c, ArcKind::Arc), false, true); break;
    case Op::Chord: drawShape(arcPath(c, ArcKind::Chord), true, true); break;
    case Op::Pie: drawShape(arcPath(c, ArcKind::Pie), true, true); break;
    case Op::ArcTo: arcTo(c); break;
    case Op::AngleArc: angleArc(c); break;
    case Op::SetPixel: setPixel(c); break;
    default: break;
    }
}

QPainterPath Player::arcPath(const Cmd &c, ArcKind kind)
{
    const QRectF box = c.rect().normalized();
    const QPointF centre = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    QPainterPath p;
    // A degenerate box gives an empty path, so nothing is drawn and ArcTo leaves the current
    // position alone.
    if (rx <= 0 || ry <= 0)
        return p;
    auto angleOf = [&](const QPointF &pt) {
        // Dividing by the radii measures angles on the ellipse's own scale, and y is negated
        // because logical y grows downward. Box (0,0,200,100): centre (100,50), rx 100, ry 50, so
        // the point (200,0) gives atan2(1,1) = 45 degrees.
        return qRadiansToDegrees(std::atan2(-(pt.y() - centre.y()) / ry, (pt.x() - centre.x()) / rx));
    };
    const double a1 = angleOf(c.arcStart()), a2 = angleOf(c.arcEnd());
    double sweep = a2 - a1;
    const bool clockwise = dc.arcDir == ArcDirection::Clockwise;
    // The sweep is brought into (0,360] counter-clockwise or [-360,0) clockwise: a1 90 and a2 0
    // counter-clockwise give -90, then 270.
    if (clockwise) {
        while (sweep >= 0)
            sweep -= 360;
    } else {
        while (sweep <= 0)
            sweep += 360;
    }
    // The same start and end point mean a whole ellipse.
    if (c.arcStart() == c.arcEnd())
        sweep = clockwise ? -360 : 360;
    // Qt's angles grow counter-clockwise on a y-down surface; GDI's arc direction is on the device,
    // so a y-flipping mapping turns it round.
    const QTransform m = logToDev();
    const bool flipped = m.determinant() < 0;
    double start = a1;
    if (flipped)
        sweep = -sweep;
    QPainterPath probe;
    // Finds where the arc begins on the ellipse so ArcTo and Pie can draw a line to it.
    probe.arcMoveTo(box, start);
    const QPointF startPt = probe.currentPosition();
    if (kind == ArcKind::ArcTo) {
        p.moveTo(dc.cur);
        p.lineTo(startPt);
    } else if (kind == ArcKind::Pie) {
        p.moveTo(centre);
        p.lineTo(startPt);
    } else {
        p.moveTo(startPt);
    }
    p.arcTo(box, start, sweep);
    if (kind == ArcKind::Chord || kind == ArcKind::Pie)
        p.closeSubpath();
    return p;
}

void Player::arcTo(const Cmd &c)
{
    const QPainterPath p = arcPath(c, ArcKind::ArcTo);
    if (inPath) {
        startPathAtCurrent();
        // In a bracket the arc is joined onto the open figure; outside one it is stroked on its
        // own.
        path.connectPath(logToDev().map(p));
    } else {
        drawShape(p, false, true);
    }
    // The current position moves to the arc's end, unless the box was degenerate.
    if (p.elementCount())
        dc.cur = p.currentPosition();
}

// A line from the current position to the start of the arc, then the arc.
void Player::angleArc(const Cmd &c)
{
    const QPointF centre = c.point();
    const AngleArcParams &arc = c.angleArc();
    const double r = arc.radius;
    // The start and sweep angles are used directly as Qt angles on a circle of this radius.
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QPainterPath p;
    p.moveTo(dc.cur);
    QPainterPath probe;
    probe.arcMoveTo(box, arc.startAngle);
    p.lineTo(probe.currentPosition());
    p.arcTo(box, arc.startAngle, arc.sweepAngle);
    // The current position is updated before drawing, so it moves even when nothing is painted.
    dc.cur = p.currentPosition();
    drawShape(p, false, true);
}

void Player::setPixel(const Cmd &c)
{
    const QPointF pt = c.point();
    noteLogical(QRectF(pt, QSizeF(1, 1)), 0);
    if (painter && paints(current)) {
        prepare();
        // A one-unit logical square in the resolved colour; pen, brush and rop2 play no part.
        painter->fillRect(QRectF(pt, QSizeF(1, 1)), colour(c.color()));
    }
}

// ---------------------------------------------------------------- regions

void Player::execRegions(const Cmd &c)
{
    // WMF names a region object; EMF carries the region (logical units here).
    const RegionParams &params = c.regionParams();
    QRegion region = c.region();
    // A negative regionObject means the record carries the region itself. An index naming no
    // region object drops the whole record, bounds included.
    if (params.regionObject >= 0) {
        const quint32 k = quint32(params.regionObject);
        if (k >= objects.size() || objects[k].kind != Object::Region)
            return;
        region = objects[k].region;
    }
    noteLogical(QRectF(region.boundingRect()), 0);
    const QBrush brush = regionBrush(c);
    if (c.op() == Op::FrameRegion) {
        // The frame is the region minus the part of it that is still covered after shifting by w
        // either way horizontally and by h either way vertically. A 10 by 10 square with w = h = 1
        // keeps an 8 by 8 interior, leaving a ring one unit wide. Sizes are clamped to 1..10000.
        const int w = qBound(1, params.frameWidth, 10000), h = qBound(1, params.frameHeight, 10000);
        region = region - region.translated(w, 0)
                              .intersected(region.translated(-w, 0))
                              .intersected(region.translated(0, h))
                              .intersected(region.translated(0, -h));
    }
    // InvertRegion draws black with NotDestination, which ignores the source and inverts what is
    // already painted.
    fillRegion(region, brush,
               c.op() == Op::InvertRegion ? QPainter::RasterOp_NotDestination : QPainter::CompositionMode_SourceOver);
}

// PaintRegion paints with the selected brush, FillRegion and FrameRegion with the brush they
// name; InvertRegion inverts.
QBrush Player::regionBrush(const Cmd &c)
{
    bool hatched = false;
    switch (c.op()) {
    case Op::PaintRegion: return makeBrush(&hatched);
    case Op::InvertRegion: return QBrush(Qt::black);
    default: break;
    }
    const quint32 k = c.regionParams().brush;
    // The named brush is put into dc.brush just long enough for makeBrush to build it, then the
    // selected brush comes back. An index naming no brush builds the selected brush instead.
    const BrushDesc saveBrush = dc.brush;
    if (k & StockObjectFlag)
        selectObject(k);
    else if (k < objects.size() && objects[k].kind == Object::Brush)
        dc.brush = objects[k].brush;
    const QBrush brush = makeBrush(&hatched);
    dc.brush = saveBrush;
    return brush;
}

} // namespace metafile
