// The main window's side of the full-screen view: the active picture window, and loads into
// the view.

#include "frmMain.h"

#include "common/Failure.h"
#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "texts.h"
#include "view/PictureBox.h"
#include "view/TopFirst.h"

#include <QTimer>

frmFull *frmMain::fullView() const { return full; }

Picture frmMain::activePicture() const { return requireActive()->P1->picture(); }

bool frmMain::activeHasPicture() const { return requireActive()->P1->hasPicture(); }

void frmMain::setActivePicture(const Picture &picture, bool center)
{
    frmKD *window = requireActive();
    window->P1->setPicture(picture);
    if (center)
        CenterPic(window, window->P1);
}

void frmMain::activePlayPic(bool play) { requireActive()->PlayPic(play); }

void frmMain::activeSetPos(int index) { requireActive()->SetPos(index); }

std::unique_ptr<TopFirstLoad> frmMain::loadInFullScreen(const QString &path)
{
    // One load at a time goes into the view (slide shows may run in several windows).
    finishLoadingPictures();
    if (!full)
        throw Failure(shell::texts::fullScreenClosed);
    return std::make_unique<TopFirstLoad>(path, full->I1);
}

QSize frmMain::showInFullScreen(const Picture &whole)
{
    if (!full)
        throw Failure(shell::texts::fullScreenClosed);
    return full->showPicture(whole);
}

void frmMain::finishLoadingPictures()
{
    if (unloaded)
        return; // the program is closing: nothing more is shown
    for (frmKD *window : pictureWindows())
        window->finishLoading();
}

void frmMain::enterFullScreen()
{
    // The view shows the whole picture: one still on its way is waited for.
    requireActive()->finishLoading();
    const Picture picture = activePicture();
    if (full)
        delete full.data();
    full = new frmFull(this, this);
    connect(full, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &frmMain::releasePictureMemory); });
    full->enter(picture);
}
