#pragma once
// The keyboard's ways around the main window, where a mouse would go: Tab and Shift+Tab between
// the picture windows and the browse panel's drive, folder and file lists, and Shift+F10 or the
// Menu key for each popup menu that a right click opens (the File menu in a picture window or
// on the empty picture area, the browse panel's menu on the panel, the full-screen view's menu).
// The windows act on key releases: a release whose press went to a menu or a dialog (Enter
// that chose an item, Esc that closed the menu) is no key of theirs and does not reach them.

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;
class frmMain;

class KeyboardPaths : public QObject {
    Q_OBJECT
public:
    // Watches the key presses of main's window and of its full-screen view.
    explicit KeyboardPaths(frmMain *main);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The stops of the Tab ring, in order; the picture area is the active picture window, or
    // the area itself when no window is open.
    enum Stop { AreaStop, DriveStop, FolderStop, FileStop, StopCount };

    // The stop that holds w, or -1 (the menu bar, the panel's title strip).
    int stopOf(const QWidget *w) const;
    QWidget *stopWidget(int stop) const;
    void moveFocus(int from, bool forward);
    void focusPictureArea();
    void popupMenuAt(int stop, const QWidget *w);
    // Notes the window that takes a key's press; true for a release to swallow: one coming to
    // the program's windows whose press a menu or a dialog took.
    bool releaseOfMenuKey(const QWidget *w, const QEvent *event);

    frmMain *main;
    QHash<int, QPointer<QWidget>> pressedIn; // key -> the window its press went to
};
