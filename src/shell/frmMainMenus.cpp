// The main window's menus, its status bar, and stepping from the menus and the file list's keys.

#include "frmMain.h"

#include "about/frmAbout.h"
#include "accessibility.h"
#include "browse/PicBrowse.h"
#include "common/Failure.h"
#include "picture/frmKD.h"
#include "picture/Step.h"
#include "StatusPanel.h"
#include "texts.h"
#include "view/PictureBox.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

using placement::Arrangement;

namespace {

// Adds an action with the caption to the menu; the default empty sequence leaves the action
// without a shortcut.
QAction *addItem(QMenu *menu, const QString &caption, const QKeySequence &shortcut = QKeySequence())
{
    QAction *action = menu->addAction(caption);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

} // namespace

// Builds the menu bar in order: File with its Browse submenu, Windows, the About entry and the
// browse panel's menu. It then connects every action, most of them through guarded so a thrown
// Failure stops at the handler.
void frmMain::buildMenus()
{
    QMenuBar *bar = menuBar();

    mnuFile = bar->addMenu(shell::texts::mnuFile);
    mnuFileNew = addItem(mnuFile, shell::texts::mnuFileNew);
    mnuFileClose = addItem(mnuFile, shell::texts::mnuFileClose, QKeySequence(Qt::Key_Delete));
    mnuFile->addSeparator();
    mnuFileBrowse = mnuFile->addMenu(shell::texts::mnuFileBrowse);
    mnuFileBrowseAuto = addItem(mnuFileBrowse, shell::texts::mnuFileBrowseAuto);
    mnuFileBrowseAuto->setCheckable(true);
    mnuFileBrowseFrist = addItem(mnuFileBrowse, shell::texts::mnuFileBrowseFrist);
    mnuFileBrowsePrev = addItem(mnuFileBrowse, shell::texts::mnuFileBrowsePrev);
    mnuFileBrowseNext = addItem(mnuFileBrowse, shell::texts::mnuFileBrowseNext);
    mnuFileBrowseLast = addItem(mnuFileBrowse, shell::texts::mnuFileBrowseLast);
    // Added to mnuFile rather than to the Browse submenu, so setPictureMenusEnabled(false) leaves
    // F3 working when no picture window is open.
    mnuFileBrowseWindow = addItem(mnuFile, shell::texts::mnuFileBrowseWindow, QKeySequence(Qt::Key_F3));
    mnuFileBrowseWindow->setCheckable(true);
    mnuFileFullWindow = addItem(mnuFile, shell::texts::mnuFileFullWindow, QKeySequence(Qt::Key_F4));
    mnuFile->addSeparator();
    mnuFileExit = addItem(mnuFile, shell::texts::mnuFileExit, QKeySequence(Qt::CTRL | Qt::Key_Q));

    mnuWindows = bar->addMenu(shell::texts::mnuWindows);
    mnuWindowsHorizontal = addItem(mnuWindows, shell::texts::mnuWindowsHorizontal, QKeySequence(Qt::CTRL | Qt::Key_H));
    mnuWindowsVertical = addItem(mnuWindows, shell::texts::mnuWindowsVertical, QKeySequence(Qt::CTRL | Qt::Key_V));
    mnuWindowsCascade = addItem(mnuWindows, shell::texts::mnuWindowsCascade, QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuWindowsArrangeIcons =
        addItem(mnuWindows, shell::texts::mnuWindowsArrangeIcons, QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuWindowsMinimized = addItem(mnuWindows, shell::texts::mnuWindowsMinimized, QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnuWindowsCloseAll = addItem(mnuWindows, shell::texts::mnuWindowsCloseAll, QKeySequence(Qt::CTRL | Qt::Key_X));
    // The window entries are made again each time the menu opens, so they always match the current
    // children and the active one.
    connect(mnuWindows, &QMenu::aboutToShow, this, &frmMain::rebuildWindowList);

    // About is an action straight on the menu bar, with no menu under it.
    mnuHelpAbout = bar->addAction(shell::texts::mnuHelpAbout);

    Bmenu = bar->addMenu(shell::texts::Bmenu);
    BMenuClose = addItem(Bmenu, shell::texts::BMenuClose);
    Bmenu->addSeparator();
    BMenuAlignLeft = addItem(Bmenu, shell::texts::BMenuAlignLeft);
    BMenuAlignLeft->setCheckable(true);
    // Left starts checked, so dockBrowsePanel puts the panel first in the layout until right is
    // chosen. The two actions are in no exclusive group: each click handler unchecks the other.
    BMenuAlignLeft->setChecked(true);
    BMenuAlignRight = addItem(Bmenu, shell::texts::BMenuAlignRight);
    BMenuAlignRight->setCheckable(true);

    // Every handler catches at its top: no failure crosses the event loop.
    auto guarded = [](auto &&step) { return [step] { ignoreFailure(step); }; };
    // A non-blank name passes BrowsePic's blank check, which would otherwise only show the panel
    // and a message; NewWindow true always makes a window.
    connect(mnuFileNew, &QAction::triggered, this, guarded([this] { BrowsePic(QStringLiteral("?"), true); }));
    connect(mnuFileClose, &QAction::triggered, this, guarded([this] { requireActive()->subWindow()->close(); }));
    connect(mnuFileBrowseAuto, &QAction::triggered, this, guarded([this] { mnuFileBrowseAuto_Click(); }));
    connect(mnuFileBrowseFrist, &QAction::triggered, this, guarded([this] { Locate(Step::First); }));
    connect(mnuFileBrowsePrev, &QAction::triggered, this, guarded([this] { Locate(Step::Previous); }));
    connect(mnuFileBrowseNext, &QAction::triggered, this, guarded([this] { Locate(Step::Next); }));
    connect(mnuFileBrowseLast, &QAction::triggered, this, guarded([this] { Locate(Step::Last); }));
    // A checkable action flips its own check before the handler runs; the handler does the flip.
    connect(mnuFileBrowseWindow, &QAction::triggered, this, guarded([this] {
                // Undoes Qt's flip, so the handler's own flip leaves a single change, as when
                // BMenuClose or toggleBrowseWindow call the handler directly.
                mnuFileBrowseWindow->setChecked(!mnuFileBrowseWindow->isChecked());
                mnuFileBrowseWindow_Click();
            }));
    connect(mnuFileFullWindow, &QAction::triggered, this, guarded([this] { enterFullScreen(); }));
    // Exit goes through close(), so closeEvent runs the shut-down.
    connect(mnuFileExit, &QAction::triggered, this, [this] { close(); });
    connect(mnuWindowsHorizontal, &QAction::triggered, this, guarded([this] { Arrange(Arrangement::TileHorizontal); }));
    connect(mnuWindowsVertical, &QAction::triggered, this, guarded([this] { Arrange(Arrangement::TileVertical); }));
    connect(mnuWindowsCascade, &QAction::triggered, this, guarded([this] { Arrange(Arrangement::Cascade); }));
    connect(mnuWindowsArrangeIcons, &QAction::triggered, this, guarded([this] { Arrange(Arrangement::Icons); }));
    connect(mnuWindowsMinimized, &QAction::triggered, this, guarded([this] { minimizeAll(); }));
    connect(mnuWindowsCloseAll, &QAction::triggered, this, guarded([this] { closeAll(); }));
    connect(mnuHelpAbout, &QAction::triggered, this, guarded([this] { showAbout(); }));
    connect(BMenuClose, &QAction::triggered, this, guarded([this] { mnuFileBrowseWindow_Click(); }));
    connect(BMenuAlignLeft, &QAction::triggered, this, guarded([this] { BMenuAlignLeft_Click(); }));
    connect(BMenuAlignRight, &QAction::triggered, this, guarded([this] { BMenuAlignRight_Click(); }));
}

// Makes four labels, stored so that statusPanel(panel) finds panel N at panels[N-1].
void frmMain::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setAccessibleName(shell::texts::statusBar);
    for (int i = 0; i < 4; ++i) {
        // Panel 1 takes the width the others leave; they are as wide as their texts.
        panels[i] = new StatusPanel(i == 0, bar);
        // A screen reader reads a label's name, so the name is left to the panel's text and the
        // description says which panel it is.
        panels[i]->setAccessibleDescription(shell::texts::statusPanel.arg(i + 1));
        // Panel 1 goes on the left with stretch 1; the others are permanent widgets on the right.
        if (i == 0)
            bar->addWidget(panels[i], 1);
        else
            bar->addPermanentWidget(panels[i]);
    }
}

// Called with true when BrowsePic makes the first picture window and with false from
// lastPictureWindowClosed.
void frmMain::setPictureMenusEnabled(bool on)
{
    // A disabled menu does not stop its actions' shortcuts: disable the actions too.
    mnuFileClose->setEnabled(on);
    // Loops over the menu's actions as they are now, so window entries already added by
    // rebuildWindowList change along with the fixed items.
    mnuFileBrowse->menuAction()->setEnabled(on);
    for (QAction *action : mnuFileBrowse->actions())
        action->setEnabled(on);
    mnuFileFullWindow->setEnabled(on);
    mnuWindows->menuAction()->setEnabled(on);
    for (QAction *action : mnuWindows->actions())
        action->setEnabled(on);
}

// Deletes the previous window entries and their separator, then adds a separator and one checkable
// entry for each child window, with the current one checked.
void frmMain::rebuildWindowList()
{
    for (QAction *action : windowListActions) {
        mnuWindows->removeAction(action);
        delete action;
    }
    windowListActions.clear();
    const QList<QMdiSubWindow *> windows = mdi->subWindowList();
    // With no child windows the menu gets no separator and no entries.
    if (windows.isEmpty())
        return;
    windowListActions << mnuWindows->addSeparator();
    int n = 0;
    for (QMdiSubWindow *sub : windows) {
        ++n;
        // Example: windows 1 to 9 get "&1 " to "&9 ", which gives each a mnemonic key; the tenth
        // gets "10 " with none.
        const QString prefix = n < 10 ? QStringLiteral("&%1 ").arg(n) : QStringLiteral("%1 ").arg(n);
        QAction *action = mnuWindows->addAction(prefix + sub->windowTitle());
        action->setCheckable(true);
        action->setChecked(sub == mdi->currentSubWindow());
        // A window closed after the menu was built leaves a null pointer, so its entry then does
        // nothing.
        QPointer<QMdiSubWindow> target(sub);
        connect(action, &QAction::triggered, this, [this, target] {
            if (target) {
                // A minimised window is restored first so that activating it brings it on screen.
                if (target->isMinimized())
                    target->showNormal();
                mdi->setActiveSubWindow(target);
            }
        });
        windowListActions << action;
    }
}

// requireActive throws when no picture window is active; every caller here wraps the call in
// guarded or ignoreFailure.
void frmMain::Locate(int Loc) { requireActive()->step(Loc); }

// The new state comes from the window's AutoPlay flag, not from the action: the check that Qt
// flipped on trigger is overwritten to match the window.
void frmMain::mnuFileBrowseAuto_Click()
{
    frmKD *W = requireActive();
    const bool check = !W->AutoPlay;
    mnuFileBrowseAuto->setChecked(check);
    W->PlayPic(check);
    // A window with no picture yet starts from the list's first entry.
    if (!W->P1->hasPicture())
        W->step(Step::First); // waits for the panel's list while its names are being read
}

// Step keys are tried first. Then Return or Enter maximises the active window, Space toggles auto
// play, and a letter or digit jumps in the list.
void frmMain::fileListKeyUp(int key)
{
    ignoreFailure([&] {
        if (const std::optional<int> step = stepForKey(key)) {
            Locate(*step);
            return;
        }
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: requireActive()->subWindow()->showMaximized(); break;
        case Qt::Key_Space: mnuFileBrowseAuto_Click(); break;
        default:
            // Qt's key codes for A–Z and 0–9 equal their upper-case character codes, so Qt::Key_K
            // becomes the string "K".
            if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
                const QString C = QString(QChar(char16_t(key)));
                // A result at or past the list's count names no row, so nothing is shown.
                if (ShowOnList(C, true) >= browse->File1->count())
                    return;
                // processEvents can run handlers that delete the main window; the guarded pointer
                // detects that before this is touched again. The row is read after the events so
                // the list's new selection is in place.
                QPointer<frmMain> self(this);
                QCoreApplication::processEvents();
                if (!self)
                    return;
                requireActive()->SetPos(browse->File1->currentRow());
            }
            break;
        }
    });
}

// repaint paints the label at once instead of waiting for the event loop, so a long step still
// shows its text. A screen reader is then told the name changed.
void frmMain::setStatusText(Panel panel, const QString &text)
{
    QLabel *label = statusPanel(panel);
    label->setText(text);
    label->repaint();
    shell::announceNameChange(label);
}

void frmMain::setStatusPanelVisible(Panel panel, bool visible) { statusPanel(panel)->setVisible(visible); }

void frmMain::setAutoPlayChecked(bool checked) { mnuFileBrowseAuto->setChecked(checked); }

bool frmMain::autoPlayChecked() const { return mnuFileBrowseAuto->isChecked(); }

void frmMain::popupFileMenu(QPoint globalPos) { mnuFile->popup(globalPos); }

void frmMain::popupBrowseMenu(QPoint globalPos) { Bmenu->popup(globalPos); }

// Runs the dialog modally; the object on the stack is destroyed when exec returns.
void frmMain::showAbout()
{
    frmAbout about(this);
    about.exec();
}
