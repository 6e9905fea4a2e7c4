#pragma once
// Loading a picture into a box whose view shows only its first rows: those rows are painted as
// soon as they are decoded, and the rest follows while the program goes on.

#include "decode/Picture.h"
#include "PictureBox.h"
#include "readahead/PictureCache.h"

#include <functional>
#include <memory>
#include <optional>
#include <QPointer>
#include <QString>

// One picture on its way into a box.
class TopFirstLoad {
public:
    // Starts reading path (through the read-ahead) and waits until box can show it: the whole
    // picture, or, while box's view is visible and the picture is a large photo, its top rows,
    // which are then painted in box at once (box is pinned to its view's top-left corner). A
    // large picture that comes whole only is not waited for (nothing shown yet, box as it was).
    // Throws Failure when the read fails before that, box left as it was.
    TopFirstLoad(const QString &path, PictureBox *box);
    ~TopFirstLoad() = default;
    TopFirstLoad(const TopFirstLoad &) = delete;
    TopFirstLoad &operator=(const TopFirstLoad &) = delete;

    // The picture as it stands now: whole, its top rows in while the rest is read, or null
    // while a picture that comes whole only is read.
    const Picture &picture() const { return shown; }
    bool isComplete() const { return !shown.isNull() && shown.isComplete(); }

    // Once the rest is in, calls done on the main thread from its event loop: with the whole
    // picture (box still shows the picture as it was filled; the caller sets it), or, after box
    // is put back as it was before, with null and the failure's text. Never called once this
    // load is gone.
    void whenDone(std::function<void(const Picture *whole, const QString &failure)> done);
    // Waits for the rest here and now, then does what whenDone would (at once, not later).
    void finishNow();
    // Puts box back as it was before its top was shown (a load left for another).
    void restoreBox();

private:
    void finish();

    std::unique_ptr<PictureCache::Load> read;
    Picture shown;
    QPointer<PictureBox> box;
    std::optional<PictureBox::Saved> before;
    std::function<void(const Picture *, const QString &)> onDone;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // for the callbacks that outlive it
};
