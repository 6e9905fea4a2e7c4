// Opening pictures into picture windows, the windows themselves and their arrangements.

#include "frmMain.h"

#include "browse/PicBrowse.h"
#include "common/Failure.h"
#include "common/KdMod.h"
#include "common/messages.h"
#include "decode/BufferPool.h"
#include "decode/LetGo.h"
#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "readahead/PictureCache.h"
#include "texts.h"
#include "view/PictureBox.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

using placement::Arrangement;

void frmMain::GetList(QStringList &FList, QString &FPath)
{
    const QStringList names = browse->File1->names();
    if (names.isEmpty())
        throw Failure(shell::texts::emptyFileList);
    FList = names;
    FPath = paths::asPrefix(browse->File1->path());
}

bool frmMain::listComing() const
{
    // Still being read, or the remembered folder has not answered yet: what the list shows now
    // is the working folder's, standing in.
    return !browse->File1->isListed() || browse->Dir1->offerPending();
}

void frmMain::whenListIn(QObject *context, std::function<void()> then)
{
    if (!browse->Dir1->offerPending()) {
        connect(browse->File1, &FileList::listed, context, std::move(then), Qt::SingleShotConnection);
        return;
    }
    // Once, at whichever comes first (the caller looks again whether the list is in).
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    const auto fire = [once] {
        if (*once)
            std::exchange(*once, {})();
    };
    connect(browse->File1, &FileList::listed, context, fire, Qt::SingleShotConnection);
    connect(browse->Dir1, &DirList::offerAnswered, context, fire, Qt::SingleShotConnection);
}

void frmMain::BrowsePic(const QString &PicFile, bool NewWindow)
{
    if (PicFile.trimmed().isEmpty()) {
        ignoreFailure([&] {
            mnuFileBrowseWindow->setChecked(true);
            dockBrowsePanel();
        });
        showMessage(shell::texts::pickAFile, MsgIcon::Information);
        return;
    }
    QStringList FL;
    QString FP;
    // The panel's names are still being read: the picture shows now, in a list of its own, and
    // its window takes its folder's list when it is in.
    const bool standIn = listComing();
    if (standIn)
        FL = QStringList{paths::fileNameOf(PicFile)};
    else
        ignoreFailure([&] { GetList(FL, FP); });
    frmKD *window = nullptr;
    if (NewWindow || KdMod::WindowCount == 0) {
        ignoreFailure([&] { setPictureMenusEnabled(true); });
        ignoreFailure([&] { window = newPictureWindow(KdMod::WindowCount + 1); });
        KdMod::WindowCount = qint16(KdMod::WindowCount + 1);
        if (window)
            ignoreFailure([&] { window->SetList(PicFile, FL); });
    } else {
        ignoreFailure([&] {
            window = requireActive();
            window->SetList(PicFile, FL);
        });
    }
    if (standIn && window)
        listWhenIn(window, PicFile);
    // The file list takes the keyboard, so the arrow keys step the picture at once.
    ignoreFailure([&] { browse->File1->setFocus(); });
}

void frmMain::listWhenIn(frmKD *window, const QString &PicFile)
{
    disconnect(listFollowers.take(window));
    const QString folder = paths::folderOf(PicFile);
    const QPointer<frmKD> asked(window);
    // Gone with the window; ends when the list of the picture's folder comes, or the window has
    // gone to another folder's picture by then.
    listFollowers.insert(window, connect(browse->File1, &FileList::listed, window, [this, asked, folder] {
                             if (!asked)
                                 return;
                             if (paths::folderOf(asked->P1->tag) == folder &&
                                 paths::join(browse->File1->path(), QString()) != folder)
                                 return; // another folder's list: the window's may come later
                             disconnect(listFollowers.take(asked.data()));
                             if (paths::folderOf(asked->P1->tag) == folder)
                                 asked->takeList(browse->File1->names());
                         }));
}

void frmMain::fileListClicked(const QString &path)
{
    CurFile = path;
    BrowsePic(CurFile, false);
    CurFile.clear();
}

frmKD *frmMain::newPictureWindow(int number)
{
    auto *window = new frmKD(this);
    QMdiSubWindow *sub = mdi->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(windowIcon());
    window->setTag(QString::number(number));
    window->setCaption(shell::texts::pictureWindowCaption(number));
    sub->adjustSize();
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this, sub](Qt::WindowStates oldState, Qt::WindowStates newState) {
        onSubWindowStateChanged(sub, oldState, newState);
    });
    sub->show();
    mdi->setActiveSubWindow(sub);
    window->setFocus();
    // Once the window is gone (its pictures with it), see whether any picture is left.
    connect(sub, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &frmMain::releasePictureMemory); });
    return window;
}

