#include "PictureBox.h"

#include "AnimationPlayer.h"
#include "TileRenderer.h"

#include <QPainter>
#include <QPaintEvent>
#include <QtMath>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent), animation(new AnimationPlayer(this)), tileRenderer(new TileRenderer(this))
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
    shownTurn = turn;
    pic = picture;
    scaled = false;
    drawing = Picture();
    tileRenderer->show(pic);
    if (autoSize && !pic.isNull())
        resize(naturalBoxSize(pic));
    animation->play(pic);
    update();
}

QSizeF PictureBox::naturalSizeF(const Picture &picture) const
{
    // A drawing has no pixels of its own: it keeps its size and renders sharp at any ratio.
    return picture.isVector() ? QSizeF(picture.size()) : QSizeF(picture.size()) / devicePixelRatioF();
}

QSize PictureBox::naturalBoxSize(const Picture &picture) const
{
    const QSizeF size = naturalSizeF(picture);
    return QSize(qCeil(size.width()), qCeil(size.height()));
}

void PictureBox::restore(const Saved &saved)
{
    pic = saved.picture;
    drawing = saved.drawing;
    scaled = saved.scaled;
    shownTurn = saved.turn;
    tileRenderer->show(shown());
    setGeometry(saved.geometry);
    animation->play(shown());
    update();
}

void PictureBox::drawScaled(const Picture &picture)
{
    shownTurn = nextTurn();
    drawing = picture;
    scaled = true;
    tileRenderer->show(drawing);
    animation->play(drawing);
    update();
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
        const QRectF target = scaled ? QRectF(rect()) : QRectF(QPointF(0, 0), naturalSizeF(pic));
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
    const QSizeF target = scaled ? QSizeF(size()) : naturalSizeF(pic);
    const double sx = target.width() / canvas.width(), sy = target.height() / canvas.height();
    // A pixel more on each side: smooth scaling reaches into the neighbours.
    update(QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

bool PictureBox::waitForTiles(int timeoutMs) { return tileRenderer->waitForTiles(timeoutMs); }
