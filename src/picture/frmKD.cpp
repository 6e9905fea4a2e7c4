#include "frmKD.h"

#include "common/Failure.h"
#include "common/icon.h"
#include "common/KdMod.h"
#include "common/messages.h"
#include "common/units.h"
#include "intake/CheckPicFile.h"
#include "PictureHost.h"
#include "platform/lookup.h"
#include "platform/nativepath.h"
#include "platform/paths.h"
#include "Step.h"
#include "texts.h"
#include "view/Panner.h"
#include "view/PictureBox.h"
#include "view/PictureStep.h"
#include "view/placement.h"
#include "view/TopFirst.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTimer>

using Panel = PictureHost::Panel;

// The hourglass for as long as a load runs, whatever way it ends.
struct frmKD::WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The steps of OPic after the picture wait for it (its top rows may show while the rest is
// read), with their texts and the hourglass.
struct frmKD::Pending {
    QString title;
    QString found;
    std::unique_ptr<WaitCursor> hourglass;
    bool intoView = false; // on its way into the full-screen view, not into P1
    QString captionBefore; // the caption before OPic asked for the picture
};

frmKD::frmKD(PictureHost *h, QWidget *parent) : QWidget(parent), host(h)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    resize(units::twipsToPixels(6135), units::twipsToPixels(3975));
    setWindowIcon(programIcon());
    setAccessibleName(picture::texts::windowName);

    P1 = new PictureBox(this);
    P1->setObjectName(QStringLiteral("P1"));
    P1->setAccessibleName(picture::texts::pictureName);
    P1->setAcceptDrops(true);
    P1->installEventFilter(this);
    // On a screen of another scale the picture keeps its device pixels, centred again.
    connect(P1, &PictureBox::rescaled, this, &frmKD::Resize);
    new Panner(this, P1, [this](Qt::MouseButton button, QPoint at) {
        if (button == Qt::RightButton)
            popupFileMenu(at);
    });

    stepper = new PictureStep(this, hasPictureSuffix);
    connect(stepper, &PictureStep::changed, this, [this](PictureStep::State state) { stepChanged(int(state)); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(SlideShowInterval);
    connect(Timer1, &QTimer::timeout, this, &frmKD::timerTick);
}

frmKD::~frmKD() { Unload(); }

QSize frmKD::sizeHint() const { return QSize(units::twipsToPixels(6135), units::twipsToPixels(3975)); }

QMdiSubWindow *frmKD::subWindow() const { return qobject_cast<QMdiSubWindow *>(parentWidget()); }

void frmKD::setCaption(const QString &text)
{
    setWindowTitle(text);
    if (auto *sub = subWindow())
        sub->setWindowTitle(text);
}

QString frmKD::caption() const { return windowTitle(); }

void frmKD::SetList(const QString &PFile, const QStringList &FL)
{
    OPic(PFile);
    if (FL.isEmpty())
        throw Failure(picture::texts::emptyList);
    PicList = FL;
    const QString name = paths::fileNameOf(PFile);
    for (int i = 0; i < FL.size(); ++i) {
        if (FL.at(i) == name)
            Pos = i;
    }
    LastIndex = int(FL.size() - 1);
    // OPic's Activate wrote the count before the list was stored: the new list's count now.
    if (!KdMod::FullScreenOn && host->isActivePictureWindow(this))
        host->setStatusText(Panel::Count, picture::texts::statusCount(Pos, LastIndex));
    readAhead();
}

void frmKD::takeList(const QStringList &FL)
{
    if (FL.isEmpty())
        return;
    PicList = FL;
    const qsizetype at = FL.lastIndexOf(paths::fileNameOf(P1->tag));
    if (at >= 0)
        Pos = int(at);
    LastIndex = int(FL.size() - 1);
    if (!KdMod::FullScreenOn && host->isActivePictureWindow(this))
        host->setStatusText(Panel::Count, picture::texts::statusCount(Pos, LastIndex));
    readAhead();
}

void frmKD::SetPos(int Index)
{
    if (!P1->hasPicture()) {
        host->GetList(PicList, PicDir);
        LastIndex = int(PicList.size() - 1);
    }
    int a = Index;
    if (a < 0)
        a = LastIndex;
    else if (a > LastIndex)
        a = 0;
    Pos = a;
    if (a < 0 || a >= PicList.size())
        throw Failure(picture::texts::emptyList);
    stepper->moveTo(PicDir, PicList, a);
    OPic(paths::inFolder(PicDir, PicList.at(a)));
    readAhead();
}

void frmKD::OPic(const QString &PFName)
{
    try {
        host->ShowOnList(PFName, false);
        auto hourglass = std::make_unique<WaitCursor>();
        const QString title = picture::texts::title(windowTag);
        PicDir = paths::folderOf(PFName);
        QString found;
        // A file on a share that does not answer at once counts as there: its read, on a
        // worker, tells what it is, while the window goes on. A name with no folder (the empty
        // window's "?") is no file on a share: a slow answer for it finds nothing. The same
        // look-up gives the read the file as it is now.
        std::optional<platform::FileStatus> lookedUp;
        if (!PFName.trimmed().isEmpty()) {
            if (const auto answer = platform::findFileWithin(PFName)) {
                found = answer->name;
                lookedUp = answer->status;
            } else if (!paths::folderOf(PFName).isEmpty()) {
                found = paths::fileNameOf(PFName);
                lookedUp = platform::FileStatus(); // no file known: the read starts unknown (see PictureCache::start)
            }
        }
        if (found.isEmpty())
            return;
        // This file is the one asked for now: a picture still on its way is let go.
        abandonPending();
        const QString captionBefore = caption();
        P1->tag = PFName;
        tagBytes = -1;
        if (!hasPictureSuffix(PFName)) {
            showLoaded(title, found, KdMod::FullScreenOn);
            return;
        }
        const bool intoView = KdMod::FullScreenOn;
        std::unique_ptr<TopFirstLoad> load;
        if (intoView) {
            load = host->loadInFullScreen(PFName, lookedUp);
        } else {
            setCaption(picture::texts::loadingCaption(title, platform::displayPath(found)));
            // The status bar describes the active window only (a slide show may step another).
            if (host->isActivePictureWindow(this))
                host->setStatusText(Panel::File, picture::texts::loadingStatus(title));
            if (auto *sub = subWindow())
                sub->repaint();
            load = std::make_unique<TopFirstLoad>(PFName, P1, lookedUp);
        }
        tagBytes = load->fileSize(); // as the read found the file: not looked up again
        pending = std::make_unique<Pending>(Pending{title, found, std::move(hourglass), intoView, captionBefore});
        // Lands at once when whole already; else its top is shown, or nothing yet, and the rest
        // is read while keys and timers act.
        stepper->ask(std::move(load));
    } catch (const Failure &failure) {
        // The hourglass is already gone: its guard lived inside the try block.
        report(PictureBox::nextTurn(), picture::texts::failure(failure.description()));
    } catch (const std::exception &e) {
        report(PictureBox::nextTurn(), picture::texts::failure(QString::fromLocal8Bit(e.what())));
    }
}

void frmKD::showLoaded(const QString &title, const QString &found, bool intoView, const Picture *landed)
{
    setCaption(picture::texts::caption(title, platform::displayPath(found)));
    if (intoView)
        return;
    Resize();
    // The Activate handler's texts describe the active window: another one's stay.
    if (host->isActivePictureWindow(this))
        Activate(landed);
}

bool frmKD::isLoading() const { return stepper->isOnItsWay(); }

void frmKD::stepChanged(int state)
{
    const auto now = PictureStep::State(state);
    if (now != PictureStep::State::Landed && now != PictureStep::State::Failed && now != PictureStep::State::PutBack)
        return;
    const std::unique_ptr<Pending> done = std::move(pending);
    if (!done)
        return;
    try {
        switch (now) {
        case PictureStep::State::Landed:
            tagBytes = stepper->landedBytes();
            showLoaded(done->title, done->found, done->intoView, &stepper->landed());
            break;
        case PictureStep::State::Failed: throw Failure(stepper->failure());
        default: setCaption(done->captionBefore); break; // as if never asked for
        }
        done->hourglass.reset();
    } catch (const Failure &f) {
        done->hourglass.reset();
        report(stepper->failedTurn(), picture::texts::failure(f.description()));
    } catch (const std::exception &e) {
        // Called from the event loop, which no exception may cross: reported as OPic does.
        done->hourglass.reset();
        report(stepper->failedTurn(), picture::texts::failure(QString::fromLocal8Bit(e.what())));
    }
}

void frmKD::report(quint64 turn, const QString &text)
{
    // In the order the pictures were asked for, whichever read ends first.
    PictureStep::inTurn(turn, [text] { showMessage(text, MsgIcon::None); });
}

void frmKD::quitting()
{
    quit = true;
    PictureStep::nothingMoreInTurn();
    Timer1->stop();
    pending.reset();
    stepper->forget();
}

void frmKD::abandonPending() { stepper->putBack(); }

void frmKD::readAhead() { stepper->setList(PicDir, PicList, Pos); }

void frmKD::PlayPic(bool Play)
{
    AutoPlay = Play;
    if (Play)
        Timer1->start();
    else
        Timer1->stop();
}

void frmKD::Activate(const Picture *described)
{
    ignoreFailure([&] {
        host->setStatusPanelVisible(Panel::Count, true);
        host->setStatusPanelVisible(Panel::Size, true);
        const QString file = P1->tag;
        host->setStatusText(Panel::File, picture::texts::statusFile(windowTag, platform::displayPath(file)));
        host->setStatusText(Panel::Count, picture::texts::statusCount(Pos, LastIndex));
        // The picture's own pixels, which on a high-dpi screen are more than its box's; a drawing
        // has the box's size.
        QSize size(0, 0);
        if (described && !described->isNull())
            size = described->isVector() ? P1->naturalBoxSize(*described) : described->size();
        else if (P1->hasPicture())
            size = P1->picture().isVector() ? P1->size() : P1->picture().size();
        host->setStatusText(Panel::Size, picture::texts::statusSize(size.width(), size.height()));
        qint64 bytes = qMax<qint64>(tagBytes, 0);
        if (tagBytes < 0 && !file.isEmpty()) {
            const std::optional<platform::FileStatus> status = platform::statWithin(file);
            if (status && status->isFile)
                bytes = status->size;
        }
        host->setStatusText(Panel::Bytes, picture::texts::statusBytes(bytes));
    });
    ignoreFailure([&] { host->setBrowseFolder(PicDir); });
    ignoreFailure([&] { host->ShowOnList(P1->tag, false); });
    ignoreFailure([&] { host->setAutoPlayChecked(AutoPlay); });
}

void frmKD::Resize() { CenterPic(this, P1); }

void frmKD::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Resize();
}

void frmKD::step(int code)
{
    // A window with no picture takes the browse panel's list: while its names are still being
    // read, the step waits for them, the window going on, and steps taken meanwhile follow in
    // their order.
    if (quit)
        return;
    if (!P1->hasPicture() && host->listComing()) {
        host->whenListIn(this, [this, code] { ignoreFailure([&] { step(code); }); });
        return;
    }
    switch (code) {
    case Step::First: SetPos(0); break;
    case Step::Previous: SetPos(Pos - 1); break;
    case Step::Next: SetPos(Pos + 1); break;
    case Step::Last: SetPos(-1); break;
    default: break;
    }
}

void frmKD::timerTick()
{
    ignoreFailure([&] { step(Step::Next); });
}

void frmKD::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    ignoreFailure([&] {
        if (const std::optional<int> code = stepForKey(event->key())) {
            step(*code);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto *sub = subWindow())
                sub->showMaximized();
            break;
        case Qt::Key_Space:
            PlayPic(!Timer1->isActive());
            host->setAutoPlayChecked(AutoPlay);
            break;
        default: break;
        }
    });
}

