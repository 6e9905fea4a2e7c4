// The main window's side of the full-screen view: the active picture window, and loads into
// the view.

#include "frmMain.h"

#include "common/Failure.h"
#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "picture/Step.h"
#include "texts.h"
#include "view/PictureBox.h"
#include "view/TopFirst.h"

#include <QTimer>

frmFull *frmMain::fullView() const { return full; }

Picture frmMain::activePicture() const { return requireActive()->P1->picture(); }

bool frmMain::activeHasPicture() const { return requireActive()->P1->hasPicture(); }

void frmMain::copyActiveInto(PictureBox &box) const { box.copyFrom(*requireActive()->P1); }

void frmMain::handBack(const PictureBox &view, bool center)
{
    // A picture on its way into the view goes to the window now showing what the view showed.
    frmKD *window = requireActive();
    window->P1->copyFrom(view);
    if (center)
        CenterPic(window, window->P1);
}

void frmMain::activePlayPic(bool play) { requireActive()->PlayPic(play); }

void frmMain::activeSetPos(int index)
{
    // The first entry through a step: a window with no picture takes the panel's list, and waits
    // for it while its names are still being read.
    frmKD *kd = requireActive();
    if (index == 0)
        kd->step(Step::First);
    else
        kd->SetPos(index);
}

std::unique_ptr<TopFirstLoad> frmMain::loadInFullScreen(const QString &path,
                                                        const std::optional<platform::FileStatus> &known)
{
    if (!full)
        throw Failure(shell::texts::fullScreenClosed);
    return std::make_unique<TopFirstLoad>(path, full->I1, known);
}

void frmMain::enterFullScreen()
{
    // The view takes what the window shows, and with it a picture still on its way there.
    frmKD *window = requireActive();
    if (full)
        delete full.data();
    full = new frmFull(this, this);
    connect(full, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &frmMain::releasePictureMemory); });
    // Any window's load may be on its way into that box (the window's own, or one the window
    // took from an earlier view): the view holds it too.
    full->enter(*window->P1);
}
