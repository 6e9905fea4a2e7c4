#pragma once
// What the drop intake needs from the main window.

#include <QString>

class Picture;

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
