#pragma once
// The main window: start-up and shut-down, the menus, the browse panel, the status bar and
// the one way pictures are opened into picture windows.

#include "browse/BrowseHost.h"
#include "fullscreen/FullHost.h"
#include "intake/DropHost.h"
#include "picture/PictureHost.h"
#include "settings/OptionsRecord.h"
#include "view/placement.h"

#include <memory>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

class QApplication;
class QAction;
class QHBoxLayout;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class PicBrowse;
class frmFull;
class frmKD;
namespace platform {
class SingleInstance;
}

// One class in several files, by job: frmMain.cpp (construction, start-up, shut-down, placement),
// frmMainMenus.cpp (menus, the status bar, stepping, the file list's keys), frmMainWindows.cpp
// (BrowsePic and the picture windows, arrangements), frmMainDrops.cpp (drag and drop, docking
// the browse panel) and frmMainFull.cpp (the full-screen view).
class frmMain : public QMainWindow, public PictureHost, public BrowseHost, public FullHost, public DropHost {
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // How long a step waits, in ms, for what it can show at once (a small picture, the top of
    // a large photo) before it gives the keys back and shows it when it comes.
    static constexpr int ShowWaitMs = 8;
    // Before the main window is first shown no key waits yet: the pictures of the command line
    // are waited for this long, so that the first frame already shows a picture that comes
    // quickly.
    static constexpr int FirstShowWaitMs = 250;
    // How long, in ms, a step waits for a folder's listing (the browse panel's lists) before it
    // goes on and the list comes when it is in.
    static constexpr int ListWaitMs = 8;

    // What can start before the application object exists (reading the system's font
    // configuration on a thread of its own). Called first thing in main().
    static void prepare();

    // Creates the main window, runs its load handler with the pictures named on the command
    // line, and runs the event loop.
    static int run(QApplication &app, const QStringList &arguments);

    // Where KD.CFG and the single-instance lock live (tests point them at a temporary folder;
    // empty means the defaults).
    static void setStartupPaths(const QString &configPath, const QString &lockPath);

    // Load handler, with the command line's paths. False when the program must end at once
    // (another copy runs). With one picture to open, the main window is shown before it is
    // read, so it can come on screen top first.
    bool Load(const QStringList &arguments);

    void BrowsePic(const QString &PicFile, bool NewWindow) override;
    void GetList(QStringList &FList, QString &FPath) override;
    bool listComing() const override;
    void whenListIn(QObject *context, std::function<void()> then) override;
    int ShowOnList(const QString &FileName, bool IsKey) override;
    // Moves the active picture window by a Step code.
    void Locate(int Loc);
    void BMenuAlignLeft_Click();
    void BMenuAlignRight_Click();
    void mnuFileBrowseWindow_Click();
    void mnuFileBrowseAuto_Click();

    frmKD *activePictureWindow() const;
    QList<frmKD *> pictureWindows() const;
    frmFull *fullView() const;
    PicBrowse *browsePanel() const { return browse; }
    QMdiArea *pictureArea() const { return mdi; }
    QLabel *statusPanel(Panel panel) const { return panels[int(panel) - 1]; }

    QString CurFile;
    WindowPlacement SavedPlacement;

    QMenu *mnuFile;
    QAction *mnuFileNew;
    QAction *mnuFileClose;
    QMenu *mnuFileBrowse;
    QAction *mnuFileBrowseAuto;
    QAction *mnuFileBrowseFrist;
    QAction *mnuFileBrowsePrev;
    QAction *mnuFileBrowseNext;
    QAction *mnuFileBrowseLast;
    QAction *mnuFileBrowseWindow;
    QAction *mnuFileFullWindow;
    QAction *mnuFileExit;
    QMenu *mnuWindows;
    QAction *mnuWindowsHorizontal;
    QAction *mnuWindowsVertical;
    QAction *mnuWindowsCascade;
    QAction *mnuWindowsArrangeIcons;
    QAction *mnuWindowsMinimized;
    QAction *mnuWindowsCloseAll;
    QAction *mnuHelpAbout;
    QMenu *Bmenu;
    QAction *BMenuClose;
    QAction *BMenuAlignLeft;
    QAction *BMenuAlignRight;

    // PictureHost
    bool isActivePictureWindow(const frmKD *window) const override { return window == activePictureWindow(); }
    void setStatusText(Panel panel, const QString &text) override;
    void setStatusPanelVisible(Panel panel, bool visible) override;
    void setBrowseFolder(const QString &path) override;
    void setAutoPlayChecked(bool checked) override;
    std::unique_ptr<TopFirstLoad> loadInFullScreen(const QString &path,
                                                   const std::optional<platform::FileStatus> &known) override;
    bool isLastPictureWindow() const override;
    void lastPictureWindowClosed() override;
    void popupFileMenu(QPoint globalPos) override;
    bool pictureDragOver(frmKD *window, QDragMoveEvent *event) override;
    void pictureDrop(frmKD *window, QDropEvent *event, int x) override;

    // BrowseHost
    QString currentFile() const override { return CurFile; }
    QString shownFile() const override;
    void fileListClicked(const QString &path) override;
    void fileListKeyUp(int key) override;
    void toggleBrowseWindow() override { mnuFileBrowseWindow_Click(); }
    void popupBrowseMenu(QPoint globalPos) override;

    // FullHost
    Picture activePicture() const override;
    bool activeHasPicture() const override;
    void copyActiveInto(PictureBox &box) const override;
    void handBack(const PictureBox &view, bool center) override;
    void activePlayPic(bool play) override;
    void activeSetPos(int index) override;
    bool autoPlayChecked() const override;

    // DropHost
    void maximizeActivePictureWindow() override;
    void setActivePicture(const Picture &picture) override;
    void processPendingEvents() override;

    void Arrange(placement::Arrangement how);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void ApplyOptions();
    // The resize handler: lines up minimised windows and keeps the placement that will be saved.
    void lineUpIconsAndKeepPlacement();
    // The placement that will be saved, as the window stands now: its normal geometry, or only
    // that it is maximised.
    void keepPlacement();
    void Unload();
    // Number of the program's loaded windows, hidden ones included (the main window counts).
    int loadedWindowCount() const;
    frmKD *newPictureWindow(int number);
    // When the last picture window has gone, lets go of every picture the program still holds.
    void releasePictureMemory();
    void setPictureMenusEnabled(bool on);
    void dockBrowsePanel();
    void minimizeAll();
    void closeAll();
    void enterFullScreen();
    void showAbout();
    void rebuildWindowList();
    void onSubWindowActivated(QMdiSubWindow *window);
    void onSubWindowStateChanged(QMdiSubWindow *window, Qt::WindowStates oldState, Qt::WindowStates newState);
    bool isPanelDrag(const QDropEvent *event) const;
    frmKD *requireActive() const;
    // The window shows PicFile with a stand-in list: it takes the list of PicFile's folder when
    // the file list has it, if it still shows a picture of that folder then.
    void listWhenIn(frmKD *window, const QString &PicFile);

    QMdiArea *mdi;
    PicBrowse *browse;
    QLabel *panels[4];
    QWidget *central;
    QHBoxLayout *centralLayout;
    QList<QAction *> windowListActions;
    QPointer<frmFull> full;
    // Runs for a moment after the window comes back from maximised. A window manager hands the
    // restored window its size and its place in separate events, in either order, so until the
    // timer ends a move is part of the restore and the restored place is kept.
    QTimer *restoreSettling;
    std::unique_ptr<platform::SingleInstance> instance;
    bool unloaded = false;
    QHash<const frmKD *, QMetaObject::Connection> listFollowers;
};
