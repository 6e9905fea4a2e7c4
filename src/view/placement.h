#pragma once
// Where a picture control sits in its window, and where a drag may move it.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace placement {

// Nearest integer, halves to the even neighbour (50.5 -> 50, 51.5 -> 52).
int roundHalfEven(double value);

struct Centered {
    QPoint topLeft;
    bool sizeAll = false; // the picture is larger than the window on some side
};

// Centred when it fits; pinned to the left (top) edge on a side where the picture is larger.
// Half pixels are dropped.
Centered centerPic(QSize window, QSize picture);

// Where a left-button drag puts the picture: the start position moved by the pointer's travel,
// then clamped so no margin opens on a side where the picture is larger than the window, and
// left where it is on a side where it fits. Every comparison is inclusive.
QPoint panTo(QPoint startTopLeft, QPoint dragStart, QPoint now, QPoint currentTopLeft, QSize window, QSize picture);

// The four arrangements of the picture windows, by the codes the window area knows them by.
enum class Arrangement { Cascade = 0, TileHorizontal = 1, TileVertical = 2, Icons = 3 };

// Where the minimised windows go in area: along its bottom, left to right in the order given,
// a new row above when the next one would not fit across (a row holds one at least).
struct IconRows {
    QList<QPoint> topLefts; // one for each size given
    int height = 0;         // of all the rows together
};
IconRows lineUpIcons(QRect area, const QList<QSize> &iconSizes);

// The rectangles of count open windows tiled in area above the icon rows (iconHeight high):
// one above the other across the whole width (TileHorizontal), or side by side over the whole
// height (TileVertical); the last one takes what division leaves over. Empty for the other
// arrangements.
QList<QRect> tile(QRect area, int iconHeight, int count, Arrangement how);

} // namespace placement

// Places control C in window F (inner size) by the rules above and sets C's own pointer.
void CenterPic(QWidget *F, QWidget *C);
