#pragma once
// What the full-screen view needs from the main window: the active picture window.

class Picture;

class FullHost {
public:
    virtual ~FullHost() = default;
    // The active picture window's picture; throws Failure when no picture window is open.
    virtual Picture activePicture() const = 0;
    virtual bool activeHasPicture() const = 0;
    // Gives the active picture window a picture (its P1) and centres it there.
    virtual void setActivePicture(const Picture &picture, bool center) = 0;
    virtual void activePlayPic(bool play) = 0;
    virtual void activeSetPos(int index) = 0;
    virtual bool autoPlayChecked() const = 0;
    virtual void setAutoPlayChecked(bool checked) = 0;
};
