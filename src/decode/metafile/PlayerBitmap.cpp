// Bitmaps, pattern fills and gradients.

#include "Player.h"

#include "Gdi.h"

#include <QPaintEngine>

namespace metafile {

namespace {

// Maps the binary raster operations that Qt has as raster-op composition modes. Any other Rop3
// gives SourceOver and clears *supported, which is written on every path, so the caller knows the
// operation was not honoured.
QPainter::CompositionMode modeForRop(Rop3 rop, bool *supported)
{
    *supported = true;
    switch (rop) {
    case Rop3::SrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case Rop3::SrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case Rop3::SrcInvert: return QPainter::RasterOp_SourceXorDestination;
    case Rop3::NotSrcCopy: return QPainter::RasterOp_NotSource;
    case Rop3::SrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case Rop3::NotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    case Rop3::MergePaint: return QPainter::RasterOp_NotSourceOrDestination;
    default: *supported = false; return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

// Runs only the three bitmap records; any other op reaching here does nothing.
void Player::execBitmaps(const Cmd &c)
{
    switch (c.op()) {
    case Op::Bitmap: drawBitmap(c); break;
    case Op::PatBlt: patBlt(c.rect(), c.blit().rop); break;
    case Op::GradientRect: gradientRect(c); break;
    default: break;
    }
}

void Player::drawBitmap(const Cmd &c)
{
    const BitmapParams &blit = c.blit();
    // A blit with no image carries only a pattern or constant operation, so it is played as patBlt
    // over the same destination and rop.
    if (c.image().isNull()) {
        patBlt(c.rect(), blit.rop);
        return;
    }
    // Bounds are noted before the painter check so the dry run, which has no painter, still
    // gathers them.
    noteLogical(c.rect(), 0);
    if (!painter || !paints(current))
        return;
    prepare();
    // An empty source rectangle means the whole image. The source is then cut to the image, so one
    // reaching past the edge draws only the part that exists, and one wholly outside draws
    // nothing.
    QRectF src = blit.source;
    if (src.isEmpty())
        src = QRectF(c.image().rect());
    src = src.intersected(QRectF(c.image().rect()));
    if (src.isEmpty())
        return;
    QRectF dst = c.rect();
    painter->save();
    // Negative destination sizes mirror the bitmap.
    QTransform mirror;
    // Mirrors about the rectangle's centre. For example, dst x 10, width -20 has centre x 0;
    // normalized it spans -10 to 10, and the scale of -1 about x 0 puts the image into that same
    // span flipped.
    if (dst.width() < 0 || dst.height() < 0) {
        const QPointF centre = dst.center();
        mirror.translate(centre.x(), centre.y());
        mirror.scale(dst.width() < 0 ? -1 : 1, dst.height() < 0 ? -1 : 1);
        mirror.translate(-centre.x(), -centre.y());
        dst = dst.normalized();
    }
    // The mirror acts first in logical units, then the mapping to device units, then the
    // device-to-painter transform.
    painter->setTransform(mirror * logToDev() * devToPainter);
    bool supported = false;
    QPainter::CompositionMode mode = modeForRop(blit.rop, &supported);
    // A raster op the paint engine cannot do is drawn as a plain copy.
    if (supported && !painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        mode = QPainter::CompositionMode_SourceOver;
    // Alpha blending overrides any raster op, with the opacity clamped to 0..1.
    if (blit.alphaBlend) {
        painter->setOpacity(qBound(0.0, blit.opacity, 1.0));
        mode = QPainter::CompositionMode_SourceOver;
    }
    painter->setCompositionMode(mode);
    painter->drawImage(dst, c.image(), src);
    painter->restore();
    // Makes the next prepare() set the logical transform again, whatever restore() left on the
    // painter.
    xfDirty = true;
}

void Player::patBlt(const QRectF &logicalRect, Rop3 rop)
{
    noteLogical(logicalRect, 0);
    if (!painter || !paints(current))
        return;
    prepare();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF r = logicalRect.normalized();
    // DstInvert and PatInvert need raster-op composition; without it they draw nothing at all.
    const bool rasterOps = painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    painter->setPen(Qt::NoPen);
    bool hatched = false;
    switch (rop) {
    case Rop3::Blackness: painter->fillRect(r, Qt::black); break;
    case Rop3::Whiteness: painter->fillRect(r, Qt::white); break;
    case Rop3::DstInvert:
        if (rasterOps) {
            painter->setCompositionMode(QPainter::RasterOp_NotDestination);
            painter->fillRect(r, Qt::black);
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    case Rop3::PatInvert:
        if (rasterOps) {
            painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            // XORs the selected brush onto what is already painted.
            painter->fillRect(r, makeBrush(&hatched));
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    case Rop3::Dest: break; // leaves the destination as it is
    // Every other rop is drawn as a plain brush fill. An opaque hatched brush first fills the
    // background colour so the gaps between hatch lines show it.
    default: {
        const QBrush b = makeBrush(&hatched);
        if (hatched)
            painter->fillRect(r, colour(dc.bkColor));
        painter->fillRect(r, b);
        break;
    }
    }
}

void Player::gradientRect(const Cmd &c)
{
    noteLogical(c.rect(), 0);
    if (!painter || !paints(current))
        return;
    prepare();
    const QRectF r = c.rect().normalized();
    const GradientParams &gradient = c.gradient();
    const bool vertical = gradient.mode == GradientMode::RectVertical;
    // Two colours only: top to bottom for RectVertical, left to right for any other mode.
    QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
    g.setColorAt(0, QColor(gradient.from));
    g.setColorAt(1, QColor(gradient.to));
    painter->setPen(Qt::NoPen);
    painter->fillRect(r, g);
}

} // namespace metafile
