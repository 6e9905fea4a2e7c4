// The clip region and the path bracket.

#include "Player.h"

#include "Gdi.h"

#include <cmath>

namespace metafile {

void Player::execClipping(const Cmd &c)
{
    switch (c.op()) {
    // Rectangles become whole-pixel device rectangles, because the clip region is kept in device
    // units.
    case Op::IntersectClipRect: setClip(toDeviceRect(c.rect()), ClipMode::And); break;
    case Op::ExcludeClipRect: setClip(toDeviceRect(c.rect()), ClipMode::Diff); break;
    case Op::OffsetClipRgn: offsetClip(c.point()); break;
    case Op::SelectClipRegionObject: selectClipRegion(c.objectIndex()); break;
    case Op::ExtSelectClipRgn:
        // An empty region with Copy mode turns clipping off rather than setting an empty clip,
        // which would hide everything.
        if (c.region().isEmpty() && c.clipMode() == ClipMode::Copy)
            clearClip();
        else
            setClip(c.region(), c.clipMode());
        break;
    case Op::SelectClipPath:
        // The path bracket's region becomes the clip, combined by the record's mode; the path is
        // used up and the bracket closed.
        setClip(pathRegion(path, fillRule()), c.clipMode());
        path = QPainterPath();
        inPath = false;
        break;
    default: break;
    }
}

void Player::setClip(const QRegion &region, ClipMode mode)
{
    // With no clip yet, combining starts from universe(), so Diff with no clip yields everything
    // except the region rather than nothing. Every mode leaves clipping on and flags prepare() to
    // reapply it.
    const QRegion base = dc.clipOn ? dc.clip : universe();
    switch (mode) {
    case ClipMode::And: dc.clip = base & region; break;
    case ClipMode::Or: dc.clip = base | region; break;
    case ClipMode::Xor: dc.clip = base ^ region; break;
    case ClipMode::Diff: dc.clip = base - region; break;
    default: dc.clip = region; break;
    }
    dc.clipOn = true;
    clipChanged();
}

void Player::clearClip()
{
    dc.clipOn = false;
    clipChanged();
}

void Player::offsetClip(const QPointF &logicalOffset)
{
    if (!dc.clipOn)
        return;
    // The offset is the difference of two mapped points, so the mapping's translation cancels and
    // only its scale and rotation apply: with scale 2 and origin shift (100,0), offset (5,3) gives
    // (110,6)-(100,0) = (10,6).
    const QPointF o = logToDev().map(logicalOffset) - logToDev().map(QPointF(0, 0));
    // An offset beyond Huge is dropped, but the clip is still flagged as changed.
    if (std::abs(o.x()) < Huge && std::abs(o.y()) < Huge)
        dc.clip.translate(qRound(o.x()), qRound(o.y()));
    clipChanged();
}

// WMF: a region object becomes the clip; index 0 or one with no object removes the clip.
void Player::selectClipRegion(quint32 index)
{
    // The region object is mapped with the mapping in force when it is selected, not when it was
    // created.
    if (index < objects.size() && objects[index].kind == Object::Region)
        setClip(logToDev().map(objects[index].region), ClipMode::Copy);
    else if (index == 0 || index >= objects.size())
        clearClip();
}

// A region from a device-space path. QRegion builds it one scanline at a time, so a path that is
// immense or has very many points becomes its bounding box instead of a long wait.
QRegion Player::pathRegion(const QPainterPath &path, Qt::FillRule rule)
{
    const QRectF box = path.controlPointRect();
    if (!finite(box) || box.isEmpty())
        return QRegion();
    const QRectF limit(-Huge, -Huge, 2 * Huge, 2 * Huge);
    const QPolygonF polygon = path.toFillPolygon();
    // QRegion's cost grows with height times edges.
    const double work = box.height() * double(polygon.size());
    // For example, a box 5000 units high on a polygon of 300 points costs 1.5e6 and becomes its
    // bounding box. That box is cut to the ±Huge limit so its integer rectangle stays in range.
    if (box.height() > 8000 || box.width() > 1e6 || work > 1e6 || !limit.contains(box)) {
        const QRectF r = box.intersected(limit);
        return QRegion(r.toAlignedRect());
    }
    return QRegion(polygon.toPolygon(), rule);
}

QRect Player::toDeviceRect(const QRectF &logical)
{
    QRectF r = logToDev().mapRect(logical.normalized());
    r = r.intersected(QRectF(-Huge, -Huge, 2 * Huge, 2 * Huge));
    if (!finite(r) || r.isEmpty())
        return QRect();
    // QRect's two-point form includes both corners, hence the minus one: device edges 10 and 20
    // give left 10, right 19, width 10.
    return QRect(QPoint(qRound(r.left()), qRound(r.top())), QPoint(qRound(r.right()) - 1, qRound(r.bottom()) - 1));
}

// A square 2e8 units on a side centred on the origin; 2*int(Huge) still fits in an int.
QRegion Player::universe() const { return QRegion(QRect(-int(Huge), -int(Huge), 2 * int(Huge), 2 * int(Huge))); }

// ---------------------------------------------------------------- paths

void Player::execPaths(const Cmd &c)
{
    switch (c.op()) {
    case Op::BeginPath:
        // BeginPath discards any path left from before.
        path = QPainterPath();
        inPath = true;
        break;
    case Op::EndPath: inPath = false; break;
    case Op::CloseFigure:
        if (inPath)
            path.closeSubpath();
        break;
    case Op::AbortPath:
        path = QPainterPath();
        inPath = false;
        break;
    case Op::FillPath:
    case Op::StrokePath:
    case Op::StrokeAndFillPath:
        // Filling or stroking ends the bracket, and the path is cleared afterwards whether or not
        // anything was painted.
        inPath = false;
        frameAtFirstDraw();
        fillDevicePath(path, c.op() != Op::StrokePath, c.op() != Op::FillPath);
        path = QPainterPath();
        break;
    default: break;
    }
}

void Player::startPathAtCurrent()
{
    // Only an empty path takes the current position; a figure already open keeps going from its
    // last point.
    if (path.elementCount() == 0)
        path.moveTo(logToDev().map(dc.cur));
}

} // namespace metafile
