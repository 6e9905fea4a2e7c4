#include "frmMain.h"

#include "about/frmAbout.h"
#include "accessibility.h"
#include "browse/PicBrowse.h"
#include "common/Failure.h"
#include "common/icon.h"
#include "common/KdMod.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/units.h"
#include "decode/BufferPool.h"
#include "readahead/PictureCache.h"
#include "fullscreen/frmFull.h"
#include "intake/CheckPicFile.h"
#include "intake/DropPics.h"
#include "KeyboardPaths.h"
#include "picture/frmKD.h"
#include "platform/fonts.h"
#include "platform/memory.h"
#include "platform/nativepath.h"
#include "platform/SingleInstance.h"
#include "platform/volumes.h"
#include "settings/Options.h"
#include "StatusPanel.h"
#include "texts.h"
#include "view/PictureBox.h"
#include "view/placement.h"
#include "view/TopFirst.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>

namespace {

QString &configPathOverride()
{
    static QString path;
    return path;
}

QString &lockPathOverride()
{
    static QString path;
    return path;
}

QAction *addItem(QMenu *menu, const QString &caption, const QKeySequence &shortcut = QKeySequence())
{
    QAction *action = menu->addAction(caption);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

} // namespace

frmMain::frmMain(QWidget *parent) : QMainWindow(parent)
{
    shell::installGripAccessible();
    setWindowTitle(shell::texts::mainCaption);
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(programIcon());

    central = new QWidget(this);
    centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    mdi = new QMdiArea(central);
    mdi->setBackground(palette().brush(QPalette::Dark));
    mdi->setAccessibleName(QStringLiteral("图片窗口区"));
    mdi->viewport()->setAcceptDrops(true);
    mdi->viewport()->installEventFilter(this);
    browse = new PicBrowse(this, central);
    centralLayout->addWidget(mdi, 1);
    centralLayout->addWidget(browse);
    browse->hide();
    setCentralWidget(central);
    // Inner area of the design, 8985 x 5925 twips.
    resize(units::twipsToPixels(8985), units::twipsToPixels(5925));

    buildMenus();
    buildStatusBar();
    restoreSettling = new QTimer(this);
    restoreSettling->setSingleShot(true);
    restoreSettling->setInterval(1000);
    new KeyboardPaths(this);

    connect(mdi, &QMdiArea::subWindowActivated, this, &frmMain::onSubWindowActivated);
}

frmMain::~frmMain()
{
    // Picture windows go first, while the main window they report to is whole.
    unloaded = true;
    if (full)
        delete full.data();
    for (QMdiSubWindow *sub : mdi->subWindowList())
        delete sub;
}

void frmMain::setStartupPaths(const QString &configPath, const QString &lockPath)
{
    configPathOverride() = configPath;
    lockPathOverride() = lockPath;
}

// ---------------------------------------------------------------- menus and status bar

void frmMain::buildMenus()
{
    using namespace shell::texts;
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
    connect(mnuWindows, &QMenu::aboutToShow, this, &frmMain::rebuildWindowList);

    mnuHelpAbout = bar->addAction(shell::texts::mnuHelpAbout);

    Bmenu = bar->addMenu(shell::texts::Bmenu);
    BMenuClose = addItem(Bmenu, shell::texts::BMenuClose);
    Bmenu->addSeparator();
    BMenuAlignLeft = addItem(Bmenu, shell::texts::BMenuAlignLeft);
    BMenuAlignLeft->setCheckable(true);
    BMenuAlignLeft->setChecked(true);
    BMenuAlignRight = addItem(Bmenu, shell::texts::BMenuAlignRight);
    BMenuAlignRight->setCheckable(true);

    // Every handler catches at its top: no failure crosses the event loop.
    auto guarded = [](auto &&step) { return [step] { ignoreFailure(step); }; };
    connect(mnuFileNew, &QAction::triggered, this, guarded([this] { BrowsePic(QStringLiteral("?"), true); }));
    connect(mnuFileClose, &QAction::triggered, this, guarded([this] { requireActive()->subWindow()->close(); }));
    connect(mnuFileBrowseAuto, &QAction::triggered, this, guarded([this] { mnuFileBrowseAuto_Click(); }));
    connect(mnuFileBrowseFrist, &QAction::triggered, this, guarded([this] { Locate(0); }));
    connect(mnuFileBrowsePrev, &QAction::triggered, this, guarded([this] { Locate(-1); }));
    connect(mnuFileBrowseNext, &QAction::triggered, this, guarded([this] { Locate(1); }));
    connect(mnuFileBrowseLast, &QAction::triggered, this, guarded([this] { Locate(-2); }));
    // A checkable action flips its own check before the handler runs; the handler does the flip.
    connect(mnuFileBrowseWindow, &QAction::triggered, this, guarded([this] {
                mnuFileBrowseWindow->setChecked(!mnuFileBrowseWindow->isChecked());
                mnuFileBrowseWindow_Click();
            }));
    connect(mnuFileFullWindow, &QAction::triggered, this, guarded([this] { enterFullScreen(); }));
    connect(mnuFileExit, &QAction::triggered, this, [this] { close(); });
    connect(mnuWindowsHorizontal, &QAction::triggered, this, guarded([this] { Arrange(1); }));
    connect(mnuWindowsVertical, &QAction::triggered, this, guarded([this] { Arrange(2); }));
    connect(mnuWindowsCascade, &QAction::triggered, this, guarded([this] { Arrange(0); }));
    connect(mnuWindowsArrangeIcons, &QAction::triggered, this, guarded([this] { Arrange(3); }));
    connect(mnuWindowsMinimized, &QAction::triggered, this, guarded([this] { minimizeAll(); }));
    connect(mnuWindowsCloseAll, &QAction::triggered, this, guarded([this] { closeAll(); }));
    connect(mnuHelpAbout, &QAction::triggered, this, guarded([this] { showAbout(); }));
    connect(BMenuClose, &QAction::triggered, this, guarded([this] { mnuFileBrowseWindow_Click(); }));
    connect(BMenuAlignLeft, &QAction::triggered, this, guarded([this] { BMenuAlignLeft_Click(); }));
    connect(BMenuAlignRight, &QAction::triggered, this, guarded([this] { BMenuAlignRight_Click(); }));
}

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
        if (i == 0)
            bar->addWidget(panels[i], 1);
        else
            bar->addPermanentWidget(panels[i]);
    }
}

