#pragma once
// Loading a picture into a box whose view shows only its first rows: those rows are painted as
// soon as they are decoded, and the rest follows while the program goes on. The load is the
// action of the moment it was asked for; its box holds it as a claim (PictureClaim), and the
// load only tells the claim how its read goes.

#include "decode/Picture.h"
#include "PictureBox.h"
#include "readahead/PictureCache.h"

#include <functional>
#include <memory>
#include <QPointer>
#include <QString>
#include <vector>

class PictureClaim;

class TopFirstLoad {
public:
    // Starts reading path (through the read-ahead) as the action of this moment, box holding
    // it, and waits until box can show it: the whole picture, or, while box's view is visible
    // and the picture is a large photo, its top rows, which are then painted in box at once
    // (box is pinned to its view's top-left corner). A large picture that comes whole only, or
    // any large picture while box cannot be seen, is not waited for: box stays as it was; nor
    // is anything past the cache's wait limit: then the top is painted when it is in, where
    // nothing newer stands by then. Throws Failure when the read fails before that, box left
    // as it was.
    // known: the file as the window has just looked it up, if it has.
    TopFirstLoad(const QString &path, PictureBox *box, const std::optional<platform::FileStatus> &known = {});
    // A load that goes unresolved is left: the boxes let go of it.
    ~TopFirstLoad();
    TopFirstLoad(const TopFirstLoad &) = delete;
    TopFirstLoad &operator=(const TopFirstLoad &) = delete;

    // The picture as it stands now: whole, its top rows in while the rest is read, or null
    // while a picture that is not waited for is read.
    const Picture &picture() const { return shown; }
    bool isComplete() const { return !shown.isNull() && shown.isComplete(); }
    // The user's action this load is.
    PictureBox::Turn turn() const;
    // The file's size in bytes as its read found it (-1: not found).
    qint64 fileSize() const { return read->fileSize(); }

    // Once the read has ended, calls done on the main thread from its event loop: with the whole
    // picture, or with null and the failure's text. Never called once this load is gone.
    void whenDone(std::function<void(const Picture *whole, const QString &failure)> done);
    // Calls then on the main thread when a top not in at the start is painted.
    void whenTopShown(std::function<void()> then) { onTop = std::move(then); }

    // The whole picture settles in every box that holds the load where nothing newer stands,
    // each placed in its window by the centring rules; returns those boxes, the one it was
    // asked for first.
    std::vector<PictureBox *> land(const Picture &whole);
    // The picture is not coming (its read failed, or it was left for another): the boxes let
    // go of it, each showing what it would had it never been asked for.
    void putBack();
    // The picture pixels whole would have covered in the box it was asked for: its natural size
    // where that box sized itself to its picture when asked, else the box's extent as it stands
    // when the answer is called for (the load itself may be gone by then).
    std::function<QSizeF()> extentAsked(const Picture &whole) const;

private:
    // Shows the top once its first rows rows are in, where nothing newer stands by then; again
    // for the next attempt when the file changed and is read afresh meanwhile.
    void awaitTop(int rows);

    std::shared_ptr<PictureClaim> claim;
    std::unique_ptr<PictureCache::Load> read;
    Picture shown;
    QPointer<PictureBox> boxAsked;
    bool autoSizeAsked = true;
    std::shared_ptr<const PictureBox::LastExtent> boxGone; // that box, once it has gone
    std::function<void()> onTop;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // for the callbacks that outlive it
};
