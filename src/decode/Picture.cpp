#include "Picture.h"

#include <QPainter>
#include <QtMath>

Picture Picture::fromImage(const QImage &image)
{
    Picture p;
    p.raster = image;
    return p;
}

Picture Picture::filling(const QImage &image, std::shared_ptr<const std::atomic<int>> rows)
{
    Picture p;
    p.raster = image;
    p.rows = std::move(rows);
    return p;
}

Picture Picture::fromVector(std::shared_ptr<const VectorSource> source)
{
    Picture p;
    p.vector = std::move(source);
    return p;
}

Picture Picture::withAnimation(std::shared_ptr<const Animation> animation) const
{
    Picture p = *this;
    p.frames = std::move(animation);
    return p;
}

bool Picture::isNull() const { return vector ? false : raster.isNull(); }

int Picture::readyRows() const
{
    if (!rows)
        return raster.height();
    return qBound(0, rows->load(std::memory_order_acquire), raster.height());
}

bool Picture::isComplete() const { return !rows || readyRows() >= raster.height(); }

QSize Picture::size() const
{
    if (vector)
        return vector->naturalSize();
    return raster.size();
}

void Picture::draw(QPainter &painter, const QRectF &target) const
{
    if (isNull() || target.isEmpty())
        return;
    if (vector) {
        painter.save();
        // A drawing stands on a white page, as it was made: black text must not vanish into
        // the black window behind it.
        painter.fillRect(target, Qt::white);
        vector->render(painter, target);
        painter.restore();
        return;
    }
    const QSizeF natural = raster.size();
    // Rows a decoder has not written yet are never read.
    const int ready = readyRows();
    if (ready <= 0)
        return;
    const QRect readable(0, 0, raster.width(), ready);
    // One picture pixel on one device pixel: drawn as it is, in the device's own pixels.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (qFuzzyCompare(target.width() * ratio, natural.width()) &&
        qFuzzyCompare(target.height() * ratio, natural.height())) {
        if (ratio == 1.0) {
            painter.drawImage(target.topLeft(), raster, readable);
        } else {
            painter.save();
            painter.scale(1 / ratio, 1 / ratio);
            painter.drawImage(target.topLeft() * ratio, raster, readable);
            painter.restore();
        }
        return;
    }
    // Scaled: draw only the part of the source that lands inside the visible area, so a large
    // zoom never builds the whole enlarged bitmap.
    QRectF visible = target;
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect());
    if (visible.isEmpty())
        return;
    const double sx = natural.width() / target.width();
    const double sy = natural.height() / target.height();
    QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy, visible.width() * sx,
                  visible.height() * sy);
    // Snap the source to whole pixels (one pixel of margin) and widen the target to match.
    const QRect whole = source.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(readable);
    if (whole.isEmpty())
        return;
    const QRectF drawTarget(target.left() + whole.left() / sx, target.top() + whole.top() / sy, whole.width() / sx,
                            whole.height() / sy);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(drawTarget, raster, whole);
    painter.restore();
}

QImage Picture::toImage(const QSize &size) const
{
    if (!vector && size == raster.size() && isComplete())
        return raster;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(vector ? Qt::white : Qt::black);
    QPainter painter(&out);
    draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return out;
}

bool Picture::sharesWith(const Picture &other) const
{
    if (vector || other.vector)
        return vector == other.vector;
    return !raster.isNull() && raster.constBits() == other.raster.constBits();
}