void frmMain::releasePictureMemory()
{
    if (unloaded || !pictureWindows().isEmpty() || full)
        return;
    // No window shows a picture: the read-ahead, the idle pixel buffers and the allocator's free
    // memory all go back, and the program is as small as it started. Unmapping and trimming
    // take long: they are done on the thread that frees pictures, after the ones let go of now.
    PictureCache::instance().dropAll();
    afterLettingGo([] {
        BufferPool::instance().clear();
        platform::giveBackFreeMemory();
    });
}

QString frmMain::shownFile() const
{
    const frmKD *window = activePictureWindow();
    return window ? window->P1->tag : QString();
}

int frmMain::ShowOnList(const QString &FileName, bool IsKey) { return browse->ShowOnList(FileName, IsKey); }

frmKD *frmMain::activePictureWindow() const
{
    QMdiSubWindow *sub = mdi->currentSubWindow();
    return sub ? qobject_cast<frmKD *>(sub->widget()) : nullptr;
}

QList<frmKD *> frmMain::pictureWindows() const
{
    QList<frmKD *> windows;
    for (QMdiSubWindow *sub : mdi->subWindowList())
        if (auto *kd = qobject_cast<frmKD *>(sub->widget()))
            windows << kd;
    return windows;
}

frmKD *frmMain::requireActive() const
{
    frmKD *window = activePictureWindow();
    if (!window)
        throw Failure(shell::texts::noPictureWindow);
    return window;
}

void frmMain::onSubWindowActivated(QMdiSubWindow *sub)
{
    if (!sub)
        return;
    if (auto *kd = qobject_cast<frmKD *>(sub->widget()))
        kd->Activate();
}

void frmMain::onSubWindowStateChanged(QMdiSubWindow *sub, Qt::WindowStates, Qt::WindowStates newState)
{
    // A minimised child does not stay the active one: the next one that is not minimised takes over.
    if (!(newState & Qt::WindowMinimized) || sub != mdi->currentSubWindow())
        return;
    const QList<QMdiSubWindow *> order = mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        if (*it != sub && !(*it)->isMinimized()) {
            mdi->setActiveSubWindow(*it);
            break;
        }
    }
    Arrange(Arrangement::Icons);
}

int frmMain::loadedWindowCount() const
{
    int count = 1 + int(mdi->subWindowList().size());
    if (full)
        ++count;
    return count;
}

bool frmMain::isLastPictureWindow() const { return loadedWindowCount() == 2; }

void frmMain::lastPictureWindowClosed()
{
    setPictureMenusEnabled(false);
    KdMod::WindowCount = 0;
}

void frmMain::Arrange(Arrangement how)
{
    const QRect area = mdi->viewport()->rect();
    QList<QMdiSubWindow *> icons;
    QList<QSize> iconSizes;
    QList<QMdiSubWindow *> open;
    for (QMdiSubWindow *sub : mdi->subWindowList()) {
        if (sub->isMinimized()) {
            icons << sub;
            iconSizes << sub->size();
        } else if (sub->isVisible()) {
            open << sub;
        }
    }
    // Every arrangement lines up the icons first.
    const placement::IconRows rows = placement::lineUpIcons(area, iconSizes);
    for (qsizetype i = 0; i < icons.size(); ++i)
        icons.at(i)->move(rows.topLefts.at(i));
    if (how == Arrangement::Icons || open.isEmpty())
        return;
    for (QMdiSubWindow *sub : open)
        if (sub->isMaximized())
            sub->showNormal();
    if (how == Arrangement::Cascade) {
        mdi->cascadeSubWindows();
        return;
    }
    const QList<QRect> tiles = placement::tile(area, rows.height, int(open.size()), how);
    for (qsizetype i = 0; i < open.size(); ++i)
        open.at(i)->setGeometry(tiles.at(i));
}

void frmMain::minimizeAll()
{
    // One round a picture window, each minimising the active one: the next active one may have
    // been made maximised in the meantime, as the window area does with a maximised window.
    const qsizetype rounds = pictureWindows().size();
    for (qsizetype i = 0; i < rounds; ++i)
        ignoreFailure([&] { requireActive()->subWindow()->showMinimized(); });
}

void frmMain::closeAll()
{
    const qsizetype rounds = pictureWindows().size();
    for (qsizetype i = 0; i < rounds; ++i)
        ignoreFailure([&] { requireActive()->subWindow()->close(); });
}
