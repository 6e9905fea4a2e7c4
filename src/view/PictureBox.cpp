#include "PictureBox.h"

#include "AnimationPlayer.h"
#include "decode/LetGo.h"
#include "TileRenderer.h"

#include <cmath>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QtMath>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent), ratio(devicePixelRatioF()), animation(new AnimationPlayer(this)),
      tileRenderer(new TileRenderer(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    resize(0, 0);
}

PictureBox::Turn PictureBox::nextTurn()
{
    // Only the user-interface thread takes actions.
    static Turn last = 0;
    return ++last;
}

void PictureBox::setPicture(const Picture &picture) { setPicture(picture, nextTurn()); }

void PictureBox::setPicture(const Picture &picture, Turn turn)
{
    // What the box showed is freed off this thread once the box no longer paints it.
    Picture before = pic, drawn = drawing;
    shownTurn = turn;
    pic = picture;
    scaled = false;
    drawing = Picture();
    extent = QSizeF();
    tileRenderer->show(pic);
    if (autoSize && !pic.isNull())
        resize(naturalBoxSize(pic));
    animation->play(pic);
    update();
    letGoLater(std::move(before));
    letGoLater(std::move(drawn));
}

QSizeF PictureBox::naturalSizeAt(const Picture &picture, qreal at)
{
    // A drawing has no pixels of its own: it keeps its size and renders sharp at any ratio.
    return picture.isVector() ? QSizeF(picture.size()) : QSizeF(picture.size()) / at;
}

QSize PictureBox::naturalBoxSizeAt(const Picture &picture, qreal at)
{
    const QSizeF size = naturalSizeAt(picture, at);
    return QSize(qCeil(size.width()), qCeil(size.height()));
}

QSize PictureBox::naturalBoxSize(const Picture &picture) const
{
    return naturalBoxSizeAt(picture, devicePixelRatioF());
}

QSizeF PictureBox::logicalExtent(QSizeF span, bool vector, qreal at)
{
    // Whole device pixels, so that the drawing's edges fall between device pixels wherever the
    // box stands.
    const QSizeF device = vector ? span * at : span;
    return QSizeF(std::round(device.width()), std::round(device.height())) / at;
}

QSize PictureBox::boxSizeFor(QSizeF span, bool vector) const
{
    // A hair below the whole pixel: a division that should give one must not give one more.
    const QSizeF size = logicalExtent(span, vector, devicePixelRatioF());
    return QSize(qCeil(size.width() - 1e-6), qCeil(size.height() - 1e-6));
}

QSizeF PictureBox::pictureExtent() const
{
    if (scaled && !extent.isEmpty())
        return extent;
    if (!scaled && !pic.isNull() && size() == naturalBoxSize(pic))
        return QSizeF(pic.size());
    const Picture &picture = shown();
    return !picture.isNull() && picture.isVector() ? QSizeF(size()) : QSizeF(size()) * devicePixelRatioF();
}

QSizeF PictureBox::targetSize() const
{
    if (!scaled)
        return naturalSizeF(pic);
    if (extent.isEmpty())
        return QSizeF(size());
    return logicalExtent(extent, drawing.isVector(), devicePixelRatioF());
}

void PictureBox::restore(const Saved &saved)
{
    Picture before = pic, drawn = drawing;
    pic = saved.picture;
    drawing = saved.drawing;
    scaled = saved.scaled;
    extent = saved.extent;
    shownTurn = saved.turn;
    tileRenderer->show(shown());
    setGeometry(saved.geometry);
    animation->play(shown());
    update();
    letGoLater(std::move(before));
    letGoLater(std::move(drawn));
}

void PictureBox::drawScaled(const Picture &picture) { drawScaled(picture, QSizeF()); }

void PictureBox::drawScaled(const Picture &picture, QSizeF cover)
{
    Picture drawn = drawing;
    shownTurn = nextTurn();
    drawing = picture;
    scaled = true;
    extent = cover;
    tileRenderer->show(drawing);
    animation->play(drawing);
    update();
    letGoLater(std::move(drawn));
}

bool PictureBox::event(QEvent *event)
{
    // The ratio changes as the box's window moves to a screen of another scale, and may differ
    // once the box is in a window at all: a picture window is made before it joins the main
    // window, and is shown there.
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
    case QEvent::Show: {
        const qreal was = ratio;
        ratio = devicePixelRatioF();
        if (ratio != was)
            rescale(was);
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}

void PictureBox::rescale(qreal from)
{
    // A box that fits its picture, or holds a drawing's extent, takes the size that shows the
    // same device pixels at the new ratio; one sized otherwise keeps its size.
    QSize box = size();
    if (scaled && !extent.isEmpty())
        box = boxSizeFor(extent, drawing.isVector());
    else if (!scaled && !pic.isNull() && size() == naturalBoxSizeAt(pic, from))
        box = naturalBoxSize(pic);
    update();
    if (box == size())
        return;
    resize(box);
    emit rescaled();
}

void PictureBox::setBackground(const QColor &color)
{
    background = color;
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    update();
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    if (background.isValid())
        painter.fillRect(event->rect(), background);
    const Picture &picture = shown();
    if (!picture.isNull()) {
        const QRectF target(QPointF(0, 0), targetSize());
        // An animation's later frames stand in for its first one, at the same place and size.
        const QImage &frame = animation->frame();
        if (!frame.isNull())
            Picture::fromImage(frame).draw(painter, target);
        else if (picture.isVector())
            tileRenderer->paint(painter, target, event->rect());
        else
            picture.draw(painter, target);
    }
    animation->painted();
}

void PictureBox::frameChanged(const QRect &area)
{
    const QSize canvas = shown().size();
    if (canvas.isEmpty() || area.isEmpty())
        return;
    const QSizeF target = targetSize();
    const double sx = target.width() / canvas.width(), sy = target.height() / canvas.height();
    // A pixel more on each side: smooth scaling reaches into the neighbours.
    update(QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

bool PictureBox::waitForTiles(int timeoutMs) { return tileRenderer->waitForTiles(timeoutMs); }
