#pragma once
// Where the centring rules put a picture's box, worked out by the tests on their own: in the
// middle of its window, or against the window's left or top edge in a direction in which it is
// larger than the window.

#include <QRect>

inline QRect centredIn(QSize window, QSize box)
{
    const int x = box.width() > window.width() ? 0 : (window.width() - box.width()) / 2;
    const int y = box.height() > window.height() ? 0 : (window.height() - box.height()) / 2;
    return QRect(QPoint(x, y), box);
}
