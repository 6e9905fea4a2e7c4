#include "PictureBox.h"

#include <QPainter>
#include <QPaintEvent>
#include <QtMath>

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    resize(0, 0);
}

void PictureBox::setPicture(const Picture &picture)
{
    pic = picture;
    scaled = false;
    drawing = Picture();
    if (autoSize && !pic.isNull())
        resize(naturalBoxSize(pic));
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
    setGeometry(saved.geometry);
    update();
}

void PictureBox::drawScaled(const Picture &picture)
{
    drawing = picture;
    scaled = true;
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
    if (scaled)
        drawing.draw(painter, QRectF(rect()));
    else if (!pic.isNull())
        pic.draw(painter, QRectF(QPointF(0, 0), naturalSizeF(pic)));
}
