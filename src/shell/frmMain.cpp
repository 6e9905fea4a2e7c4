#include "frmMain.h"

#include "accessibility.h"
#include "browse/PicBrowse.h"
#include "common/Failure.h"
#include "common/icon.h"
#include "common/KdMod.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/units.h"
#include "decode/colour.h"
#include "decode/LetGo.h"
#include "fullscreen/frmFull.h"
#include "intake/CheckPicFile.h"
#include "KeyboardPaths.h"
#include "picture/frmKD.h"
#include "platform/fonts.h"
#include "platform/listing.h"
#include "platform/nativepath.h"
#include "platform/process.h"
#include "platform/SingleInstance.h"
#include "platform/windowsystem.h"
#include "readahead/PictureCache.h"
#include "settings/Options.h"
#include "texts.h"

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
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

} // namespace

using placement::Arrangement;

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
    // A closed child hands over to the one active before it, as a Windows frame does.
    mdi->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    mdi->setAccessibleName(shell::texts::pictureArea);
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

void frmMain::prepare() { platform::startReadingFontConfiguration(); }

int frmMain::run(QApplication &app, const QStringList &arguments)
{
    QApplication::setApplicationName(QStringLiteral("Zorvan"));
    QApplication::setWindowIcon(programIcon());
    useChineseInterface(app);
    // Pictures are shown in the screen's colours, as its colour profile says.
    decode::useScreenColourProfile();
    browse::setListWaitLimit(ListWaitMs);
    int code = 0;
    {
        frmMain window;
        // Once the window shows, a step keeps the keys waiting a frame's time at most and a picture
        // not in by then comes later; the first pictures are waited for a moment longer.
        PictureCache::instance().setShowWaitLimit(FirstShowWaitMs);
        const bool started = window.Load(arguments);
        PictureCache::instance().setShowWaitLimit(ShowWaitMs);
        if (!started)
            return 0;
        window.show();
        // A shown browse panel starts with the keyboard in its file list, where its keys work.
        if (window.browse->isVisible())
            window.browse->File1->setFocus();
        code = app.exec();
        // Nothing more is shown: every read stops at its next rows, windows' reads too.
        PictureCache::instance().stopAll();
    }
    platform::sendToWindowSystemNow();
    // KD.CFG is written, the windows are gone and the lock is let go. A read that does not stop
    // within a moment (a decoder deep in one call, a file on a share that answers nothing), a
    // folder's listing still under way, or pictures still being freed, are not waited for: the
    // process ends without them.
    QDeadlineTimer moment(500);
    if (!PictureCache::instance().waitForReads(int(moment.remainingTime())) ||
        !platform::FolderReader::waitForReadings(int(moment.remainingTime())) ||
        !waitForLettingGo(int(moment.remainingTime())))
        platform::endProcessAtOnce(code);
    return code;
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
    // The first picture starts decoding while the windows are built.
    if (!arguments.isEmpty() && hasPictureSuffix(arguments.first()))
        PictureCache::instance().readFirst(arguments.first());
    ignoreFailure([&] { ApplyOptions(); });

    // No path, or only blank ones: an empty command line.
    if (std::all_of(arguments.begin(), arguments.end(), [](const QString &a) { return a.trimmed().isEmpty(); })) {
        // Closes the active picture window: 图1, which ApplyOptions has just made.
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
    // The drive change of the remembered folder's drive says when that drive cannot be read.
    ignoreFailure([&] {
        if (!rec.BrowsePath.isEmpty())
            browse->checkDriveOf(rec.BrowsePath);
    });
    ignoreFailure([&] {
        try {
            if (rec.BrowsePath.isEmpty())
                throw Failure(shell::texts::noSavedFolder);
            // A folder on a share that does not answer at once keeps nothing waiting: the lists
            // show the working folder meanwhile, and the saved one when (if ever) it answers.
            browse->Dir1->setPathOr(rec.BrowsePath, QDir::currentPath());
        } catch (const Failure &) {
            // No folder saved, or it cannot be opened (gone, a file, a name the settings file
            // could not hold): the lists show the working folder, where the file-system lists
            // start; that is what is saved on quitting.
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
    ignoreFailure([&] { Arrange(Arrangement::Icons); });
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
    // Nothing is waited for before the program is off the screen and a new start can run: a
    // read or a listing stuck on a share that answers nothing keeps neither waiting.
    instance.reset();
    if (full)
        full->close();
    hide();
    platform::sendToWindowSystemNow();
    // The program is over for the user once its window goes: the read-ahead stops, slide shows
    // stop and pictures still on their way are let go (no step and no message about them comes
    // after the quit), and the next start need not wait for this process to wind down.
    PictureCache::instance().dropAll();
    for (frmKD *kd : pictureWindows())
        kd->quitting();
}
