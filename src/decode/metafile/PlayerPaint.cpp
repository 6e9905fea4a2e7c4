// Pens, brushes and raster operations, and drawing shapes with them.

#include "Player.h"

#include "Gdi.h"

#include <cmath>
#include <QPaintEngine>

namespace metafile {

namespace {

Qt::PenCapStyle capOf(quint32 style)
{
    // Anything other than a square or flat end cap gives round caps.
    switch (penEndCap(style)) {
    case PenEndCap::Square: return Qt::SquareCap;
    case PenEndCap::Flat: return Qt::FlatCap;
    default: return Qt::RoundCap;
    }
}

Qt::PenJoinStyle joinOf(quint32 style)
{
    switch (penJoin(style)) {
    case PenJoin::Bevel: return Qt::BevelJoin;
    case PenJoin::Miter: return Qt::MiterJoin;
    default: return Qt::RoundJoin;
    }
}

} // namespace

double Player::penDeviceWidth()
{
    // A null pen adds no width to bounds or to a device-space stroke.
    if (penStyle(dc.pen.style) == PenStyle::Null)
        return 0;
    const QTransform m = logToDev();
    // Scales the logical width by the square root of the mapping's area scale: width 3 under
    // scales 2 and 0.5 gives 3 * sqrt(1) = 3. A width that is not finite gives 0, and the result
    // is capped at 1e6.
    const double w = dc.pen.width * std::sqrt(std::abs(m.determinant()));
    return std::isfinite(w) ? qBound(0.0, w, 1e6) : 0.0;
}

QColor Player::colour(const QColor &c) const
{
    if (!isPaletteIndex(c))
        return c;
    const int index = paletteIndexOf(c);
    // A palette index reads the selected palette; one past its end gives black.
    return index < dc.palette.size() ? QColor(QRgb(dc.palette[index])) : QColor(Qt::black);
}

void Player::prepare()
{
    // Putting back the device context's clip after an EMF+ draw forces the clip step below.
    if (plusClipOnPainter) { // the painter holds the EMF+ clip: the device context's goes back
        plusClipOnPainter = false;
        clipDirty = true;
    }
    if (clipDirty) {
        // Going back to the saved painter state drops the old clip and transform, and saving again
        // lets the next change do the same.
        painter->restore();
        painter->save();
        if (dc.clipOn) {
            // The clip region is in device units, so it is set under devToPainter alone; the
            // logical transform must then be set again, hence xfDirty.
            painter->setTransform(devToPainter);
            painter->setClipRegion(dc.clip, Qt::IntersectClip);
        }
        clipDirty = false;
        xfDirty = true;
    }
    if (xfDirty) {
        painter->setTransform(logToDev() * devToPainter);
        xfDirty = false;
    }
    // Every draw starts from SourceOver; applyRop2 or the caller changes it afterwards.
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QPen Player::makePen()
{
    const quint32 s = dc.pen.style;
    const PenStyle kind = penStyle(s);
    if (kind == PenStyle::Null)
        return QPen(Qt::NoPen);
    QColor color = colour(dc.pen.color);
    // Black and White raster ops are done by the pen colour, not by a composition mode.
    if (dc.rop2 == Rop2::Black)
        color = Qt::black;
    else if (dc.rop2 == Rop2::White)
        color = Qt::white;
    QPen pen(color);
    const double w = std::isfinite(dc.pen.width) ? qBound(0.0, dc.pen.width, 1e6) : 0.0;
    const double scale = std::sqrt(std::abs((logToDev() * devToPainter).determinant()));
    // A pen under one output pixel wide, width 0 included, becomes a cosmetic one-pixel pen: width
    // 0.5 at scale 1.5 is 0.75 pixels. The negated test also catches a scale that is not a number.
    if (w <= 0 || !(w * scale >= 1)) {
        pen.setCosmetic(true);
        pen.setWidthF(1);
    } else {
        pen.setWidthF(w);
    }
    pen.setCapStyle(capOf(s));
    pen.setJoinStyle(joinOf(s));
    switch (kind) {
    case PenStyle::Dash: pen.setStyle(Qt::DashLine); break;
    case PenStyle::Dot: pen.setStyle(Qt::DotLine); break;
    case PenStyle::DashDot: pen.setStyle(Qt::DashDotLine); break;
    case PenStyle::DashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    case PenStyle::UserStyle:
        if (!dc.pen.dashes.isEmpty()) {
            QVector<qreal> pattern;
            // Qt's dash lengths are in pen widths and the record's in logical units, so they are
            // divided by the width: width 4 with dashes {8,4} gives {2,1}. Each dash is at least
            // 0.1, and an odd count repeats the last.
            const double unit = pen.isCosmetic() ? 1 : w;
            for (double v : dc.pen.dashes)
                pattern.append(qMax(0.1, v / unit));
            if (pattern.size() % 2)
                pattern.append(pattern.last());
            pen.setDashPattern(pattern);
        }
        break;
    default: break;
    }
    // Only thin pens need this, and only when the picture is painted in pieces.
    if (options && options->inPieces && (pen.isCosmetic() || w * scale <= 1))
        seamless(pen);
    return pen;
}

// Painted in pieces, a line one pixel wide must come out the same in each piece it crosses.
// Qt draws such a line anew from where a piece's edge cuts it: it lengthens that new start by
// half a pixel (the cap) with a sideways error of up to a pixel, and starts the dashes again
// there. Such a line gets flat ends; a dashed one is drawn as an outline (a hair wider than
// one pixel), whose dashes are laid along the whole line.
void Player::seamless(QPen &pen)
{
    pen.setCapStyle(Qt::FlatCap);
    // A solid line needs only the flat ends.
    if (pen.style() == Qt::SolidLine)
        return;
    pen.setCosmetic(true);
    pen.setWidthF(1.001);
}

QBrush Player::makeBrush(bool *hatchedOpaque)
{
    *hatchedOpaque = false;
    const BrushDesc &b = dc.brush;
    switch (b.style) {
    case BrushStyle::Null: return QBrush(Qt::NoBrush);
    case BrushStyle::Hatched: {
        static const Qt::BrushStyle hatch[HatchStyleCount] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                              Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        *hatchedOpaque = dc.bkMode == BkMode::Opaque;
        // A hatch index out of range gives a solid brush.
        QBrush brush(colour(b.color), b.hatch < HatchStyleCount ? hatch[b.hatch] : Qt::SolidPattern);
        // Hatch lines are drawn 8 pixels apart on the output, whatever the mapping.
        if (painter) {
            const QTransform full = logToDev() * devToPainter;
            // sx and sy are the full transform's scale along each axis; dividing them out keeps
            // the hatch spacing in output pixels.
            const double sx = std::hypot(full.m11(), full.m12()), sy = std::hypot(full.m21(), full.m22());
            if (sx > 0 && sy > 0)
                brush.setTransform(QTransform::fromScale(1 / sx, 1 / sy));
        }
        return brush;
    }
    case BrushStyle::Pattern:
    case BrushStyle::DibPattern:
    case BrushStyle::DibPatternPt:
        // A pattern brush without an image falls back to a solid fill in its colour.
        if (!b.pattern.isNull()) {
            QBrush brush(b.pattern);
            // One pattern pixel covers one pixel of the picture at its natural size.
            const QTransform m = logToDev();
            const double sx = std::hypot(m.m11(), m.m12()), sy = std::hypot(m.m21(), m.m22());
            if (sx > 0 && sy > 0)
                brush.setTransform(QTransform::fromScale(drawing.devPerPx / sx, drawing.devPerPx / sy));
            return brush;
        }
        return QBrush(colour(b.color));
    default: return QBrush(colour(b.color));
    }
}

void Player::applyRop2()
{
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // Raster ops not listed here draw as SourceOver; Black and White are handled in makePen.
    switch (dc.rop2) {
    case Rop2::Not: mode = QPainter::RasterOp_NotDestination; break;
    case Rop2::XorPen: mode = QPainter::RasterOp_SourceXorDestination; break;
    case Rop2::MaskPen: mode = QPainter::RasterOp_SourceAndDestination; break;
    case Rop2::MergePen: mode = QPainter::RasterOp_SourceOrDestination; break;
    default: break;
    }
    // Without raster-op support in the engine, the draw falls back to a plain copy.
    if (mode != QPainter::CompositionMode_SourceOver &&
        !painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        mode = QPainter::CompositionMode_SourceOver;
    painter->setCompositionMode(mode);
}

void Player::drawShape(const QPainterPath &logicalPath, bool fill, bool stroke)
{
    // Inside a bracket the shape is only added to the device path: it is neither noted nor painted
    // here.
    if (inPath) {
        path.addPath(logToDev().map(logicalPath));
        return;
    }
    // Bounds grow by the pen's device width only when the shape is stroked, so a stroke reaching
    // past the control points is counted.
    noteLogical(logicalPath.controlPointRect(), stroke ? penDeviceWidth() : 0);
    if (!painter || ropSkips() || !paints(current))
        return;
    prepare();
    applyRop2();
    bool hatchedOpaque = false;
    const QBrush brush = fill ? makeBrush(&hatchedOpaque) : QBrush(Qt::NoBrush);
    // An opaque hatch paints the background colour first, then the hatch over it.
    if (hatchedOpaque) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour(dc.bkColor));
        painter->drawPath(logicalPath);
    }
    painter->setBrush(brush);
    painter->setPen(stroke ? makePen() : QPen(Qt::NoPen));
    painter->drawPath(logicalPath);
}

void Player::drawPoly(const QPolygonF &poly, bool closed)
{
    if (poly.isEmpty())
        return;
    // Inside a bracket the polygon is added to the device path, closed when it is a polygon.
    if (inPath) {
        QPainterPath p;
        p.addPolygon(poly);
        if (closed)
            p.closeSubpath();
        path.addPath(logToDev().map(p));
        return;
    }
    noteLogical(poly.boundingRect(), penDeviceWidth());
    if (!painter || ropSkips() || !paints(current))
        return;
    prepare();
    applyRop2();
    // Polygons are filled with the current fill mode; polylines get no brush.
    if (closed) {
        bool hatchedOpaque = false;
        const QBrush brush = makeBrush(&hatchedOpaque);
        const Qt::FillRule rule = fillRule();
        if (hatchedOpaque) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour(dc.bkColor));
            painter->drawPolygon(poly, rule);
        }
        painter->setBrush(brush);
        painter->setPen(makePen());
        painter->drawPolygon(poly, rule);
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(makePen());
        painter->drawPolyline(poly);
    }
}