void frmMain::setPictureMenusEnabled(bool on)
{
    // A disabled menu does not stop its actions' shortcuts: disable the actions too.
    mnuFileClose->setEnabled(on);
    mnuFileBrowse->menuAction()->setEnabled(on);
    for (QAction *action : mnuFileBrowse->actions())
        action->setEnabled(on);
    mnuFileFullWindow->setEnabled(on);
    mnuWindows->menuAction()->setEnabled(on);
    for (QAction *action : mnuWindows->actions())
        action->setEnabled(on);
}

void frmMain::rebuildWindowList()
{
    for (QAction *action : windowListActions) {
        mnuWindows->removeAction(action);
        delete action;
    }
    windowListActions.clear();
    const QList<QMdiSubWindow *> windows = mdi->subWindowList();
    if (windows.isEmpty())
        return;
    windowListActions << mnuWindows->addSeparator();
    int n = 0;
    for (QMdiSubWindow *sub : windows) {
        ++n;
        const QString prefix = n < 10 ? QStringLiteral("&%1 ").arg(n) : QStringLiteral("%1 ").arg(n);
        QAction *action = mnuWindows->addAction(prefix + sub->windowTitle());
        action->setCheckable(true);
        action->setChecked(sub == mdi->currentSubWindow());
        QPointer<QMdiSubWindow> target(sub);
        connect(action, &QAction::triggered, this, [this, target] {
            if (target) {
                if (target->isMinimized())
                    target->showNormal();
                mdi->setActiveSubWindow(target);
            }
        });
        windowListActions << action;
    }
}

// ---------------------------------------------------------------- start-up and shut-down

void frmMain::prepare() { platform::startReadingFontConfiguration(); }

int frmMain::run(QApplication &app, const QStringList &arguments)
{
    QApplication::setApplicationName(QStringLiteral("Zorvan"));
    QApplication::setWindowIcon(programIcon());
    useChineseInterface(app);
    // The first picture starts decoding while the windows are built.
    if (!arguments.isEmpty() && hasPictureSuffix(arguments.first()) && platform::statPath(arguments.first()).isFile)
        PictureCache::instance().prefetch({arguments.first()});
    frmMain window;
    if (!window.Load(arguments))
        return 0;
    window.show();
    // A shown browse panel starts with the keyboard in its file list, where its keys work.
    if (window.browse->isVisible())
        window.browse->File1->setFocus();
    const int code = app.exec();
    PictureCache::instance().clear(); // reads under way stop at their next rows
    return code;
}

QStringList frmMain::commandLineArguments(int argc, char **argv)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString text = QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')).trimmed();
    return text.isEmpty() ? QStringList() : splitCommandLine(text);
