#include "AnimationPlayer.h"

#include "decode/Animation.h"
#include "PictureBox.h"

#include <algorithm>
#include <functional>
#include <QEvent>
#include <QWidget>

namespace {

// Every player, and the full-screen views that cover the windows behind them.
QList<AnimationPlayer *> &players()
{
    static QList<AnimationPlayer *> list;
    return list;
}

QList<QWidget *> &coveringViews()
{
    static QList<QWidget *> list;
    return list;
}

// Tells every player when a covering view shows, hides or goes.
class CoverWatch : public QObject {
public:
    using QObject::QObject;
    std::function<void()> changed;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange: changed(); break;
        default: break;
        }
        return false;
    }
};

} // namespace

AnimationPlayer::AnimationPlayer(PictureBox *picture) : QObject(picture), box(picture)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    clock.start();
    connect(&timer, &QTimer::timeout, this, &AnimationPlayer::advance);
    box->installEventFilter(this);
    players().append(this);
}

AnimationPlayer::~AnimationPlayer() { players().removeOne(this); }

void AnimationPlayer::setCoveringView(QWidget *view)
{
    auto *watch = new CoverWatch(view);
    watch->changed = &AnimationPlayer::reconsiderAll;
    view->installEventFilter(watch);
    coveringViews().append(view);
    QObject::connect(view, &QObject::destroyed, [view] {
        coveringViews().removeAll(view);
        reconsiderAll();
    });
    reconsiderAll();
}

void AnimationPlayer::reconsiderAll()
{
    for (AnimationPlayer *player : std::as_const(players()))
        player->reconsider();
}

void AnimationPlayer::play(const Picture &picture)
{
    timer.stop();
    cursor.reset();
    shown = QImage();
    animation = picture.animation();
    index = 0;
    delay = animation ? animation->firstDelayMs() : 0;
    roundsLeft = animation ? animation->loopCount() : 0;
    pendingMs = -1;
    finished = false;
    reconsider();
}

qint64 AnimationPlayer::heldBytes() const { return cursor ? cursor->heldBytes() : 0; }

bool AnimationPlayer::canRun() const
{
    if (!box->isVisible() || box->visibleRegion().isEmpty())
        return false;
    for (const QWidget *w = box; w; w = w->parentWidget()) {
        if (w->isMinimized())
            return false;
    }
    const QWidget *own = box->window();
    return std::none_of(coveringViews().cbegin(), coveringViews().cend(), [own](const QWidget *view) {
        return view != own && view->isVisible() && !view->isMinimized();
    });
}

void AnimationPlayer::reconsider()
{
    watchWindow();
    if (!animation || finished) {
        timer.stop();
        return;
    }
    if (canRun()) {
        if (!timer.isActive()) {
            const int wait = pendingMs >= 0 ? pendingMs : delay;
            due = clock.elapsed() + wait;
            timer.start(wait);
        }
        pendingMs = -1;
    } else if (timer.isActive()) {
        pendingMs = timer.remainingTime();
        timer.stop();
    }
}

void AnimationPlayer::watchWindow()
{
    // The box's window changes when its window goes into the main window's area.
    QWidget *window = box->window();
    if (window == watchedWindow)
        return;
    if (watchedWindow && watchedWindow != box)
        watchedWindow->removeEventFilter(this);
    watchedWindow = window;
    if (window != box)
        window->installEventFilter(this);
}

bool AnimationPlayer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (watched == box || watched == watchedWindow)
            reconsider();
        break;
    default: break;
    }
    return false;
}

void AnimationPlayer::painted()
{
    if (animation && !finished && !timer.isActive())
        reconsider();
}

void AnimationPlayer::advance()
{
    if (!animation || finished)
        return;
    if (!canRun()) {
        pendingMs = -1;
        reconsider();
        return;
    }
    if (!cursor) {
        // The first frame stands as the picture's own image; the cursor starts from it.
        cursor = std::make_unique<AnimationCursor>(animation);
        if (cursor->next() != AnimationCursor::Step::Frame)
            return finish();
    }
    shown = QImage(); // the cursor composes in place when nobody else holds its canvas
    AnimationCursor::Step step = cursor->next();
    if (step == AnimationCursor::Step::End && roundsLeft != 0) {
        if (roundsLeft > 0)
            --roundsLeft;
        cursor->rewind();
        step = cursor->next();
    }
    shown = cursor->canvas();
    if (step != AnimationCursor::Step::Frame)
        return finish();
    index = cursor->frameIndex();
    delay = cursor->delayMs();
    box->frameChanged(cursor->changed());
    // Due a delay after the last frame was due, whatever the decoding and the timer's lateness
    // took; one that fell further behind than that shows the next frame at once.
    const qint64 now = clock.elapsed();
    due = std::max(due + delay, now);
    timer.start(int(due - now));
}

void AnimationPlayer::finish()
{
    // The last good frame stays; the decoding memory goes.
    finished = true;
    timer.stop();
    cursor.reset();
}
