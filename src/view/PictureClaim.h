#pragma once
// A picture on its way into the boxes it was asked for, as the action of the moment it was
// asked. The boxes hold the claim (with the boxes that took a copy of one of them meanwhile), in
// the order the user asked; the load only tells the claim how its read goes, and each box
// decides from what it holds what it paints: the newest of its settled picture and the tops of
// its claims. So a picture that comes late lands where a program that read it to its end at
// once would have put it, and one that never comes leaves each box as if never asked for.

#include "decode/Picture.h"
#include "PictureBox.h"

#include <QPointer>

#include <vector>

class PictureClaim {
public:
    enum class State {
        Asked,    // nothing of the picture is in
        TopShown, // its top rows are, and the rest fills the same pixels
        Landed,   // whole, settled in the boxes where nothing newer stood
        Dropped,  // failed, or left for another: as if never asked for
    };

    explicit PictureClaim(PictureBox::Turn turn) : asked(turn) {}
    PictureClaim(const PictureClaim &) = delete;
    PictureClaim &operator=(const PictureClaim &) = delete;

    PictureBox::Turn turn() const { return asked; }
    State state() const { return now; }
    // The picture's top rows, while TopShown.
    const Picture &top() const { return topRows; }
    // The size and kind of the picture that landed (Landed).
    QSize landedSize() const { return wholeSize; }
    bool landedVector() const { return wholeVector; }
    // Whether a box still holds it.
    bool isAwaited() const;

    // The top rows are in (a picture still filling): shown in the boxes where nothing newer
    // stands, each placed in its window.
    void showTop(const Picture &picture);
    // The whole picture: it settles in every box where nothing newer stands, placed there by
    // the centring rules. Those boxes, the one asked for first.
    std::vector<PictureBox *> land(const Picture &whole);
    // The picture is not coming: the boxes let go of the claim.
    void drop();

private:
    friend class PictureBox;
    std::vector<QPointer<PictureBox>> holders;
    const PictureBox::Turn asked;
    State now = State::Asked;
    Picture topRows;
    QSize wholeSize;
    bool wholeVector = false;
};
