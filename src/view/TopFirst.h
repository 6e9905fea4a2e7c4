#pragma once
// Loading a picture into a box whose view shows only its first rows: those rows are painted as
// soon as they are decoded, and the rest follows while the program goes on. What the user does
// meanwhile comes after the picture: the whole picture lands only where nothing newer has been
// put since it was asked for, as if it had been read to its end at that moment.

#include "decode/Picture.h"
#include "PictureBox.h"
#include "readahead/PictureCache.h"

#include <functional>
#include <memory>
#include <optional>
#include <QPointer>
#include <QString>
#include <vector>

// One picture on its way into a box, and into the boxes that took a copy of that box meanwhile.
class TopFirstLoad {
public:
    // Starts reading path (through the read-ahead) as the action of this moment and waits until
    // box can show it: the whole picture, or, while box's view is visible and the picture is a
    // large photo, its top rows, which are then painted in box at once (box is pinned to its
    // view's top-left corner). A large picture that comes whole only, or any large picture
    // while box cannot be seen, is not waited for: box stays as it was; nor is anything past
    // the cache's wait limit: then the top is painted when it is in, unless box has been given
    // something newer by then. Throws Failure when the read fails before that, box left as it
    // was.
    TopFirstLoad(const QString &path, PictureBox *box);
    ~TopFirstLoad() = default;
    TopFirstLoad(const TopFirstLoad &) = delete;
    TopFirstLoad &operator=(const TopFirstLoad &) = delete;

    // The picture as it stands now: whole, its top rows in while the rest is read, or null
    // while a picture that is not waited for is read.
    const Picture &picture() const { return shown; }
    bool isComplete() const { return !shown.isNull() && shown.isComplete(); }
    // The user's action this load is.
    PictureBox::Turn turn() const { return asked; }

    // Once the read has ended, calls done on the main thread from its event loop: with the whole
    // picture, or with null and the failure's text. Never called once this load is gone.
    void whenDone(std::function<void(const Picture *whole, const QString &failure)> done);

    // to has just taken a copy of from (its picture and its turn): where from still waits for
    // this picture, to waits for it too, and goes back to what from showed before it on failure.
    void copiedInto(const PictureBox *from, PictureBox *to);
    // Puts the whole picture in every box that waits for it, each placed in its window by the
    // centring rules; returns those boxes, the one it was asked for first.
    std::vector<PictureBox *> land(const Picture &whole);
    // The picture is not coming (its read failed, or it was left for another): every box that
    // shows its top goes back to what it showed before.
    void putBack();
    // Whether some box still waits for the picture (nothing newer has been put in all of them).
    bool isAwaited() const;

private:
    // Shows the top rows of a picture still filling in the box it was asked for.
    void showTop(const Picture &top);

    struct Target {
        QPointer<PictureBox> box;
        std::optional<PictureBox::Saved> before; // set where the top is shown
    };
    bool waits(const Target &target) const { return target.box && target.box->turn() <= asked; }

    const PictureBox::Turn asked;
    std::unique_ptr<PictureCache::Load> read;
    Picture shown;
    std::vector<Target> targets;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // for the callbacks that outlive it
};
