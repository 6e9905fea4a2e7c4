#pragma once
// What the full-screen view needs from the main window: the active picture window.

class Picture;
class PictureBox;

class FullHost {
public:
    virtual ~FullHost() = default;
    // The active picture window's picture; throws Failure when no picture window is open.
    virtual Picture activePicture() const = 0;
    virtual bool activeHasPicture() const = 0;
    // box takes what the active picture window's P1 holds, with what is still on its way into
    // it (PictureBox::copyFrom); throws Failure when no picture window is open.
    virtual void copyActiveInto(PictureBox &box) const = 0;
    // The active picture window's P1 takes what view shows, as it is and with what is still on
    // its way into it; with center, it is centred there.
    virtual void handBack(const PictureBox &view, bool center) = 0;
    virtual void activePlayPic(bool play) = 0;
    virtual void activeSetPos(int index) = 0;
    virtual bool autoPlayChecked() const = 0;
    virtual void setAutoPlayChecked(bool checked) = 0;
};
