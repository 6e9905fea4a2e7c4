#include "placement.h"

#include <cmath>
#include <QWidget>

namespace placement {

int roundHalfEven(double value) { return int(std::nearbyint(value)); } // default mode: to nearest even

Centered centerPic(QSize window, QSize picture)
{
    Centered c;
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
    if (W >= NL + picture.width())
        NL = W - picture.width();
    if (NT >= 0)
        NT = 0;
    if (H >= NT + picture.height())
        NT = H - picture.height();
    if (W >= picture.width())
        NL = current.x();
    if (H >= picture.height())
        NT = current.y();
    return QPoint(NL, NT);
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
