#include "frmFull.h"

#include "common/Failure.h"
#include "common/KdMod.h"
#include "FullHost.h"
#include "platform/ownedwindow.h"
#include "platform/topmost.h"
#include "texts.h"
#include "view/AnimationPlayer.h"
#include "view/Panner.h"
#include "view/PictureBox.h"
#include "view/PictureStep.h"
#include "view/placement.h"

#include <cmath>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

int frmFull::scrollStepMs = 8;

namespace {
std::function<void(bool)> scrollStepHook;
} // namespace

void frmFull::setScrollStepHook(std::function<void(bool)> hook) { scrollStepHook = std::move(hook); }

frmFull::frmFull(FullHost *h, QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), host(h)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A task bar or window list that names it at all names it by the program's title.
    setWindowTitle(KdMod::AppTitle);
    setAccessibleName(fullscreen::texts::viewName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    // The picture windows behind the view hold their animations still.
    AnimationPlayer::setCoveringView(this);

    I1 = new PictureBox(this);
    I1->setObjectName(QStringLiteral("I1"));
    I1->setAccessibleName(fullscreen::texts::pictureName);
    // On a screen of another scale the picture keeps its device pixels, centred again.
    connect(I1, &PictureBox::rescaled, this, [this] { CenterPic(this, I1); });
    new Panner(this, I1, [this](Qt::MouseButton button, QPoint at) {
        HideHint();
        if (button == Qt::RightButton)
            mnuOpt->popup(at);
    });

    L1 = new QLabel(this);
    L1->setObjectName(QStringLiteral("L1"));
    // The hint is read by its text; the description says what kind of text it is.
    L1->setAccessibleDescription(fullscreen::texts::hintDescription);
    L1->hide();

    using namespace fullscreen::texts;
    mnuOpt = new QMenu(fullscreen::texts::mnuOpt, this);
    mnuOptOnTop = mnuOpt->addAction(fullscreen::texts::mnuOptOnTop);
    mnuOptOnTop->setCheckable(true);
    mnuAutoPlay = mnuOpt->addAction(fullscreen::texts::mnuAutoPlay);
    mnuAutoPlay->setCheckable(true);
    mnuScroll = mnuOpt->addMenu(fullscreen::texts::mnuScroll);
    mnuScrollStop = mnuScroll->addAction(fullscreen::texts::mnuScrollStop);
    mnuScrollStop->setEnabled(false);
    mnuScroll->addSeparator();
    mnuScrollUpToDown = mnuScroll->addAction(fullscreen::texts::mnuScrollUpToDown);
    mnuScrollLeftToRight = mnuScroll->addAction(fullscreen::texts::mnuScrollLeftToRight);
    mnuZoom = mnuOpt->addMenu(fullscreen::texts::mnuZoom);
    mnuZoomIn = mnuZoom->addAction(fullscreen::texts::mnuZoomIn);
    mnuZoomOut = mnuZoom->addAction(fullscreen::texts::mnuZoomOut);
    mnuZoom->addSeparator();
    mnuUnZoom = mnuZoom->addAction(fullscreen::texts::mnuUnZoom);
    mnuOpt->addSeparator();
    mnuOptBack = mnuOpt->addAction(fullscreen::texts::mnuOptBack);

    // A checkable action flips its own check before the handler runs; the handlers do the flip.
    connect(mnuOptOnTop, &QAction::triggered, this, [this] {
        mnuOptOnTop->setChecked(!mnuOptOnTop->isChecked());
        toggleOnTop();
    });
    connect(mnuAutoPlay, &QAction::triggered, this, [this] {
        mnuAutoPlay->setChecked(!mnuAutoPlay->isChecked());
        toggleAutoPlay();
    });
    connect(mnuScrollStop, &QAction::triggered, this, [this] {
        HideHint();
        requestStop();
    });
    connect(mnuScrollUpToDown, &QAction::triggered, this, [this] { AutoScroll(true); });
    connect(mnuScrollLeftToRight, &QAction::triggered, this, [this] { AutoScroll(false); });
    connect(mnuZoomIn, &QAction::triggered, this, [this] { ZoomIn(); });
    connect(mnuZoomOut, &QAction::triggered, this, [this] { ZoomOut(); });
    connect(mnuUnZoom, &QAction::triggered, this, [this] { UnZoom(); });
    connect(mnuOptBack, &QAction::triggered, this, [this] { close(); });

    // Load handler.
    I1->setBackground(Qt::black);
    L1->setAttribute(Qt::WA_TranslucentBackground);
    QPalette hint = L1->palette();
    hint.setColor(QPalette::WindowText, QColor(255, 192, 128));
    L1->setPalette(hint);
    L1->move(570, 0);
    KdMod::FullScreenOn = true;
    ignoreFailure([&] { mnuAutoPlay->setChecked(host->autoPlayChecked()); });
}

