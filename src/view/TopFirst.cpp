#include "TopFirst.h"

#include "common/Failure.h"
#include "decode/LetGo.h"
#include "PictureClaim.h"

#include <QtMath>

TopFirstLoad::TopFirstLoad(const QString &path, PictureBox *box, const std::optional<platform::FileStatus> &known)
    : claim(std::make_shared<PictureClaim>(PictureBox::nextTurn()))
{
    if (box) {
        boxAsked = box;
        boxGone = box->lastExtent();
        autoSizeAsked = box->isAutoSize();
        box->hold(claim);
    }
    read = PictureCache::instance().start(path, known);
    // A picture taller than its view sits at the view's top, so the view shows its first rows
    // only; a view that cannot be seen shows none, and nothing large is waited for.
    QWidget *view = box ? box->parentWidget() : nullptr;
    const int rows = view && view->isVisible() ? qCeil(view->height() * view->devicePixelRatioF()) : 0;
    try {
        shown = read->showable(rows);
    } catch (...) {
        claim->drop();
        throw;
    }
    if (!shown.isNull() && !shown.isComplete())
        claim->showTop(shown);
    // Not in within the wait: its top is shown when it is, where nothing newer stands by then.
    if (shown.isNull() && rows > 0)
        awaitTop(rows);
}

void TopFirstLoad::awaitTop(int rows)
{
    read->whenShowable(rows, [this, rows, token = std::weak_ptr<bool>(alive)] {
        if (!token.lock() || !shown.isNull() || !claim->isAwaited())
            return;
        const Picture top = read->showableNow(rows);
        if (top.isNull()) {
            awaitTop(rows); // the rows were another attempt's: the file is read afresh
            return;
        }
        if (!top.isComplete()) {
            shown = top;
            claim->showTop(top);
            if (onTop)
                onTop();
        }
    });
}

TopFirstLoad::~TopFirstLoad()
{
    claim->drop();
    letGoLater(std::exchange(shown, Picture())); // a large top is freed off the window thread
}

PictureBox::Turn TopFirstLoad::turn() const { return claim->turn(); }

void TopFirstLoad::whenDone(std::function<void(const Picture *, const QString &)> done)
{
    read->whenDone([this, token = std::weak_ptr<bool>(alive), done = std::move(done)] {
        if (!token.lock())
            return;
        Picture picture;
        QString failure;
        try {
            picture = read->result(); // in by now
        } catch (const Failure &f) {
            failure = f.description();
        }
        done(picture.isNull() ? nullptr : &picture, failure);
    });
}

std::vector<PictureBox *> TopFirstLoad::land(const Picture &whole)
{
    shown = whole;
    return claim->land(whole);
}

void TopFirstLoad::putBack() { claim->drop(); }

std::function<QSizeF()> TopFirstLoad::extentAsked(const Picture &whole) const
{
    // A box that has gone (the full-screen view, closed) is taken as it stood when it went.
    return [box = boxAsked, gone = boxGone, autoSize = autoSizeAsked, size = whole.size(), vector = whole.isVector()] {
        if (autoSize || !gone)
            return QSizeF(size);
        if (box)
            return box->extentHolding(size, vector);
        return vector ? QSizeF(gone->size) : QSizeF(gone->size) * gone->ratio;
    };
}
