#pragma once
// Files and bitmaps dragged in from other programs.

#include "DropHost.h"

#include <QString>

class QMimeData;

// 1 (copy) when the data offers a list of files or a bitmap, else 0 (none).
int DragOverEffect(const QMimeData *Data);

// Opens what was dropped: accepted file 1 per NewWindow, every later accepted file in a new
// window, the active window maximised after a single file; a bitmap into the active window or
// a new one. A failing step is reported with the stop icon and ends the drop.
void DropPics(DropHost &host, const QMimeData *Data, bool NewWindow);
