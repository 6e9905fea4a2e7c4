/*
 * Pure geometry for placing a picture control in its window, clamping drags, and laying out
 * minimised and tiled windows. CenterPic is the one function that acts on live widgets: it applies
 * centerPic, then moves the control and sets its cursor.
 */
#include "placement.h"

#include <cmath>
#include <QWidget>

namespace placement {

int roundHalfEven(double value) { return int(std::nearbyint(value)); } // default mode: to nearest even

Centered centerPic(QSize window, QSize picture)
{
    Centered c;
    // Integer division drops half pixels: a 101-wide window and a 50-wide picture give x = 25.
    // Negative offsets are replaced below.
    c.topLeft = QPoint((window.width() - picture.width()) / 2, (window.height() - picture.height()) / 2);
    if (picture.width() > window.width()) {
        c.topLeft.setX(0);
        c.sizeAll = true;
    }
    if (picture.height() > window.height()) {
        c.topLeft.setY(0);
        c.sizeAll = true;
    }
    return c;
}

QPoint panTo(QPoint start, QPoint dragStart, QPoint now, QPoint current, QSize window, QSize picture)
{
    const int W = window.width(), H = window.height();
    int NL = start.x() + now.x() - dragStart.x();
    int NT = start.y() + now.y() - dragStart.y();
    if (NL >= 0)
        NL = 0;
    // The right edge may not come inside the window. With W 300, a 500-wide picture and NL -250,
    // 300 >= 250, so NL becomes -200.
    if (W >= NL + picture.width())
        NL = W - picture.width();
    if (NT >= 0)
        NT = 0;
    if (H >= NT + picture.height())
        NT = H - picture.height();
    // Where the picture fits, the drag is ignored and the current position stays.
    if (W >= picture.width())
        NL = current.x();
    if (H >= picture.height())
        NT = current.y();
    return QPoint(NL, NT);
}

IconRows lineUpIcons(QRect area, const QList<QSize> &iconSizes)
{
    IconRows rows;
    if (iconSizes.isEmpty())
        return rows;
    int x = 0;
    // Rows build upward from one past the area's bottom. x counts from 0, not from area.left().
    int rowBottom = area.bottom() + 1;
    int rowHeight = 0;
    for (const QSize &s : iconSizes) {
        // The x > 0 test puts at least one icon in each row, even one wider than the area.
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            rowBottom -= rowHeight;
            rowHeight = 0;
        }
        rows.topLefts << QPoint(x, rowBottom - s.height());
        x += s.width();
        rowHeight = qMax(rowHeight, s.height());
    }
    // With area bottom 99 and two rows 20 high, rowBottom is 80 and rowHeight is 20, giving 100 -
    // 60 = 40.
    rows.height = area.bottom() + 1 - (rowBottom - rowHeight);
    return rows;
}

QList<QRect> tile(QRect area, int iconHeight, int count, Arrangement how)
{
    QList<QRect> rects;
    if (count <= 0 || (how != Arrangement::TileHorizontal && how != Arrangement::TileVertical))
        return rects;
    // qMax keeps the tiled band at least one pixel high when the icons take the whole area.
    const QRect free(area.left(), area.top(), area.width(), qMax(1, area.height() - iconHeight));
    for (int i = 0; i < count; ++i) {
        if (how == Arrangement::TileHorizontal) {
            const int h = free.height() / count;
            // With a free height of 100 and count 3, h is 33, and the last window gets 100 - 66 =
            // 34.
            rects << QRect(free.left(), free.top() + i * h, free.width(), i == count - 1 ? free.height() - i * h : h);
        } else {
            const int w = free.width() / count;
            rects << QRect(free.left() + i * w, free.top(), i == count - 1 ? free.width() - i * w : w, free.height());
        }
    }
    return rects;
}

} // namespace placement

void CenterPic(QWidget *F, QWidget *C)
{
    if (!F || !C)
        return;
    const placement::Centered c = placement::centerPic(F->size(), C->size());
    C->move(c.topLeft);
    if (c.sizeAll)
        C->setCursor(Qt::SizeAllCursor);
    else
        C->unsetCursor();
}
