#include "TopFirst.h"

#include "common/Failure.h"
#include "placement.h"

#include <algorithm>
#include <QtMath>

TopFirstLoad::TopFirstLoad(const QString &path, PictureBox *box) : asked(PictureBox::nextTurn())
{
    read = PictureCache::instance().start(path);
    targets.push_back({box, std::nullopt});
    // A picture taller than its view sits at the view's top, so the view shows its first rows
    // only; a view that cannot be seen shows none, and nothing large is waited for.
    QWidget *view = box ? box->parentWidget() : nullptr;
    const int rows = view && view->isVisible() ? qCeil(view->height() * view->devicePixelRatioF()) : 0;
    const Picture now = read->showable(rows);
    if (!now.isNull() && !now.isComplete())
        showTop(now);
    else
        shown = now;
    // Not in within the wait: its top is shown when it is, unless the box has moved on by then.
    if (shown.isNull() && rows > 0) {
        read->whenShowable(rows, [this, rows, token = std::weak_ptr<bool>(alive)] {
            if (token.lock() && shown.isNull() && waits(targets.front()))
                showTop(read->showableNow(rows));
        });
    }
}

void TopFirstLoad::showTop(const Picture &top)
{
    if (top.isNull() || top.isComplete())
        return; // whole: it lands as any whole picture does
    PictureBox *box = targets.front().box;
    targets.front().before = box->save();
    shown = top;
    box->setPicture(top, asked);
    CenterPic(box->parentWidget(), box);
    box->repaint();
}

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

void TopFirstLoad::copiedInto(const PictureBox *from, PictureBox *to)
{
    for (const Target &target : targets) {
        if (target.box == from && waits(target)) {
            targets.push_back({to, target.before});
            return;
        }
    }
}

std::vector<PictureBox *> TopFirstLoad::land(const Picture &whole)
{
    shown = whole;
    std::vector<PictureBox *> landed;
    for (const Target &target : targets) {
        if (!waits(target) || std::find(landed.begin(), landed.end(), target.box.data()) != landed.end())
            continue;
        target.box->setPicture(whole, asked);
        CenterPic(target.box->parentWidget(), target.box);
        landed.push_back(target.box);
    }
    return landed;
}

void TopFirstLoad::putBack()
{
    for (const Target &target : targets) {
        if (target.before && target.box && target.box->turn() == asked)
            target.box->restore(*target.before);
    }
}

bool TopFirstLoad::isAwaited() const
{
    return std::any_of(targets.begin(), targets.end(), [this](const Target &t) { return waits(t); });
}