void frmKD::popupFileMenu(QPoint globalPos)
{
    setFocus(Qt::MouseFocusReason);
    if (auto *sub = subWindow())
        sub->setFocus();
    host->popupFileMenu(globalPos);
}

void frmKD::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        popupFileMenu(event->globalPosition().toPoint());
}

void frmKD::closeEvent(QCloseEvent *event)
{
    Unload();
    QWidget::closeEvent(event);
}

void frmKD::Unload()
{
    if (unloaded)
        return;
    unloaded = true;
    Timer1->stop();
    abandonPending();  // a picture still on its way is let go, from the view too
    stepper->forget(); // and what it read ahead
    ignoreFailure([&] {
        for (Panel panel : {Panel::File, Panel::Count, Panel::Size, Panel::Bytes})
            host->setStatusText(panel, QString());
        if (host->isLastPictureWindow())
            host->lastPictureWindowClosed();
    });
}

void frmKD::dragEnterEvent(QDragEnterEvent *event)
{
    if (host->pictureDragOver(this, event))
        event->accept();
    else
        event->ignore();
}

void frmKD::dragMoveEvent(QDragMoveEvent *event)
{
    if (host->pictureDragOver(this, event))
        event->accept();
    else
        event->ignore();
}

void frmKD::dropEvent(QDropEvent *event) { host->pictureDrop(this, event, event->position().toPoint().x()); }

bool frmKD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != P1)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (host->pictureDragOver(this, e))
            e->accept();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        // The picture's own x (from its left edge) goes to the window's docking rule.
        auto *e = static_cast<QDropEvent *>(event);
        host->pictureDrop(this, e, e->position().toPoint().x());
        return true;
    }
    default: return false;
    }
}
