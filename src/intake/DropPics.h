#pragma once
// Files and bitmaps dragged in from other programs.

#include <QString>

class Picture;
class QMimeData;

class DropHost {
public:
    virtual ~DropHost() = default;
    virtual void BrowsePic(const QString &PicFile, bool NewWindow) = 0;
    // Both throw Failure when no picture window is open.
    virtual void maximizeActivePictureWindow() = 0;
    virtual void setActivePicture(const Picture &picture) = 0;
    // Lets pending window events run.
    virtual void processPendingEvents() = 0;
};

// 1 (copy) when the data offers a list of files or a bitmap, else 0 (none).
int DragOverEffect(const QMimeData *Data);

// Opens what was dropped: accepted file 1 per NewWindow, every later accepted file in a new
// window, the active window maximised after a single file; a bitmap into the active window or
// a new one. A failing step is reported with the stop icon and ends the drop.
void DropPics(DropHost &host, const QMimeData *Data, bool NewWindow);
