// Drops on the main window and its picture windows, and docking the browse panel.

#include "frmMain.h"

#include "browse/PicBrowse.h"
#include "common/units.h"
#include "intake/DropPics.h"
#include "picture/frmKD.h"
#include "view/PictureBox.h"
#include "view/placement.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>

bool frmMain::isPanelDrag(const QDropEvent *event) const
{
    const QMimeData *mime = event->mimeData();
    return mime && mime->hasFormat(QString::fromLatin1(PanelDragFormat)) &&
           mime->data(QString::fromLatin1(PanelDragFormat)) == "PicBrowse";
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != mdi->viewport())
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (isPanelDrag(e)) {
            e->acceptProposedAction();
            return true;
        }
        activateWindow();
        if (DragOverEffect(e->mimeData()) == 1) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        if (isPanelDrag(e)) {
            e->acceptProposedAction();
            if (width() / 2 > e->position().toPoint().x())
                BMenuAlignLeft_Click();
            else
                BMenuAlignRight_Click();
            return true;
        }
        e->setDropAction(Qt::CopyAction);
        e->accept();
        DropPics(*this, e->mimeData(), true);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::RightButton) {
            popupFileMenu(e->globalPosition().toPoint());
            return true;
        }
        return false;
    }
    default: return false;
    }
}

bool frmMain::pictureDragOver(frmKD *window, QDragMoveEvent *event)
{
    if (isPanelDrag(event)) {
        event->setDropAction(Qt::MoveAction);
        return true;
    }
    if (QMdiSubWindow *sub = window->subWindow())
        mdi->setActiveSubWindow(sub);
    window->setFocus();
    if (DragOverEffect(event->mimeData()) != 1)
        return false;
    event->setDropAction(Qt::CopyAction);
    return true;
}

void frmMain::pictureDrop(frmKD *window, QDropEvent *event, int x)
{
    if (isPanelDrag(event)) {
        event->acceptProposedAction();
        const double tpp = units::twipsPerPixel();
        if (window->width() * tpp / 2 > x * tpp)
            BMenuAlignLeft_Click();
        else
            BMenuAlignRight_Click();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    DropPics(*this, event->mimeData(), false);
}

void frmMain::maximizeActivePictureWindow() { requireActive()->subWindow()->showMaximized(); }

void frmMain::setActivePicture(const Picture &picture)
{
    // A dropped bitmap sits centred like every other picture, and takes the place of one still
    // on its way: that one lands nowhere, and its caption or its message come when its read
    // ends, as if it had been read to its end before the drop.
    frmKD *window = requireActive();
    window->P1->setPicture(picture);
    CenterPic(window, window->P1);
}

void frmMain::processPendingEvents() { QCoreApplication::processEvents(); }

void frmMain::mnuFileBrowseWindow_Click()
{
    mnuFileBrowseWindow->setChecked(!mnuFileBrowseWindow->isChecked());
    dockBrowsePanel();
}

void frmMain::dockBrowsePanel()
{
    centralLayout->removeWidget(browse);
    if (BMenuAlignLeft->isChecked())
        centralLayout->insertWidget(0, browse);
    else
        centralLayout->addWidget(browse);
    const bool shown = mnuFileBrowseWindow->isChecked();
    const bool wasHidden = browse->isHidden();
    browse->setVisible(shown);
    // The panel that appears takes the keyboard in its file list, where its keys work.
    if (shown && wasHidden)
        browse->File1->setFocus();
}

void frmMain::BMenuAlignLeft_Click()
{
    BMenuAlignLeft->setChecked(true);
    BMenuAlignRight->setChecked(false);
    dockBrowsePanel();
}

void frmMain::BMenuAlignRight_Click()
{
    BMenuAlignRight->setChecked(true);
    BMenuAlignLeft->setChecked(false);
    dockBrowsePanel();
}

// The Activate handler ignores a failure of the move, a late one too.
void frmMain::setBrowseFolder(const QString &path) { browse->setFolder(path, true); }