frmFull::~frmFull() { Unload(); }

void frmFull::enter(const Picture &picture)
{
    I1->setPicture(picture);
    showOverOwner();
}

void frmFull::enter(const PictureBox &window)
{
    I1->copyFrom(window);
    showOverOwner();
}

void frmFull::showOverOwner()
{
    // The view covers the screen that holds the main window, and goes where it goes.
    QWidget *owner = parentWidget();
    if (QScreen *s = owner ? owner->screen() : screen())
        setGeometry(s->geometry());
    if (QWindow *ownerWindow = owner ? owner->windowHandle() : nullptr)
        connect(ownerWindow, &QWindow::screenChanged, this, &frmFull::cover);
    showFullScreen();
    raise();
    activateWindow();
    setFocus();
    CenterPic(this, I1);
}

void frmFull::cover(QScreen *screen)
{
    if (!screen || unloaded || geometry() == screen->geometry())
        return;
    // A full-screen window asked for another screen's rectangle is made full screen there.
    setGeometry(screen->geometry());
    CenterPic(this, I1);
}

void frmFull::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Owned by the main window, above it, with no task-bar entry of its own; again at each
    // showing, since the on-top toggle may give the view a new native window. Once before the
    // window is mapped, so that no task bar shows it even for a moment, and once after, since
    // mapping the window rewrites its owner.
    platform::ownWithoutTaskbarEntry(this, parentWidget());
    QMetaObject::invokeMethod(
        this, [this] { platform::ownWithoutTaskbarEntry(this, parentWidget()); }, Qt::QueuedConnection);
}

void frmFull::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CenterPic(this, I1);
}

void frmFull::HideHint() { L1->hide(); }

void frmFull::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    HideHint();
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_X: close(); break;
    case Qt::Key_A: toggleAutoPlay(); break;
    case Qt::Key_D: AutoScroll(true); break;
    case Qt::Key_F: AutoScroll(false); break;
    case Qt::Key_G: toggleOnTop(); break;
    case Qt::Key_I: ZoomIn(); break;
    case Qt::Key_O: ZoomOut(); break;
    case Qt::Key_S: requestStop(); break;
    case Qt::Key_U: UnZoom(); break;
    default: break;
    }
}

void frmFull::mouseReleaseEvent(QMouseEvent *event)
{
    HideHint();
    if (event->button() == Qt::RightButton)
        mnuOpt->popup(event->globalPosition().toPoint());
}

void frmFull::toggleOnTop()
{
    HideHint();
    mnuOptOnTop->setChecked(!mnuOptOnTop->isChecked());
    platform::setTopMost(this, mnuOptOnTop->isChecked());
    activateWindow();
    setFocus();
}

void frmFull::toggleAutoPlay()
{
    HideHint();
    const bool check = !mnuAutoPlay->isChecked();
    mnuAutoPlay->setChecked(check);
    ignoreFailure([&] { host->activePlayPic(check); });
    ignoreFailure([&] { host->setAutoPlayChecked(check); });
    ignoreFailure([&] {
        if (!host->activeHasPicture())
            host->activeSetPos(0);
    });
    QPointer<frmFull> self(this);
    QCoreApplication::processEvents();
    if (!self || unloaded)
        return; // the closing already handed its picture back
    // A picture still on its way is handed over as it stands: its rest fills the same pixels.
    ignoreFailure([&] { host->handBack(*I1, false); });
}

