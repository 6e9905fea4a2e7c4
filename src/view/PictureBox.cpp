#include "PictureBox.h"

#include "AnimationPlayer.h"
#include "decode/LetGo.h"
#include "PictureClaim.h"
#include "placement.h"
#include "TileRenderer.h"

#include <algorithm>
#include <cmath>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QtMath>
#include <utility>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent), ratio(devicePixelRatioF()), animation(new AnimationPlayer(this)),
      tileRenderer(new TileRenderer(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    resize(0, 0);
    if (parent)
        parent->installEventFilter(this);
}

bool PictureBox::eventFilter(QObject *watched, QEvent *event)
{
    // The window's resize places what the box shows by the centring rules; the settled picture
    // a top covers would have been placed so too.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        settledGeometry.reset();
    return QWidget::eventFilter(watched, event);
}

PictureBox::~PictureBox()
{
    *last = LastExtent{size(), devicePixelRatioF()};
    letGoOfClaims();
    // A closing window's pictures are freed off this thread: the copies the painters hold go
    // first, so that the box's may be the last.
    tileRenderer->show(Picture());
    animation->play(Picture());
    letGoLater(std::exchange(painted, Picture()));
    letGoLater(std::exchange(drawing, Picture()));
    letGoLater(std::exchange(pic, Picture()));
}

PictureBox::Turn PictureBox::nextTurn()
{
    // Only the user-interface thread takes actions.
    static Turn last = 0;
    return ++last;
}

void PictureBox::setPicture(const Picture &picture)
{
    letGoOfClaims();
    letGoLater(std::exchange(pic, picture));
    settledTurn = nextTurn();
    settledGeometry.reset();
    clearDrawing();
    letGoLater(std::exchange(painted, Picture())); // shown afresh, even when it is the same picture
    refresh(false);
}

void PictureBox::clearDrawing()
{
    scaled = false;
    letGoLater(std::exchange(drawing, Picture()));
    extent = QSizeF();
}

const Picture &PictureBox::picture() const
{
    const PictureClaim *top = topClaim();
    return top ? top->top() : pic;
}

const PictureClaim *PictureBox::topClaim() const
{
    for (auto it = claims.rbegin(); it != claims.rend(); ++it)
        if ((*it)->state() == PictureClaim::State::TopShown)
            return it->get();
    return nullptr;
}

bool PictureBox::paintsDrawing() const
{
    if (!scaled)
        return false;
    const PictureClaim *top = topClaim();
    return !top || drawnTurn > top->turn();
}

void PictureBox::refresh(bool place)
{
    const PictureClaim *top = topClaim();
    const bool drawn = paintsDrawing();
    const Picture next = drawn ? drawing : (top ? top->top() : pic);
    // Sized first: an animation plays only in a box that can be seen.
    if (!drawn && autoSize && !next.isNull())
        resize(naturalBoxSize(next));
    if (next.isNull() != painted.isNull() || !next.sharesWith(painted)) {
        // What the box painted is freed off this thread once it no longer paints it.
        Picture before = std::exchange(painted, next);
        tileRenderer->show(painted);
        animation->play(painted);
        letGoLater(std::move(before));
    }
    if (place)
        CenterPic(parentWidget(), this);
    update();
}

void PictureBox::hold(const std::shared_ptr<PictureClaim> &claim)
{
    if (!claim || claim->turn() <= settledTurn || claim->state() == PictureClaim::State::Landed ||
        claim->state() == PictureClaim::State::Dropped)
        return;
    const auto at = std::find_if(claims.begin(), claims.end(),
                                 [&](const std::shared_ptr<PictureClaim> &c) { return c->turn() > claim->turn(); });
    claims.insert(at, claim);
    claim->holders.emplace_back(this);
    if (claim->state() == PictureClaim::State::TopShown)
        claimShowsTop(claim.get());
}

void PictureBox::letGoOfClaims()
{
    for (const std::shared_ptr<PictureClaim> &claim : claims) {
        auto &holders = claim->holders;
        holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
    }
    claims.clear();
}

void PictureBox::copyFrom(const PictureBox &from)
{
    if (&from == this)
        return;
    letGoOfClaims();
    letGoLater(std::exchange(pic, from.pic));
    settledTurn = from.settledTurn;
    settledGeometry.reset();
    clearDrawing();
    letGoLater(std::exchange(painted, Picture()));
    for (const std::shared_ptr<PictureClaim> &claim : from.claims) {
        claims.push_back(claim);
        claim->holders.emplace_back(this);
    }
    refresh(false);
}

void PictureBox::claimShowsTop(const PictureClaim *claim)
{
    if (topClaim() != claim || paintsDrawing())
        return; // something newer stands over it
    const bool settledWasShown = painted.isNull() ? pic.isNull() : painted.sharesWith(pic);
    if (settledWasShown && !settledGeometry)
        settledGeometry = geometry();
    // Its top is painted at once: the view's first rows, pinned to the view's top-left corner.
    refresh(true);
    repaint();
}

bool PictureBox::claimLands(const PictureClaim *claim, const Picture &whole)
{
    const auto it = std::find_if(claims.begin(), claims.end(),
                                 [&](const std::shared_ptr<PictureClaim> &c) { return c.get() == claim; });
    if (it == claims.end())
        return false;
    // It settles, and the older claims go with it: they land elsewhere only.
    for (auto older = claims.begin(); older != it + 1; ++older) {
        auto &holders = (*older)->holders;
        if (older->get() != claim)
            holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
    }
    claims.erase(claims.begin(), it + 1);
    letGoLater(std::exchange(pic, whole));
    settledTurn = claim->turn();
    settledGeometry.reset();
    // A zoom drawn since it was asked for stays: it was drawn after the picture came.
    if (scaled && drawnTurn < settledTurn)
        clearDrawing();
    refresh(true);
    return true;
}

void PictureBox::claimDropped(const PictureClaim *claim)
{
    const auto it = std::find_if(claims.begin(), claims.end(),
                                 [&](const std::shared_ptr<PictureClaim> &c) { return c.get() == claim; });
    if (it == claims.end())
        return;
    const bool wasShown = topClaim() == claim && !paintsDrawing();
    claims.erase(it);
    if (!wasShown) {
        refresh(false);
        return;
    }
    // What the box would have shown had it never been asked for: an older claim's top, or the
    // settled picture where it stood in this box (placed by the centring rules when the box
    // took it by a copy).
    const bool backToSettled = !topClaim() && !paintsDrawing();
    if (backToSettled && settledGeometry) {
        refresh(false);
        setGeometry(*settledGeometry);
        settledGeometry.reset();
    } else {
        refresh(true);
    }
}

QSizeF PictureBox::extentHolding(const Picture &picture) const
{
    return extentHolding(picture.size(), picture.isVector());
}

QSizeF PictureBox::extentHolding(QSize pictureSize, bool vector) const
{
    if (autoSize)
        return QSizeF(pictureSize);
    return vector ? QSizeF(size()) : QSizeF(size()) * devicePixelRatioF();
}

QSizeF PictureBox::naturalSizeAt(const Picture &picture, qreal at)
{
    // A drawing has no pixels of its own: it keeps its size and renders sharp at any ratio.
    return picture.isVector() ? QSizeF(picture.size()) : QSizeF(picture.size()) / at;
}

QSize PictureBox::naturalBoxSizeAt(const Picture &picture, qreal at)
{
    const QSizeF size = naturalSizeAt(picture, at);
    return QSize(qCeil(size.width()), qCeil(size.height()));
}

PictureBox::Turn PictureBox::shownTurn() const
{
    const PictureClaim *top = topClaim();
    return top ? top->turn() : settledTurn;
}

std::function<QSize()> PictureBox::naturalBoxSizeOnceIn() const
{
    return [box = QPointer<const PictureBox>(this), settled = pic.size(), vector = pic.isVector(),
            isNull = pic.isNull(), claims = claims] {
        QSize size = isNull ? QSize() : settled;
        bool ofDrawing = vector;
        for (auto it = claims.rbegin(); it != claims.rend(); ++it)
            if ((*it)->state() == PictureClaim::State::Landed) {
                size = (*it)->landedSize();
                ofDrawing = (*it)->landedVector();
                break;
            }
        if (size.isEmpty() || !box)
            return QSize(0, 0);
        const QSizeF natural = ofDrawing ? QSizeF(size) : QSizeF(size) / box->devicePixelRatioF();
        return QSize(qCeil(natural.width()), qCeil(natural.height()));
    };
}

QSize PictureBox::naturalBoxSize(const Picture &picture) const
{
    return naturalBoxSizeAt(picture, devicePixelRatioF());
}

QSizeF PictureBox::logicalExtent(QSizeF span, bool vector, qreal at)
{
    // Whole device pixels, so that the drawing's edges fall between device pixels wherever the
    // box stands.
    const QSizeF device = vector ? span * at : span;
    return QSizeF(std::round(device.width()), std::round(device.height())) / at;
}

QSize PictureBox::boxSizeFor(QSizeF span, bool vector) const { return boxSizeAt(span, vector, devicePixelRatioF()); }

QSize PictureBox::boxSizeAt(QSizeF span, bool vector, qreal at)
{
    // A hair below the whole pixel: a division that should give one must not give one more.
    const QSizeF size = logicalExtent(span, vector, at);
    return QSize(qCeil(size.width() - 1e-6), qCeil(size.height() - 1e-6));
}

std::function<void(QSizeF)> PictureBox::sizeLater()
{
    return [box = QPointer<PictureBox>(this), left = last](QSizeF span) {
        if (box) {
            box->resize(box->boxSizeFor(span, box->picture().isVector()));
            return;
        }
        left->size = boxSizeAt(span, false, left->ratio);
    };
}

QSizeF PictureBox::pictureExtent() const
{
    const bool drawn = paintsDrawing();
    if (drawn && !extent.isEmpty())
        return extent;
    if (!drawn && !painted.isNull() && size() == naturalBoxSize(painted))
        return QSizeF(painted.size());
    return !painted.isNull() && painted.isVector() ? QSizeF(size()) : QSizeF(size()) * devicePixelRatioF();
}

QSizeF PictureBox::targetSize() const
{
    if (!paintsDrawing())
        return naturalSizeF(painted);
    if (extent.isEmpty())
        return QSizeF(size());
    return logicalExtent(extent, drawing.isVector(), devicePixelRatioF());
}

void PictureBox::drawScaled(const Picture &picture) { drawScaled(picture, QSizeF()); }

void PictureBox::drawScaled(const Picture &picture, QSizeF cover) { drawScaled(picture, cover, nextTurn()); }

void PictureBox::drawScaled(const Picture &picture, QSizeF cover, Turn madeAt)
{
    if (madeAt < settledTurn || madeAt < drawingsFrom)
        return; // a picture put in after the drawing was asked for stands over it
    // A drawing of the same picture property, not a new one: what is on its way still lands.
    letGoLater(std::exchange(drawing, picture));
    scaled = true;
    extent = cover;
    drawnTurn = madeAt;
    letGoLater(std::exchange(painted, Picture())); // drawn afresh, an animation from its first frame
    refresh(false);
}

bool PictureBox::event(QEvent *event)
{
    // The ratio changes as the box's window moves to a screen of another scale, and may differ
    // once the box is in a window at all: a picture window is made before it joins the main
    // window, and is shown there.
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
    case QEvent::Show: {
        const qreal was = ratio;
        ratio = devicePixelRatioF();
        if (ratio != was)
            rescale(was);
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}

void PictureBox::rescale(qreal from)
{
    // A box that fits its picture, or holds a drawing's extent, takes the size that shows the
    // same device pixels at the new ratio; one sized otherwise keeps its size.
    QSize box = size();
    const bool drawn = paintsDrawing();
    if (drawn && !extent.isEmpty())
        box = boxSizeFor(extent, drawing.isVector());
    else if (!drawn && !painted.isNull() && size() == naturalBoxSizeAt(painted, from))
        box = naturalBoxSize(painted);
    update();
    if (box == size())
        return;
    resize(box);
    emit rescaled();
}

void PictureBox::setBackground(const QColor &color)
{
    background = color;
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    update();
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    if (background.isValid())
        painter.fillRect(event->rect(), background);
    const Picture &picture = shown();
    if (!picture.isNull()) {
        const QRectF target(QPointF(0, 0), targetSize());
        // An animation's later frames stand in for its first one, at the same place and size.
        const QImage &frame = animation->frame();
        if (!frame.isNull())
            Picture::fromImage(frame).draw(painter, target);
        else if (picture.isVector())
            tileRenderer->paint(painter, target, event->rect());
        else
            picture.draw(painter, target);
    }
    animation->painted();
}

void PictureBox::frameChanged(const QRect &area)
{
    const QSize canvas = shown().size();
    if (canvas.isEmpty() || area.isEmpty())
        return;
    const QSizeF target = targetSize();
    const double sx = target.width() / canvas.width(), sy = target.height() / canvas.height();
    // A pixel more on each side: smooth scaling reaches into the neighbours.
    update(QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

bool PictureBox::waitForTiles(int timeoutMs) { return tileRenderer->waitForTiles(timeoutMs); }
