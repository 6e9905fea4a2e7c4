#include "TopFirst.h"

#include "decode/PictureCache.h"
#include "PictureBox.h"
#include "placement.h"

#include <QtMath>

#include <optional>

Picture loadShowingTopFirst(const QString &path, PictureBox *box)
{
    // A picture taller than its view sits at the view's top, so the view shows its first rows
    // only.
    QWidget *view = box ? box->parentWidget() : nullptr;
    decode::FirstRows first;
    std::optional<PictureBox::Saved> before;
    if (view && view->isVisible()) {
        first.rows = qCeil(view->height() * view->devicePixelRatioF()); // rows of pixels the view shows
        first.show = [&](const QImage &top) {
            before = box->save();
            box->setPicture(Picture::fromImage(top));
            CenterPic(view, box);
            box->repaint();
        };
    }
    try {
        return PictureCache::instance().load(path, &first);
    } catch (...) {
        if (before)
            box->restore(*before);
        throw;
    }
}