#else
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << platform::fromNativePath(QByteArray(argv[i]));
    return arguments;
#endif
}

QStringList frmMain::splitCommandLine(const QString &trimmed)
{
    if (!trimmed.contains(QLatin1Char(' ')))
        return {trimmed};
    return trimmed.split(QLatin1Char(' '));
}

bool frmMain::Load(const QStringList &arguments)
{
    ignoreFailure(
        [&] { KdMod::ConfigPath = configPathOverride().isEmpty() ? defaultConfigPath() : configPathOverride(); });
    QApplication::setApplicationDisplayName(QString());
    instance = std::make_unique<platform::SingleInstance>(lockPathOverride());
    if (!instance->acquire()) {
        showMessage(shell::texts::alreadyRunning, MsgIcon::Warning, KdMod::AppTitle);
        unloaded = true; // nothing is saved by a copy that never ran
        return false;
    }
    ignoreFailure([&] { ApplyOptions(); });

    // No path, or only blank ones: an empty command line.
    if (std::all_of(arguments.begin(), arguments.end(), [](const QString &a) { return a.trimmed().isEmpty(); })) {
        mnuFileClose->trigger();
        return true;
    }
    ignoreFailure([&] {
        QMdiSubWindow *sub = requireActive()->subWindow();
        if (arguments.size() == 1)
            sub->showMaximized();
        else
            sub->showNormal();
    });
    // With one picture the window goes on screen now, not after the load handler: the screen
    // maps it while the picture is read, and a large photo's top shows as soon as it is decoded.
    // With several, it shows after them: shown before, the window manager's activation of the
    // main window, which comes later, would make the first picture window the active one again.
    if (arguments.size() == 1)
        show();
    for (int i = 0; i < arguments.size(); ++i) {
        bool accepted = true;
        try {
            accepted = CheckPicFile(arguments.at(i), true);
        } catch (const Failure &) {
            accepted = true; // the loading step reports what went wrong
        }
        if (accepted) {
            CurFile = arguments.at(i);
            BrowsePic(CurFile, i > 0);
        }
    }
    return true;
}

void frmMain::ApplyOptions()
{
    KdMod::ZoomFactor = 1.0f;
    const OptionsRecord rec = LoadOptions();
    ignoreFailure([&] {
        const WindowPlacement &p = rec.placement;
        move(units::twipsToPixels(p.Left), units::twipsToPixels(p.Top));
        resize(units::twipsToPixels(p.Width), units::twipsToPixels(p.Height));
        lineUpIconsAndKeepPlacement();
    });
    ignoreFailure([&] {
        setWindowState(rec.placement.Maximized ? Qt::WindowMaximized : Qt::WindowNoState);
        lineUpIconsAndKeepPlacement();
    });
    ignoreFailure([&] {
        BMenuAlignLeft->setChecked(rec.AlignLeft);
        BMenuAlignRight->setChecked(!rec.AlignLeft);
    });
    ignoreFailure([&] {
        mnuFileBrowseWindow->setChecked(!rec.BrowseVisible);
        mnuFileBrowseWindow_Click();
    });
    ignoreFailure([&] {
        if (rec.BrowsePath.isEmpty())
            throw Failure(QStringLiteral("没有保存的文件夹"));
        browse->setDrive(platform::volumeOf(rec.BrowsePath));
    });
    ignoreFailure([&] {
        try {
            browse->setFolder(rec.BrowsePath);
        } catch (const Failure &) {
            // No folder saved, or it cannot be opened (gone, a file, a name the settings file
            // could not hold): the lists show the working folder, where the file-system lists
            // start, whatever the drive step left them on; that is what is saved on quitting.
            browse->setFolder(QDir::currentPath());
            throw;
        }
    });
    ignoreFailure([&] { CurFile = browse->Dir1->path(); });
    ignoreFailure([&] {
        if (browse->File1->count() > 0)
            browse->File1->setCurrentRow(0);
    });
    ignoreFailure([&] { Bmenu->menuAction()->setVisible(false); });
    ignoreFailure([&] { newPictureWindow(1); });
    KdMod::WindowCount = 1;
}

void frmMain::lineUpIconsAndKeepPlacement()
{
    ignoreFailure([&] { Arrange(3); });
    keepPlacement();
}

