#pragma once
// Loading a picture into a box whose view shows only its first rows: those rows are painted as
// soon as they are decoded, and the rest follows.

#include "decode/Picture.h"

#include <QString>

class PictureBox;

// Loads path through the read-ahead cache. While box's view is visible, the rows it shows are
// painted in box first; a file that fails after that leaves the box as it was. Throws Failure.
Picture loadShowingTopFirst(const QString &path, PictureBox *box);