void Player::fillDevicePath(const QPainterPath &devPath, bool fill, bool stroke)
{
    // Grows the device-space box by the pen width on every side.
    note(devPath.controlPointRect().adjusted(-penDeviceWidth(), -penDeviceWidth(), penDeviceWidth(), penDeviceWidth()));
    if (!painter || ropSkips() || !paints(current))
        return;
    prepare();
    applyRop2();
    // The path is in device units; draw it in device space with the pen scaled to match.
    painter->setTransform(devToPainter);
    xfDirty = true;
    QPainterPath p = devPath;
    p.setFillRule(fillRule());
    bool hatchedOpaque = false;
    QBrush brush = fill ? makeBrush(&hatchedOpaque) : QBrush(Qt::NoBrush);
    QPen pen(Qt::NoPen);
    if (stroke) {
        pen = makePen();
        // A geometric pen's logical width is replaced by its device width because the path is not
        // scaled by the mapping; a cosmetic pen is already in pixels.
        if (!pen.isCosmetic())
            pen.setWidthF(penDeviceWidth());
    }
    if (hatchedOpaque) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour(dc.bkColor));
        painter->drawPath(p);
    }
    painter->setPen(pen);
    painter->setBrush(brush);
    painter->drawPath(p);
}

void Player::fillRegion(const QRegion &region, const QBrush &brush, QPainter::CompositionMode mode)
{
    // Notes no bounds; the caller notes them in logical units before calling.
    if (!painter || !paints(current))
        return;
    prepare();
    if (mode != QPainter::CompositionMode_SourceOver &&
        !painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        mode = QPainter::CompositionMode_SourceOver;
    painter->setCompositionMode(mode);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    // Each of the region's rectangles is filled under prepare()'s logical transform, without an
    // outline.
    for (const QRect &r : region)
        painter->drawRect(r);
    // SourceOver is put back because InvertRegion passes a raster op.
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace metafile