void frmMain::keepPlacement()
{
    if (isMinimized())
        return;
    if (isMaximized() || isFullScreen()) {
        SavedPlacement.Maximized = true;
        return;
    }
    const double tpp = units::twipsPerPixel();
    SavedPlacement.Left = record::clampTwips(x() * tpp);
    SavedPlacement.Top = record::clampTwips(y() * tpp);
    SavedPlacement.Height = record::clampTwips(height() * tpp);
    SavedPlacement.Width = record::clampTwips(width() * tpp);
    SavedPlacement.Maximized = false;
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    lineUpIconsAndKeepPlacement();
}

void frmMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // A move alone leaves the saved placement as it is, unless it finishes a restore.
    if (restoreSettling->isActive())
        keepPlacement();
}

void frmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates large = Qt::WindowMaximized | Qt::WindowFullScreen;
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        if ((old & large) && !(windowState() & (large | Qt::WindowMinimized)))
            restoreSettling->start();
        lineUpIconsAndKeepPlacement();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The full-screen view comes back to the front when the main window is activated.
        if (KdMod::FullScreenOn && full) {
            full->show();
            full->raise();
            full->activateWindow();
        }
    }
}

void frmMain::closeEvent(QCloseEvent *event)
{
    Unload();
    event->accept();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void frmMain::Unload()
{
    if (unloaded)
        return;
    unloaded = true;
    OptionsRecord rec;
    rec.placement = SavedPlacement;
    rec.AlignLeft = BMenuAlignLeft->isChecked();
    rec.BrowseVisible = mnuFileBrowseWindow->isChecked();
    rec.BrowsePath = browse->Dir1->path();
    SaveOptions(rec);
    if (full)
        full->close();
    // The program is over for the user once its window goes: the read-ahead stops, and the next
    // start need not wait for this process to wind down.
    PictureCache::instance().prefetch({});
    instance.reset();
}

// ---------------------------------------------------------------- opening pictures

void frmMain::GetList(QStringList &FList, QString &FPath)
{
    const QStringList names = browse->File1->names();
    if (names.isEmpty())
        throw Failure(QStringLiteral("文件列表为空"));
    FList = names;
    FPath = browse->File1->path() + paths::separator();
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
    ignoreFailure([&] { GetList(FL, FP); });
    if (NewWindow || KdMod::WindowCount == 0) {
        ignoreFailure([&] { setPictureMenusEnabled(true); });
        frmKD *window = nullptr;
        ignoreFailure([&] { window = newPictureWindow(KdMod::WindowCount + 1); });
        KdMod::WindowCount = qint16(KdMod::WindowCount + 1);
        if (window)
            ignoreFailure([&] { window->SetList(PicFile, FL); });
    } else {
        ignoreFailure([&] { requireActive()->SetList(PicFile, FL); });
    }
    // The file list takes the keyboard, so the arrow keys step the picture at once.
    ignoreFailure([&] { browse->File1->setFocus(); });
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
    // memory all go back, and the program is as small as it started.
    PictureCache::instance().clear();
    BufferPool::instance().clear();
    platform::giveBackFreeMemory();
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
        throw Failure(QStringLiteral("没有打开的图片窗口"));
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
    Arrange(3);
}

// ---------------------------------------------------------------- stepping

void frmMain::Locate(int Loc)
{
    frmKD *window = requireActive();
    switch (Loc) {
    case -2: window->SetPos(-1); break;
    case -1: window->SetPos(window->Pos - 1); break;
    case 0: window->SetPos(0); break;
    case 1: window->SetPos(window->Pos + 1); break;
    default: break;
    }
}

void frmMain::mnuFileBrowseAuto_Click()
{
    frmKD *W = requireActive();
    const bool check = !W->AutoPlay;
    mnuFileBrowseAuto->setChecked(check);
    W->PlayPic(check);
    if (!W->P1->hasPicture())
        W->SetPos(0);
}

void frmMain::fileListClicked(const QString &path)
{
    CurFile = path;
    BrowsePic(CurFile, false);
    CurFile.clear();
}

void frmMain::fileListKeyUp(int key)
{
    ignoreFailure([&] {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: requireActive()->subWindow()->showMaximized(); break;
        case Qt::Key_Space: mnuFileBrowseAuto_Click(); break;
        case Qt::Key_Left: Locate(0); break;
        case Qt::Key_Up: Locate(-1); break;
        case Qt::Key_Right: Locate(-2); break;
        case Qt::Key_Down: Locate(1); break;
        default:
            if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
                const QString C = QString(QChar(char16_t(key)));
                if (ShowOnList(C, true) >= browse->File1->count())
                    return;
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

// ---------------------------------------------------------------- the browse panel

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

void frmMain::popupBrowseMenu(QPoint globalPos) { Bmenu->popup(globalPos); }

void frmMain::popupFileMenu(QPoint globalPos) { mnuFile->popup(globalPos); }

void frmMain::setBrowseFolder(const QString &path) { browse->setFolder(path); }

// ---------------------------------------------------------------- status bar

void frmMain::setStatusText(int panel, const QString &text)
{
    if (panel < 1 || panel > 4)
        return;
    panels[panel - 1]->setText(text);
    panels[panel - 1]->repaint();
    shell::announceNameChange(panels[panel - 1]);
}

void frmMain::setStatusPanelVisible(int panel, bool visible)
{
    if (panel >= 1 && panel <= 4)
        panels[panel - 1]->setVisible(visible);
}

void frmMain::setAutoPlayChecked(bool checked) { mnuFileBrowseAuto->setChecked(checked); }

bool frmMain::autoPlayChecked() const { return mnuFileBrowseAuto->isChecked(); }

int frmMain::loadedWindowCount() const
{
    int count = 1 + int(mdi->subWindowList().size());
    if (full)
        ++count;
    return count;
}

void frmMain::lastPictureWindowClosed()
{
    setPictureMenusEnabled(false);
    KdMod::WindowCount = 0;
}

// ---------------------------------------------------------------- arrangements

void frmMain::Arrange(int code)
{
    const QList<QMdiSubWindow *> windows = mdi->subWindowList();
    const QRect area = mdi->viewport()->rect();
    QList<QMdiSubWindow *> icons;
    QList<QMdiSubWindow *> open;
    for (QMdiSubWindow *sub : windows) {
        if (sub->isMinimized())
            icons << sub;
        else if (sub->isVisible())
            open << sub;
    }
    // Icons line up along the bottom, left to right, rows growing upwards.
    int iconRowHeight = 0;
    if (!icons.isEmpty()) {
        int x = 0;
        int rowBottom = area.bottom() + 1;
        int rowHeight = 0;
        for (QMdiSubWindow *sub : icons) {
            const QSize s = sub->size();
            if (x > 0 && x + s.width() > area.width()) {
                x = 0;
                rowBottom -= rowHeight;
                rowHeight = 0;
            }
            sub->move(x, rowBottom - s.height());
            x += s.width();
            rowHeight = qMax(rowHeight, s.height());
        }
        iconRowHeight = area.bottom() + 1 - (rowBottom - rowHeight);
    }
    if (code == 3 || open.isEmpty())
        return;
    if (code == 0) {
        for (QMdiSubWindow *sub : open)
            if (sub->isMaximized())
                sub->showNormal();
        mdi->cascadeSubWindows();
        return;
    }
    const QRect tileArea(area.left(), area.top(), area.width(), qMax(1, area.height() - iconRowHeight));
    const int n = int(open.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *sub = open.at(i);
        if (sub->isMaximized())
            sub->showNormal();
        QRect r;
        if (code == 1) { // one above the other, full width
            const int h = tileArea.height() / n;
            r = QRect(tileArea.left(), tileArea.top() + i * h, tileArea.width(),
                      i == n - 1 ? tileArea.height() - i * h : h);
        } else { // side by side, full height
            const int w = tileArea.width() / n;
            r = QRect(tileArea.left() + i * w, tileArea.top(), i == n - 1 ? tileArea.width() - i * w : w,
                      tileArea.height());
        }
        sub->setGeometry(r);
    }
}

void frmMain::minimizeAll()
{
    const int N = loadedWindowCount();
    for (int i = 0; i < N; ++i)
        ignoreFailure([&] { requireActive()->subWindow()->showMinimized(); });
}

void frmMain::closeAll()
{
    const int N = loadedWindowCount();
    for (int i = 0; i < N; ++i)
        ignoreFailure([&] { requireActive()->subWindow()->close(); });
}

// ---------------------------------------------------------------- drops and docking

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
    // A dropped bitmap sits centred like every other picture.
    setActivePicture(picture, true);
}

void frmMain::processPendingEvents() { QCoreApplication::processEvents(); }

// ---------------------------------------------------------------- full screen and about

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
        throw Failure(QStringLiteral("全屏窗口已关闭"));
    return std::make_unique<TopFirstLoad>(path, full->I1);
}

QSize frmMain::showInFullScreen(const Picture &whole)
{
    if (!full)
        throw Failure(QStringLiteral("全屏窗口已关闭"));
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

void frmMain::showAbout()
{
    frmAbout about(this);
    about.exec();
}
