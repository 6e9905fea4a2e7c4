#pragma once
// A picture window: one picture at a time from its own list of file names, a slide show timer,
// and the keys and mouse that step and pan.

#include <memory>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class Picture;
class PictureBox;
class PictureHost;
class PictureStep;
class QMdiSubWindow;
class QTimer;

class frmKD : public QWidget {
    Q_OBJECT
public:
    static constexpr int SlideShowInterval = 5000; // ms

    explicit frmKD(PictureHost *host, QWidget *parent = nullptr);
    ~frmKD() override;

    // Receives a picture and the list to step through; failures pass on to the caller.
    void SetList(const QString &PFile, const QStringList &FL);
    // The list of the shown picture's folder, come after SetList had a stand-in: stored with the
    // shown file's place in it, the count written, the read-ahead asked for its neighbours.
    void takeList(const QStringList &FL);
    // Shows entry Index of the list, wrapping at both ends; failures pass on.
    void SetPos(int Index);
    // Takes one of the steps (Step.h): the first, previous, next or last entry; failures pass on.
    void step(int code);
    // Reads and shows a picture file; reports its own failures. A large photo's top shows at
    // once; the steps after the picture (caption, centring, status texts) come when the rest is
    // in, while keys, menus and timers go on acting, and the picture lands where nothing newer
    // has been put since. A new picture asked for meanwhile lets the one on its way go.
    void OPic(const QString &PFName);
    // Whether a picture OPic asked for is still on its way.
    bool isLoading() const;
    // The program is quitting: the slide show stops, and a picture on its way is let go, and
    // neither lands nor says anything when its read ends.
    void quitting();
    void PlayPic(bool Play);

    // Activate handler: status bar, browse panel and slide-show check follow this window. The
    // size panel tells of the picture the box shows, or of described (the picture OPic has just
    // brought in, which a dropped bitmap may have taken the place of meanwhile).
    void Activate(const Picture *described = nullptr);

    // The window's number as text, and its caption.
    QString tag() const { return windowTag; }
    void setTag(const QString &tag) { windowTag = tag; }
    void setCaption(const QString &caption);
    QString caption() const;

    QMdiSubWindow *subWindow() const;
    // Inner size of a new picture window: 6135 x 3975 twips.
    QSize sizeHint() const override;

    int Pos = 0;
    bool AutoPlay = false;
    QStringList PicList;
    QString PicDir;
    int LastIndex = 0;

    PictureBox *P1;
    QTimer *Timer1;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct WaitCursor;
    struct Pending;
    // OPic's steps after the picture is in.
    void showLoaded(const QString &title, const QString &found, bool intoView, const Picture *landed = nullptr);
    // The step's picture landed, failed or was put back: OPic's texts follow.
    void stepChanged(int state);
    // Shows a failure's message once every picture asked for before turn has come or failed.
    static void report(quint64 turn, const QString &text);
    void abandonPending();
    void Resize();
    void Unload();
    // Starts reading the neighbours of the current entry in the background.
    void readAhead();
    // The slide show's tick: the next entry.
    void timerTick();
    void popupFileMenu(QPoint globalPos);

    PictureHost *host;
    PictureStep *stepper;
    // OPic's texts and hourglass while its picture is on its way.
    std::unique_ptr<Pending> pending;
    QString windowTag;
    // The size of the file P1's tag names, as the read of its picture found it (-1: unknown).
    qint64 tagBytes = -1;
    bool unloaded = false;
    bool quit = false; // the program is quitting: no step is taken any more
};