void frmFull::requestStop()
{
    if (scrollDepth > 0)
        StopScroll = true;
}

void frmFull::ZoomIn() { zoomStep(true); }

void frmFull::ZoomOut() { zoomStep(false); }

void frmFull::zoomStep(bool in)
{
    if (in ? KdMod::ZoomFactor > 2.8f : KdMod::ZoomFactor < 0.4f)
        return;
    KdMod::ZoomFactor = in ? KdMod::ZoomFactor + 0.2f : KdMod::ZoomFactor - 0.2f;
    // The zoom draws the active window's picture at the size of the picture loaded last, as they
    // stand once the pictures asked for before it have come; the view goes on meanwhile.
    const PictureBox::Turn turn = PictureBox::nextTurn();
    // A picture asked for from now on lands in a box no longer sized by its picture.
    ignoreFailure([&] { I1->setAutoSize(false); });
    // The window's picture as of now, pictures on their way with it: a box of its own, unseen,
    // that they land in too (what the window shows by the time the zoom is drawn may be newer).
    QPointer<PictureBox> source = new PictureBox(this);
    source->hide();
    ignoreFailure([&] { host->copyActiveInto(*source); });
    // A view closed by then is left with the zoom's size: what the pictures asked for after the
    // zoom covered in it.
    PictureStep::inTurn(
        turn, [self = QPointer<frmFull>(this), source, factor = KdMod::ZoomFactor, turn, sizeView = I1->sizeLater()] {
            if (self && source && !self->unloaded)
                self->drawZoomed(source->picture(), factor, turn);
            else
                sizeView(QSizeF(KdMod::PicWidth * factor, KdMod::PicHeight * factor));
            if (source)
                source->deleteLater();
        });
}

void frmFull::drawZoomed(const Picture &picture, float factor, quint64 turn)
{
    ignoreFailure([&] {
        I1->hide();
        I1->setAutoSize(false);
    });
    // PicWidth and PicHeight are picture pixels: the zoomed picture covers that many device
    // pixels times the factor, on a screen of any scale.
    const QSizeF zoomed(KdMod::PicWidth * factor, KdMod::PicHeight * factor);
    ignoreFailure([&] { I1->resize(I1->boxSizeFor(zoomed, I1->picture().isVector())); });
    ignoreFailure([&] { I1->drawScaled(picture, zoomed, turn); });
    QPointer<frmFull> self(this);
    QCoreApplication::processEvents();
    if (!self || unloaded)
        return;
    ignoreFailure([&] { CenterPic(this, I1); });
    ignoreFailure([&] { I1->show(); });
}

void frmFull::UnZoom()
{
    KdMod::ZoomFactor = 1.0f;
    // The window's whole state, pictures on their way with it: they land in the view too.
    ignoreFailure([&] { host->copyActiveInto(*I1); });
    // Sized for that picture once it is in (the box keeps that size when it sizes itself by
    // nothing since a zoom): as it would be had every picture been read when asked for.
    const std::function<QSize()> natural = I1->naturalBoxSizeOnceIn();
    const PictureBox::Turn turn = PictureBox::nextTurn();
    // A zoom asked for before, still waiting for its turn, draws nothing over the copy.
    ignoreFailure([&] { I1->refuseDrawingsBefore(turn); });
    PictureStep::inTurn(turn, [self = QPointer<frmFull>(this), natural, turn] {
        if (!self || self->unloaded)
            return;
        ignoreFailure([&] {
            // A picture put in since then sized a box that sizes itself.
            if (self->I1->isAutoSize() && self->I1->shownTurn() > turn)
                return;
            self->I1->resize(natural());
            CenterPic(self, self->I1);
        });
    });
}

