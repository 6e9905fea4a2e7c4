#include "PictureBox.h"

#include <QPaintEvent>
#include <QPainter>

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
        resize(pic.size());
    update();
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
        pic.draw(painter, QRectF(QPointF(0, 0), QSizeF(pic.size())));
}
