#include "PictureBox.h"

#include <QPaintEvent>
#include <QPainter>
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

QSize PictureBox::naturalBoxSize(const Picture &picture) const
{
    const QSize size = picture.size();
    const qreal ratio = devicePixelRatioF();
    if (picture.isVector() || ratio == 1.0)
        return size;
    return QSize(qCeil(size.width() / ratio), qCeil(size.height() / ratio));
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
        pic.draw(painter, QRectF(QPointF(0, 0), pic.isVector() ? QSizeF(pic.size()) : QSizeF(pic.size()) / devicePixelRatioF()));
}