bool frmFull::scrollStep(const QPointer<frmFull> &self)
{
    if (scrollStepHook)
        scrollStepHook(false);
    QEventLoop wait;
    QTimer::singleShot(scrollStepMs, &wait, &QEventLoop::quit);
    wait.exec();
    return catchUp(self);
}

bool frmFull::catchUp(const QPointer<frmFull> &self)
{
    constexpr int LookAgainMs = 5;
    const PictureBox::Turn now = PictureBox::nextTurn();
    // A stop asked for meanwhile ends the wait too: the round trip ends at its next look.
    while (self && !self->unloaded && !self->StopScroll && PictureStep::olderStillToCome(now)) {
        if (scrollStepHook)
            scrollStepHook(true);
        QEventLoop wait;
        QTimer::singleShot(LookAgainMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return self && !self->unloaded;
}

void frmFull::AutoScroll(bool Vertical)
{
    QPointer<frmFull> self(this);
    ++scrollDepth;
    mnuScrollStop->setEnabled(true);
    mnuScrollUpToDown->setEnabled(false);
    mnuScrollLeftToRight->setEnabled(false);
    // Measured as the box stands once the pictures asked for before the scroll are in; a stop
    // asked for meanwhile ends it there.
    if (!catchUp(self))
        return;
    if (!StopScroll && !scrollAlong(self, Vertical))
        return;
    StopScroll = false;
    mnuScrollStop->setEnabled(false);
    mnuScrollUpToDown->setEnabled(true);
    mnuScrollLeftToRight->setEnabled(true);
    --scrollDepth;
}

bool frmFull::scrollAlong(const QPointer<frmFull> &self, bool Vertical)
{
    const int H = height();
    const int W = width();
    PictureBox *B = I1;

    auto showHint = [&](const QString &text, QRect geometry, bool wrap) {
        L1->setWordWrap(wrap);
        L1->setText(text);
        L1->setGeometry(geometry);
        L1->show();
        L1->raise();
        mnuScrollStop->setEnabled(false);
        mnuScrollUpToDown->setEnabled(true);
        mnuScrollLeftToRight->setEnabled(true);
        --scrollDepth;
    };

    if (Vertical) {
        if (H > B->height()) {
            L1->setWordWrap(false);
            L1->setText(fullscreen::texts::verticalHint);
            const QSize one = L1->sizeHint();
            showHint(fullscreen::texts::verticalHint, QRect(W - 220, 0, one.width(), one.height()), false);
            return false;
        }
        return roundTrip(self, true, H);
    }
    if (W > B->width()) {
        showHint(fullscreen::texts::horizontalHint, QRect(W - 15, 0, 12, 220), true);
        return false;
    }
    return roundTrip(self, false, W);
}

bool frmFull::roundTrip(const QPointer<frmFull> &self, bool vertical, int screen)
{
    // Away while the far edge lies beyond the screen, then home until the near edge is in.
    auto extent = [&] { return vertical ? I1->height() : I1->width(); };
    auto offset = [&] { return vertical ? I1->y() : I1->x(); };
    auto shift = [&](int by) { I1->move(I1->pos() + (vertical ? QPoint(0, by) : QPoint(by, 0))); };
    while (extent() > screen + std::abs(offset())) {
        if (!scrollStep(self))
            return false;
        if (StopScroll)
            break;
        shift(-2);
    }
    while (offset() < 0) {
        if (!scrollStep(self))
            return false;
        if (StopScroll) {
            StopScroll = false;
            break;
        }
        shift(2);
    }
    return true;
}

void frmFull::closeEvent(QCloseEvent *event)
{
    Unload();
    event->accept();
}

void frmFull::Unload()
{
    if (unloaded)
        return;
    unloaded = true;
    StopScroll = true;
    // A picture still on its way into the view goes to the window once it is whole.
    KdMod::FullScreenOn = false;
    ignoreFailure([&] { host->handBack(*I1, true); });
}
