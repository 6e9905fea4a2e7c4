#pragma once
// Where a picture control sits in its window, and where a drag may move it.

#include <QPoint>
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

} // namespace placement

// Places control C in window F (inner size) by the rules above and sets C's own pointer.
void CenterPic(QWidget *F, QWidget *C);
