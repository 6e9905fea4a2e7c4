#include "KeyboardPaths.h"

#include "browse/DriveList.h"
#include "browse/PicBrowse.h"
#include "frmMain.h"
#include "fullscreen/frmFull.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace {

bool holds(const QWidget *outer, const QWidget *w) { return w == outer || outer->isAncestorOf(w); }

QPoint centreOf(const QWidget *w) { return w->mapToGlobal(w->rect().center()); }

} // namespace

KeyboardPaths::KeyboardPaths(frmMain *m) : QObject(m), main(m)
{
    // The whole application: the key goes to whichever widget has the keyboard, inside a
    // picture window as much as in the panel, and the full-screen view is a window of its own.
    qApp->installEventFilter(this);
}

bool KeyboardPaths::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    if (releaseOfMenuKey(static_cast<QWidget *>(watched), event))
        return true;
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool tab = key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier;
    const bool backTab = key->key() == Qt::Key_Backtab && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    const bool menu = (key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                      (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    if (!tab && !backTab && !menu)
        return false;
    const auto *w = static_cast<QWidget *>(watched);
    if (frmFull *full = main->fullView(); full && w->window() == full) {
        if (menu)
            full->mnuOpt->popup(centreOf(full));
        return menu;
    }
    if (w->window() != main)
        return false;
    const int stop = stopOf(w);
    if (stop < 0)
        return false;
    if (menu)
        popupMenuAt(stop, w);
    else
        moveFocus(stop, tab);
    return true;
}

bool KeyboardPaths::releaseOfMenuKey(const QWidget *w, const QEvent *event)
{
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->isAutoRepeat())
        return false;
    if (event->type() == QEvent::KeyPress) {
        pressedIn.insert(key->key(), w->window());
        return false;
    }
    const auto it = pressedIn.constFind(key->key());
    if (it == pressedIn.cend())
        return false; // a press that went to a shortcut, or none seen: as it always was
    const QWidget *pressWindow = it.value();
    pressedIn.erase(it);
    // Only a press that a menu or a dialog took (or one gone since, such as a closed message
    // box) keeps its release away; between the program's own windows a key-up acts where the
    // keyboard is when the key comes up, as it always did.
    frmFull *full = main->fullView();
    const auto ours = [&](const QWidget *window) { return window && (window == main || (full && window == full)); };
    return !ours(pressWindow) && ours(w->window());
}

int KeyboardPaths::stopOf(const QWidget *w) const
{
    for (int stop = 0; stop < StopCount; ++stop)
        if (holds(stopWidget(stop), w))
            return stop;
    return -1;
}

QWidget *KeyboardPaths::stopWidget(int stop) const
{
    switch (stop) {
    case DriveStop: return main->browsePanel()->Drive1;
    case FolderStop: return main->browsePanel()->Dir1;
    case FileStop: return main->browsePanel()->File1;
    default: return main->pictureArea();
    }
}

void KeyboardPaths::moveFocus(int from, bool forward)
{
    // The panel's lists count only while the panel shows.
    for (int step = 1; step < StopCount; ++step) {
        const int stop = (from + (forward ? step : StopCount - step)) % StopCount;
        if (stop == AreaStop) {
            focusPictureArea();
            return;
        }
        QWidget *list = stopWidget(stop);
        if (list->isVisible() && list->isEnabled()) {
            list->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void KeyboardPaths::focusPictureArea()
{
    QMdiSubWindow *sub = main->pictureArea()->currentSubWindow();
    if (!sub) {
        main->pictureArea()->setFocus(Qt::TabFocusReason);
        return;
    }
    main->pictureArea()->setActiveSubWindow(sub);
    // A minimised window is its title bar; the others give the keyboard to the picture window,
    // where its keys work.
    if (sub->widget() && sub->widget()->isVisible())
        sub->widget()->setFocus(Qt::TabFocusReason);
    else
        sub->setFocus(Qt::TabFocusReason);
}

void KeyboardPaths::popupMenuAt(int stop, const QWidget *w)
{
    if (stop != AreaStop) {
        // Where the title strip's right click opens it: the panel's own menu.
        const QWidget *title = main->browsePanel()->PicTitle;
        main->popupBrowseMenu(title->mapToGlobal(QPoint(0, title->height())));
        return;
    }
    // In a picture window the File menu opens over its middle; on the empty area over the area's.
    for (QMdiSubWindow *sub : main->pictureArea()->subWindowList())
        if (holds(sub, w)) {
            main->popupFileMenu(centreOf(sub->widget() && sub->widget()->isVisible() ? sub->widget() : sub));
            return;
        }
    main->popupFileMenu(centreOf(main->pictureArea()));
}
