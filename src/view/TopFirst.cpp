#include "TopFirst.h"

#include "common/Failure.h"
#include "PictureBox.h"
#include "placement.h"

#include <QtMath>

TopFirstLoad::TopFirstLoad(const QString &path, PictureBox *target) : box(target)
{
    read = PictureCache::instance().start(path);
    // A picture taller than its view sits at the view's top, so the view shows its first rows
    // only.
    QWidget *view = box ? box->parentWidget() : nullptr;
    const int rows = view && view->isVisible() ? qCeil(view->height() * view->devicePixelRatioF()) : 0;
    shown = rows > 0 ? read->showable(rows) : read->result();
    if (!shown.isNull() && !shown.isComplete()) {
        before = box->save();
        box->setPicture(shown);
        CenterPic(view, box);
        box->repaint();
    }
}

void TopFirstLoad::whenDone(std::function<void(const Picture *, const QString &)> done)
{
    onDone = std::move(done);
    read->whenDone([this, token = std::weak_ptr<bool>(alive)] {
        if (token.lock())
            finish();
    });
}

void TopFirstLoad::finishNow() { finish(); }

void TopFirstLoad::finish()
{
    std::function<void(const Picture *, const QString &)> done = std::move(onDone);
    onDone = nullptr;
    if (!done)
        return; // told already
    Picture picture;
    QString failure;
    try {
        picture = read->result(); // in by now, unless called to wait for it
    } catch (const Failure &f) {
        failure = f.description();
    }
    if (!picture.isNull()) {
        done(&picture, QString());
    } else {
        restoreBox();
        done(nullptr, failure);
    }
}

void TopFirstLoad::restoreBox()
{
    if (before && box)
        box->restore(*before);
    before.reset();
}
