#pragma once
// The full-screen view: the active picture alone on a black screen, with zoom and automatic
// scrolling. Built afresh at each entry and discarded when it closes.

#include <QPointer>
#include <QWidget>

#include <functional>

class FullHost;
class Picture;
class PictureBox;
class QLabel;
class QMenu;
class QAction;
class QScreen;

class frmFull : public QWidget {
    Q_OBJECT
public:
    frmFull(FullHost *host, QWidget *owner);
    ~frmFull() override;

    // Entering: the picture box takes what the active window's box holds (with what is still on
    // its way into it), or a picture put there now; then the view shows.
    void enter(const PictureBox &window);
    void enter(const Picture &picture);

    void ZoomIn();
    void ZoomOut();
    void UnZoom();
    void AutoScroll(bool Vertical);

    // The scroll's pace: one 2-pixel step per interval.
    static int scrollStepMs;
    // For tests: runs each time an automatic scroll lets pending events run, as something the
    // user did then would: before each step (false), and while it waits for pictures asked for
    // before it (true). Empty unless a test sets it.
    static void setScrollStepHook(std::function<void(bool waiting)> hook);

    PictureBox *I1;
    QLabel *L1;
    QMenu *mnuOpt;
    QAction *mnuOptOnTop;
    QAction *mnuAutoPlay;
    QMenu *mnuScroll;
    QAction *mnuScrollStop;
    QAction *mnuScrollUpToDown;
    QAction *mnuScrollLeftToRight;
    QMenu *mnuZoom;
    QAction *mnuZoomIn;
    QAction *mnuZoomOut;
    QAction *mnuUnZoom;
    QAction *mnuOptBack;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Shows the view over the main window's screen, its picture centred.
    void showOverOwner();
    // Moves the view onto screen, when it is another one.
    void cover(QScreen *screen);
    void HideHint();
    void toggleOnTop();
    void toggleAutoPlay();
    void requestStop();
    void zoomStep(bool in);
    // The zoom asked for at turn, at factor, of picture.
    void drawZoomed(const Picture &picture, float factor, quint64 turn);
    void Unload();
    // Waits one step of the scroll's pace, letting pending events run, then for what was asked
    // for meanwhile (catchUp); false when the view closed meanwhile.
    static bool scrollStep(const QPointer<frmFull> &self);
    // Lets pending events run until the pictures asked for before now have come (landed, failed
    // or let go) and what waits for them has been done: the scroll moves the box as it would
    // stand had each picture been read when asked for. False when the view closed meanwhile.
    static bool catchUp(const QPointer<frmFull> &self);
    // What AutoScroll does once the pictures asked for before it are in: the round trip, or the
    // hint when the picture is too small (which ends the scroll itself: false, as when the view
    // closed meanwhile).
    bool scrollAlong(const QPointer<frmFull> &self, bool Vertical);
    // One round trip along an axis, 2 pixels a step; false when the view closed meanwhile.
    bool roundTrip(const QPointer<frmFull> &self, bool vertical, int screen);

    FullHost *host;
    bool StopScroll = false;
    int scrollDepth = 0;
    bool unloaded = false;
};
