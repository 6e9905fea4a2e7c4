// Random walks over what a user does while pictures are read on workers (steps, slide shows
// started and stopped and ticking as time passes, other windows, the full-screen view with its
// slide-show toggle, its zoom in, out and back, and its automatic scroll with the user acting
// between its steps, minimising, dropped bitmaps, closing and opening windows), with the reads
// of large pictures held and let go at random points, their files now and then touched by a
// sync tool while held (the read runs again), a step's wait passing the program's limit before
// its picture is in, and a read-ahead budget too small for the large ones, all drawn from the
// walk's seed. After every action: the status bar names the active window,
// a window with no picture on its way shows a whole picture, and nothing the user did waited for a held read. Whenever
// every read has ended, the windows and the view show exactly what a program that read each picture to its end the
// moment it was asked for would show, given the same actions (a picture asked for and left for another before it came
// counts as never asked for): the same pictures, told apart by their pixels (the view's zoomed drawing as what it
// paints), where the centring rules put them at the size they hold, the
// same captions, the same messages in the same order, and the same PicWidth and PicHeight.
//
// The walks are seeded: ZORVAN_MODEL_WALKS sets how many run (seeds 1, 2, ...), and
// ZORVAN_MODEL_SEED runs one seed alone. A failing walk prints its seed and its actions.

#include "Centring.h"
#include "HeldReads.h"
#include "JpegBytes.h"
#include "MessageRecorder.h"
#include "PixelWmf.h"
#include "WindowFixture.h"

#include "common/Failure.h"
#include "common/KdMod.h"
#include "decode/decode.h"
#include "fullscreen/frmFull.h"
#include "intake/DropPics.h"
#include "picture/frmKD.h"
#include "platform/paths.h"
#include "readahead/PictureCache.h"
#include "shell/frmMain.h"
#include "view/PictureBox.h"

#include <QDateTime>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>

using fixture::MainWindow;

namespace {

size_t pixelHash(const QImage &image)
{
    return qHashBits(image.constBits(), size_t(image.sizeInBytes()), size_t(image.width()) << 16 ^ image.height());
}

// The folder every walk steps through: small pictures each of its own size, large ones that
// come top first, whole only, or as a long drawing, a large photo whose read fails late (held
// like the others), and a damaged one.
struct Folder {
    QTemporaryDir dir;
    QStringList names;                  // as the file list shows them
    std::map<size_t, QString> byPixels; // each raster file by a hash of its decoded pixels
    std::map<QString, QSizeF> sizes;    // each file's natural size in picture pixels
    QString drawing;
    // What loading each damaged file says: a late one cut in its second scan, one that is no
    // picture at all.
    const std::map<QString, QString> failures{
        {path("y.jpg"), QStringLiteral("无法读取图片: 图片已损坏 Opic")},
        {path("z.jpg"), QStringLiteral("无法读取图片: 不能识别的图片内容 Opic")},
    };

    QString path(const QString &name) const { return paths::join(dir.path(), name); }

    bool make()
    {
        auto photo = [](QSize size) {
            QImage image(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    image.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
            return image;
        };
        // A large progressive photo whose second scan is broken: its read fails late, held as the
        // other large pictures are.
        QByteArray failsLate = jpegOf(photo(QSize(1800, 1200)), true);
        const qsizetype firstScan = failsLate.indexOf(QByteArray("\xff\xda", 2));
        const qsizetype secondScan = failsLate.indexOf(QByteArray("\xff\xda", 2), firstScan + 2);
        if (firstScan < 0 || secondScan < 0)
            return false;
        failsLate[secondScan + 4] = '\0';
        const std::vector<std::pair<QString, QByteArray>> files = {
            {"a0.jpg", jpegOf(photo(QSize(160, 120)))},
            {"a1.jpg", jpegOf(photo(QSize(161, 121)))},
            {"a2.jpg", jpegOf(photo(QSize(162, 122)))},
            {"c1.jpg", jpegOf(photo(QSize(1000, 3200)), false, false, 90)}, // top first
            {"d1.jpg", jpegOf(photo(QSize(1800, 1200)), true)},             // whole only
            {"e.wmf", PixelWmf(QSize(400, 300)).strewn(80000).file()},      // a long drawing
            {"y.jpg", failsLate},
            {"z.jpg", QByteArray(3000, '\x5a')}, // damaged
        };
        for (const auto &[name, bytes] : files) {
            if (!fixture::writeFile(path(name), bytes))
                return false;
            names << name;
        }
        QImage bitmap(90, 70, QImage::Format_RGB32);
        bitmap.fill(Qt::darkGreen);
        if (!bitmap.save(path("b.bmp"), "BMP"))
            return false;
        names.insert(3, "b.bmp");
        drawing = path("e.wmf");
        // Each picture as the program's own decoder gives it, told apart by its pixels.
        for (const QString &name : std::as_const(names)) {
            try {
                const Picture picture = decode::decodeFile(path(name));
                sizes[path(name)] = QSizeF(picture.size());
                if (!picture.isVector())
                    byPixels[pixelHash(picture.image())] = path(name);
            } catch (const Failure &) {
                if (!failures.count(path(name)))
                    return false;
            }
        }
        return sizes.size() == size_t(names.size()) - failures.size() && byPixels.size() == sizes.size() - 1;
    }
};

// Holds every read of a large picture at its first block of rows past what a view shows (or
// where it says it comes whole only), until the walk lets it go. A held read watches the window
// thread's heartbeat: when the window thread has run no event for stallMs while a read is held,
// it is waiting for one, and the held read counts a stall and goes on (the walk notices the
// stall within that time instead of holding the window thread until a long timeout).
class Gate {
public:
    static constexpr qint64 stallMs = 3000;

    Gate()
    {
        beat();
        heartbeat.setInterval(10);
        QObject::connect(&heartbeat, &QTimer::timeout, [this] { beat(); });
        heartbeat.start();
        PictureCache::setRowsHook([this](const QString &path, int rows) {
            // Once a decode: where it says it comes whole only, or where its rows pass 1200.
            thread_local QHash<QString, int> before;
            const int was = before.value(path, 0);
            before[path] = rows;
            if (rows != 0 && (rows < 1200 || was >= 1200))
                return;
            auto held = std::make_shared<QSemaphore>();
            {
                QMutexLocker lock(&mutex);
                if (closed)
                    return;
                waiting.push_back({path, held});
            }
            while (!held->tryAcquire(1, 20)) {
                if (now() - lastBeat.load() > stallMs) {
                    stalls.fetch_add(1);
                    return;
                }
            }
        });
    }
    ~Gate()
    {
        {
            QMutexLocker lock(&mutex);
            closed = true;
        }
        releaseAll();
        PictureCache::instance().waitForReads();
        PictureCache::setRowsHook({});
    }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    int held()
    {
        QMutexLocker lock(&mutex);
        return int(waiting.size());
    }
    // Lets the one at index (in the order of their paths) go.
    void release(int index)
    {
        QMutexLocker lock(&mutex);
        if (waiting.empty())
            return;
        std::stable_sort(waiting.begin(), waiting.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const auto it = waiting.begin() + (index % int(waiting.size()));
        it->second->release();
        waiting.erase(it);
    }
    void releaseAll()
    {
        QMutexLocker lock(&mutex);
        for (auto &w : waiting)
            w.second->release();
        waiting.clear();
    }

    // The files whose reads are held now.
    QStringList heldPaths()
    {
        QMutexLocker lock(&mutex);
        QStringList paths;
        for (const auto &w : waiting)
            paths << w.first;
        return paths;
    }

    // The window thread is alive: the walk says so between its actions, the timer whenever the
    // window thread runs its events.
    void beat() { lastBeat.store(now()); }

    std::atomic<int> stalls{0};

private:
    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    QTimer heartbeat;
    std::atomic<qint64> lastBeat{0};
    QMutex mutex;
    std::vector<std::pair<QString, std::shared_ptr<QSemaphore>>> waiting;
    bool closed = false;
};

// The program as it would stand had every picture been read to its end when asked for.
class OneAtATime {
public:
    struct Window {
        int number = 0;
        QStringList list;
        QString dir, caption, p1;
        int pos = 0, last = 0;
        bool centred = true; // P1 placed by the centring rules at its last change
        // A load left for another later, which P1 holds until then (see ghosts).
        int ghost = 0;
    };

    OneAtATime(const Folder &f) : folder(f) {}

    std::vector<Window> windows;
    int active = 0; // its number
    bool full = false;
    QString view;
    // The zoom: its factor (kept from one view to the next), the view box's size in picture
    // pixels once a zoom has taken its auto-size away, and the picture a zoom draws over what
    // the view holds until something newer is put there.
    float zoom = 1.0f;
    std::optional<QSizeF> viewExtent;
    std::optional<QString> viewDrawing;
    // The view's box was placed between two steps of a scroll, which moved it on from there by
    // as many steps as came after: where it stands is not told by the rules until it is placed
    // again.
    bool viewPlacedWhileScrolling = false;
    // The box a scroll found, in the direction it was asked for: whether the view says why it
    // does not scroll depends on the view's size. Any key in the view takes the hint away.
    struct Hint {
        bool vertical;
        QSizeF box;
    };
    std::optional<Hint> hint;
    int windowCount = 0;
    QStringList messages;
    QSizeF picSize; // KdMod::PicWidth, PicHeight
    // The OPics left for another before their picture came, and (findingAbandoned) those this
    // replay has seen left: loads are told by their order, which the ghosts below can change, so
    // the two are brought to agree by replaying again.
    std::set<int> abandoned;
    std::set<int> left;
    // Ghosts: a load left for another before it came counts as never asked for, but until it
    // is left, its box holds a picture (a step then takes no new list), as the box of a program
    // that read it at once would.
    int viewGhost = 0;
    // Each window's last OPic, which could be on its way.
    std::map<int, int> lastLoad;
    bool findingAbandoned = false;
    int opics = 0;

    Window *window(int number)
    {
        for (Window &w : windows)
            if (w.number == number)
                return &w;
        return nullptr;
    }

    // The start with one picture: window 图1 made by the options, the picture opened in it.
    void start(const QString &file)
    {
        windowCount = 0;
        newWindow(file);
    }

    void newWindow(const QString &file)
    {
        Window w;
        w.number = ++windowCount;
        w.caption = QStringLiteral("图%1").arg(w.number);
        windows.push_back(w);
        active = w.number;
        setList(windows.back(), file, false);
    }

    void setList(Window &w, const QString &file, bool wasLoading)
    {
        opic(w, file, wasLoading);
        w.list = folder.names;
        for (int i = 0; i < w.list.size(); ++i)
            if (w.list.at(i) == paths::fileNameOf(file))
                w.pos = i;
        w.last = int(w.list.size()) - 1;
    }

    void setPos(Window &w, int index, bool wasLoading)
    {
        if (w.p1.isEmpty() && !w.ghost) {
            w.list = folder.names;
            w.dir = folder.dir.path() + paths::separator();
            w.last = int(w.list.size()) - 1;
        }
        int a = index < 0 ? w.last : (index > w.last ? 0 : index);
        w.pos = a;
        if (a >= 0 && a < w.list.size())
            opic(w, w.dir + w.list.at(a), wasLoading);
    }

    void opic(Window &w, const QString &path, bool wasLoading)
    {
        w.dir = paths::folderOf(path);
        if (!QFileInfo(path).isFile())
            return;
        const int id = ++opics;
        if (wasLoading && lastLoad.count(w.number))
            leave(lastLoad[w.number]);
        lastLoad[w.number] = id;
        int &ghost = full ? viewGhost : w.ghost;
        if (abandoned.count(id)) {
            ghost = id;
            return;
        }
        const QString title = QStringLiteral("图%1 (%2)").arg(w.number).arg(paths::fileNameOf(path));
        if (const auto failed = folder.failures.find(path); failed != folder.failures.end()) {
            messages << failed->second;
            if (!full)
                w.caption = title + QStringLiteral(" 读取中请稍候...");
            return;
        }
        w.caption = title;
        (full ? view : w.p1) = path;
        ghost = 0;
        if (!full) {
            w.centred = true;
        } else {
            viewDrawing.reset();
            viewPlacedWhileScrolling = false;
        }
        // A box without auto-size holds it at its own extent.
        picSize = full && viewExtent ? *viewExtent : folder.sizes.at(path);
    }

    // The natural size of what a box holds.
    QSizeF sizeOf(const QString &content) const
    {
        if (content.isEmpty())
            return QSizeF(0, 0);
        if (content.startsWith(QStringLiteral("bitmap:")))
            return QSizeF(32 + content.mid(7).toInt(), 17);
        return folder.sizes.at(content);
    }

    // I and O in the view: the active window's picture drawn at the last picture's size times
    // the factor, the box that size and no longer sized by what it holds. U: the window's picture
    // copied in, at its natural size.
    void zoomStep(int key)
    {
        const Window *w = window(active);
        viewPlacedWhileScrolling = false;
        if (key == Qt::Key_U) {
            zoom = 1.0f;
            view = w ? w->p1 : QString();
            viewGhost = w ? w->ghost : 0;
            viewDrawing.reset();
            if (viewExtent) // a box a zoom has sized keeps no auto-size of its own
                viewExtent = sizeOf(view);
            return;
        }
        const bool in = key == Qt::Key_I;
        if (in ? zoom > 2.8f : zoom < 0.4f)
            return;
        zoom = in ? zoom + 0.2f : zoom - 0.2f;
        const QSizeF span = picSize * zoom;
        viewExtent = QSizeF(std::round(span.width()), std::round(span.height()));
        viewDrawing = w ? w->p1 : QString();
    }

    // The load id is left for another: it never came.
    void leave(int id)
    {
        if (findingAbandoned)
            left.insert(id);
        for (Window &w : windows)
            if (w.ghost == id)
                w.ghost = 0;
        if (viewGhost == id)
            viewGhost = 0;
    }

    void close(int number, bool wasLoading)
    {
        if (wasLoading && lastLoad.count(number))
            leave(lastLoad[number]);
        windows.erase(
            std::remove_if(windows.begin(), windows.end(), [&](const Window &w) { return w.number == number; }),
            windows.end());
        if (windows.empty())
            windowCount = 0;
    }

private:
    const Folder &folder;
};

// One action of the walk, as the one-at-a-time program replays it.
struct Action {
    enum Kind { Key, Tick, Activate, Full, Leave, Toggle, Drop, Close, New, Minimise, Release, Quit, Zoom, Scroll };
    Kind kind;
    int window = 0; // its number
    int arg = 0;    // a key, an index, a bitmap's number
    bool hadPicture = false;
    std::map<int, bool> loading; // each window, before the action
    bool between = false;        // done between two steps of a scroll
    QString describe() const
    {
        static const char *names[] = {"key",   "tick", "activate", "F4",      "Esc",  "A",    "drop",
                                      "close", "new",  "minimise", "release", "quit", "zoom", "scroll"};
        QString l;
        for (const auto &[n, on] : loading)
            l += on ? QString::number(n) : QString();
        return QStringLiteral("%1%2 w%3 %4 [%5]")
            .arg(between ? QStringLiteral("(scrolling) ") : QString(), QLatin1String(names[kind]))
            .arg(window)
            .arg(arg)
            .arg(l);
    }
};

void replay(OneAtATime &m, const QString &first, const std::vector<Action> &actions)
{
    m.start(first);
    for (const Action &a : actions) {
        OneAtATime::Window *w = m.window(a.window);
        const bool wasLoading = a.loading.count(a.window) && a.loading.at(a.window);
        switch (a.kind) {
        case Action::Key:
            if (!w || a.arg == Qt::Key_Space) // Space only starts or stops the slide show
                break;
            if (a.arg == Qt::Key_Left)
                m.setPos(*w, 0, wasLoading);
            else if (a.arg == Qt::Key_Right)
                m.setPos(*w, -1, wasLoading);
            else if (a.arg == Qt::Key_Up)
                m.setPos(*w, w->pos - 1, wasLoading);
            else
                m.setPos(*w, w->pos + 1, wasLoading);
            break;
        case Action::Tick:
            if (w)
                m.setPos(*w, w->pos + 1, wasLoading);
            break;
        case Action::Activate: m.active = a.window; break;
        case Action::Full:
            m.full = true;
            m.view = w ? w->p1 : QString();
            m.viewGhost = w ? w->ghost : 0;
            m.viewExtent.reset();
            m.viewDrawing.reset();
            m.viewPlacedWhileScrolling = false;
            break;
        case Action::Zoom: m.zoomStep(a.arg); break;
        case Action::Leave:
            m.full = false;
            if (w) {
                w->p1 = m.view;
                w->ghost = m.viewGhost;
                w->centred = true;
            }
            break;
        case Action::Toggle:
            if (!w)
                break;
            if (!a.hadPicture)
                m.setPos(*w, 0, wasLoading);
            // Handed back where the window's picture stood, not centred.
            w->centred = w->p1 == m.view && w->centred;
            w->p1 = m.view;
            w->ghost = m.viewGhost;
            break;
        case Action::Drop:
            if (!w) {
                m.newWindow(QStringLiteral("?"));
                w = &m.windows.back();
            } else {
                m.setList(*w, QStringLiteral("?"), wasLoading);
            }
            w->p1 = QStringLiteral("bitmap:%1").arg(a.arg);
            w->ghost = 0;
            w->centred = true;
            break;
        case Action::Close: m.close(a.window, wasLoading); break;
        case Action::New: m.newWindow(QStringLiteral("?")); break;
        case Action::Minimise:
        case Action::Release: break;
        case Action::Scroll: // moves the box and brings it back: what happens meanwhile is logged
            m.hint = OneAtATime::Hint{a.arg == Qt::Key_D,
                                      m.viewExtent ? *m.viewExtent : m.sizeOf(m.viewDrawing ? *m.viewDrawing : m.view)};
            break;
        case Action::Quit: break;
        }
        if (a.kind == Action::Full || a.kind == Action::Zoom || a.kind == Action::Toggle || a.kind == Action::Leave)
            m.hint.reset();
        if (a.between && a.kind != Action::Release && m.full)
            m.viewPlacedWhileScrolling = true;
    }
}

// Which picture window is active, as the user's actions make it (as a Windows frame has it): a
// new window is; a window the user activates is, restored if it was minimised; an active window
// minimised or closed hands over to the most recently active one that is not minimised (a
// minimised one stays active when there is none; a closed one leaves the most recently active
// one left). Windows are numbered from 1 up, from 1 again once none is left.
class Activation {
public:
    int active() const { return history.empty() ? 0 : history.back(); }
    int opened()
    {
        history.push_back(++count);
        return count;
    }
    void activated(int number)
    {
        forget(number);
        history.push_back(number);
    }
    void minimised(int number)
    {
        iconic.insert(number);
        if (number == active())
            handOver();
    }
    void closed(int number)
    {
        const bool wasActive = number == active();
        forget(number);
        if (history.empty())
            count = 0;
        else if (wasActive)
            handOver();
    }

private:
    // The most recently active window that is not minimised becomes the active one, if any.
    void handOver()
    {
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            if (!iconic.count(*it)) {
                activated(*it);
                return;
            }
    }
    void forget(int number)
    {
        history.erase(std::remove(history.begin(), history.end(), number), history.end());
        iconic.erase(number);
    }

    std::vector<int> history; // the most recently active last
    std::set<int> iconic;     // minimised
    int count = 0;
};

class Walk {
public:
    Walk(const Folder &f, quint32 walkSeed) : folder(f), random(walkSeed), seed(walkSeed) {}

    // Runs count actions; false (with why) at the first broken rule.
    bool run(int count, QString *why)
    {
        MessageRecorder messages;
        MainWindow w;
        if (!w.start(folder.path("a0.jpg"), fixture::optionsShowing(folder.dir.path())))
            return fail(why, "the program did not start");
        main = w.main.get();
        if (main->devicePixelRatioF() != 1.0)
            return fail(why, "the walks' sizes are of one device pixel a pixel");
        activation.opened();
        PictureCache::instance().clear();
        // In a third of the walks a step's wait may pass the program's limit before its picture
        // is in, drawn from the seed as the actions are, not from the clock: the walk replays.
        QRandomGenerator waits(seed * 2654435761u);
        PictureCache::setWaitLimitHook([this, &waits] { return seed % 3 == 0 && waits.bounded(2) == 0; });
        auto unlimited = qScopeGuard([] { PictureCache::setWaitLimitHook({}); });
        // In a fourth of the walks the read-ahead's budget holds no large picture: its reads of
        // them are refused, and run again for a window that joined one.
        const qint64 budget = PictureCache::instance().budget();
        if (seed % 4 == 1)
            PictureCache::instance().setBudget(qint64(1) << 20);
        auto budgeted = qScopeGuard([budget] { PictureCache::instance().setBudget(budget); });
        observeActive();
        const int scrollPace = frmFull::scrollStepMs;
        frmFull::scrollStepMs = 0;
        auto paced = qScopeGuard([scrollPace] { frmFull::scrollStepMs = scrollPace; });
        {
            Gate gate;
            for (int i = 0; i < count; ++i) {
                if (!act(gate))
                    return fail(why, "an action waited for a held read: " + log.back().describe());
                if (!liveRules(why))
                    return false;
                if (random.bounded(10) == 0 && !settled(gate, messages, why))
                    return false;
            }
            // A fifth of the walks end with Ctrl+Q, whatever is still held.
            if (seed % 5 == 0 ? !quit(gate, messages, w, why) : !settled(gate, messages, why))
                return false;
        }
        PictureCache::instance().clear();
        return true;
    }

    // Quitting waits for no read: the window goes at once with KD.CFG written, and the reads
    // let go afterwards end without a message.
    bool quit(Gate &gate, const MessageRecorder &messages, MainWindow &w, QString *why)
    {
        const QString configPath = w.configPath();
        const int before = gate.stalls.load();
        const qsizetype messagesBefore = messages.count();
        QFile::remove(configPath);
        log.push_back(Action{Action::Quit, numberOf(main->activePictureWindow()), 0, false, {}});
        main->mnuFileExit->trigger();
        QCoreApplication::processEvents();
        if (gate.stalls.load() != before)
            return fail(why, "quitting waited for a held read");
        if (main->isVisible() || !QFile::exists(configPath))
            return fail(why, "the program did not quit");
        // As the program goes on once its event loop has ended: every read told to stop, the
        // main window gone with its picture windows.
        PictureCache::instance().stopAll();
        w.main.reset();
        main = nullptr;
        bool ended = false;
        for (int round = 0; round < 200 && !ended; ++round) {
            gate.releaseAll();
            QCoreApplication::processEvents();
            ended = PictureCache::instance().waitForReads(50);
        }
        QCoreApplication::processEvents();
        if (!ended)
            return fail(why, "a read went on after the quit");
        if (messages.count() != messagesBefore)
            return fail(why, "a message after the quit: " + messages.last().text);
        return true;
    }

    QString history() const
    {
        QStringList lines;
        for (const Action &a : log)
            lines << a.describe();
        return lines.join(QStringLiteral(", "));
    }

private:
    bool fail(QString *why, const QString &text)
    {
        *why = text;
        return false;
    }

    frmKD *windowNumbered(int number) const
    {
        for (frmKD *kd : main->pictureWindows())
            if (kd->tag() == QString::number(number))
                return kd;
        return nullptr;
    }
    int numberOf(const frmKD *kd) const { return kd ? kd->tag().toInt() : 0; }

    // The active window as the model has it: each change is logged for the replay.
    void observeActive()
    {
        const int now = activation.active();
        if (now != active) {
            active = now;
            Action a{Action::Activate, now, 0, false, {}};
            log.push_back(a);
        }
    }

    // Performs one random action; false when it waited for a held read.
    bool act(Gate &gate)
    {
        const QList<frmKD *> windows = main->pictureWindows();
        frmKD *current = main->activePictureWindow();
        QPointer<frmFull> view = main->fullView();
        Action a{Action::Release, 0, 0, false, {}};
        for (frmKD *kd : windows)
            a.loading[numberOf(kd)] = kd->isLoading();
        auto any = [&]() -> frmKD * {
            return windows.isEmpty() ? nullptr : windows.at(int(random.bounded(quint32(windows.size()))));
        };
        gate.beat();
        const int before = gate.stalls.load();
        const int roll = int(random.bounded(100));
        if (roll < 8) {
            timePasses(a.loading);
            a.kind = Action::Release;
        } else if ((roll < 20 && gate.held() > 0) || gate.held() >= 5) {
            if (random.bounded(3) == 0 && touches < 2) {
                // A sync tool touches a file while it is read: the read runs again.
                const QStringList held = gate.heldPaths();
                QFile file(held.at(int(random.bounded(quint32(held.size())))));
                if (file.open(QIODevice::ReadWrite))
                    file.setFileTime(QDateTime::currentDateTime().addSecs(60 + ++touches),
                                     QFileDevice::FileModificationTime);
            } else if (random.bounded(4) == 0)
                gate.releaseAll();
            else
                gate.release(int(random.bounded(8)));
            a.kind = Action::Release;
        } else if (view) {
            if (roll < 55 && !windows.isEmpty()) {
                frmKD *kd = any();
                a = Action{Action::Tick, numberOf(kd), 0, false, a.loading};
                tick(kd);
            } else if (roll < 66) {
                const int key = zoomKey(random.generate());
                a = Action{Action::Zoom, numberOf(current), key, false, a.loading};
                QTest::keyRelease(view, Qt::Key(key));
            } else if (roll < 74) {
                scroll(view, gate, a.loading);
                a.kind = Action::Release; // the scroll and what came between its steps are logged
            } else if (roll < 84) {
                a = Action{Action::Toggle, numberOf(current), 0, current && current->P1->hasPicture(), a.loading};
                QTest::keyRelease(view, Qt::Key_A);
            } else {
                a = Action{Action::Leave, numberOf(current), 0, false, a.loading};
                QTest::keyRelease(view, Qt::Key_Escape);
                (void)QTest::qWaitFor([&] { return !view; }, 2000);
            }
        } else if (!current) {
            if (roll < 60) {
                a = Action{Action::New, 0, 0, false, a.loading};
                main->mnuFileNew->trigger();
            } else {
                a = Action{Action::Drop, 0, ++bitmaps, false, a.loading};
                drop(bitmaps);
            }
        } else if (roll < 45) {
            static const int keys[] = {Qt::Key_Down, Qt::Key_Down,  Qt::Key_Down, Qt::Key_Up,
                                       Qt::Key_Left, Qt::Key_Right, Qt::Key_Space};
            const int key = keys[random.bounded(7)];
            a = Action{Action::Key, numberOf(current), key, false, a.loading};
            QTest::keyClick(current, Qt::Key(key));
        } else if (roll < 58) {
            frmKD *kd = any();
            a = Action{Action::Tick, numberOf(kd), 0, false, a.loading};
            tick(kd);
        } else if (roll < 66 && windows.size() > 1) {
            frmKD *kd = any();
            if (kd->subWindow()->isMinimized())
                kd->subWindow()->showNormal();
            main->pictureArea()->setActiveSubWindow(kd->subWindow());
            activation.activated(numberOf(kd));
            a.kind = Action::Release; // the activation is logged as the model sees it
        } else if (roll < 72) {
            a = Action{Action::Full, numberOf(current), 0, false, a.loading};
            main->mnuFileFullWindow->trigger();
            if (main->fullView())
                (void)QTest::qWaitForWindowExposed(main->fullView());
        } else if (roll < 78) {
            frmKD *kd = any();
            // Its minimise button: the press makes it the active window first.
            a = Action{Action::Minimise, numberOf(kd), 0, false, a.loading};
            main->pictureArea()->setActiveSubWindow(kd->subWindow());
            activation.activated(a.window);
            kd->subWindow()->showMinimized();
            activation.minimised(a.window);
        } else if (roll < 82) {
            a = Action{Action::Drop, numberOf(current), ++bitmaps, false, a.loading};
            drop(bitmaps);
        } else if (roll < 86 && windows.size() > 1) {
            a = Action{Action::Close, numberOf(current), 0, false, a.loading};
            main->mnuFileClose->trigger();
            activation.closed(a.window);
        } else if (roll < 90 && windows.size() < 4) {
            a = Action{Action::New, 0, 0, false, a.loading};
            main->mnuFileNew->trigger();
        } else {
            a.kind = Action::Release;
        }
        QCoreApplication::processEvents();
        // Slide shows run on, but their time passes only when the walk says so (timePasses).
        for (frmKD *kd : main->pictureWindows())
            if (kd->Timer1->interval() != walkInterval)
                kd->Timer1->setInterval(walkInterval);
        if (a.kind == Action::New || (a.kind == Action::Drop && a.window == 0))
            a.window = activation.opened();
        log.push_back(a);
        observeActive();
        return gate.stalls.load() == before;
    }

    // Zoom in, out, or back.
    static int zoomKey(quint32 draw)
    {
        static const int keys[] = {Qt::Key_I, Qt::Key_I, Qt::Key_O, Qt::Key_U};
        return keys[draw % 4];
    }

    // D or F in the view. Its round trip runs its steps in an event loop of its own, and the user
    // goes on between them: reads let go, slide shows ticking, a zoom, the toggle, Esc. Each
    // comes at a step drawn from the seed beforehand, or sooner while the scroll waits for a
    // picture, and is logged when (if) it comes; the scroll itself brings the box back where
    // the rules put it.
    void scroll(const QPointer<frmFull> &view, Gate &gate, const std::map<int, bool> &loading)
    {
        struct Between {
            int step;
            int kind;
            quint32 draw;
        };
        std::vector<Between> plan(random.bounded(4u));
        for (Between &b : plan)
            b = Between{int(random.bounded(1500u)), int(random.bounded(6u)), random.generate()};
        std::stable_sort(plan.begin(), plan.end(), [](const Between &x, const Between &y) { return x.step < y.step; });
        const int key = random.bounded(2) ? Qt::Key_D : Qt::Key_F;
        log.push_back(Action{Action::Scroll, numberOf(main->activePictureWindow()), key, false, loading});
        int step = 0;
        size_t next = 0;
        frmFull::setScrollStepHook([&](bool waiting) {
            // Before it measures the box, the scroll waits for the pictures asked for before it:
            // they come. While it waits for a picture asked for between its steps, the next thing
            // planned comes now; with nothing more planned, the picture comes.
            if (waiting && step == 0) {
                gate.releaseAll();
                return;
            }
            if (waiting && next < plan.size()) {
                const Between now = plan[next++];
                between(view, gate, now.kind, now.draw);
            }
            for (; next < plan.size() && plan[next].step <= step; ++next)
                between(view, gate, plan[next].kind, plan[next].draw);
            if (waiting && next == plan.size())
                gate.releaseAll();
            step += waiting ? 0 : 1;
        });
        auto unhook = qScopeGuard([] { frmFull::setScrollStepHook({}); });
        const size_t logged = log.size();
        QTest::keyRelease(view, Qt::Key(key));
        for (size_t i = logged; i < log.size(); ++i)
            log[i].between = true;
        if (view && !view->isVisible())
            (void)QTest::qWaitFor([&] { return !view; }, 2000);
    }

    // One thing the user does between two steps of a scroll.
    void between(const QPointer<frmFull> &view, Gate &gate, int kind, quint32 draw)
    {
        std::map<int, bool> loading;
        for (frmKD *kd : main->pictureWindows())
            loading[numberOf(kd)] = kd->isLoading();
        frmKD *current = main->activePictureWindow();
        const QList<frmKD *> windows = main->pictureWindows();
        const bool viewOpen = view && view->isVisible();
        switch (kind) {
        case 0: gate.release(int(draw % 8)); return;
        case 1: timePasses(loading); return;
        case 2:
            if (windows.isEmpty())
                return;
            log.push_back(Action{Action::Tick, numberOf(windows.at(int(draw % windows.size()))), 0, false, loading});
            tick(windows.at(int(draw % windows.size())));
            break;
        case 3:
            if (!viewOpen)
                return;
            log.push_back(Action{Action::Zoom, numberOf(current), zoomKey(draw), false, loading});
            QTest::keyRelease(view, Qt::Key(zoomKey(draw)));
            break;
        case 4:
            if (!viewOpen)
                return;
            log.push_back(Action{Action::Toggle, numberOf(current), 0, current && current->P1->hasPicture(), loading});
            QTest::keyRelease(view, Qt::Key_A);
            break;
        default:
            if (!viewOpen)
                return;
            log.push_back(Action{Action::Leave, numberOf(current), 0, false, loading});
            QTest::keyRelease(view, Qt::Key_Escape);
            break;
        }
        observeActive();
    }

    // The slide shows' time passes: each window whose slide show runs takes its tick, in the
    // windows' order, logged as it comes.
    void timePasses(const std::map<int, bool> &loadingBefore)
    {
        std::map<int, bool> loading = loadingBefore;
        for (frmKD *kd : main->pictureWindows()) {
            if (!kd->Timer1->isActive())
                continue;
            log.push_back(Action{Action::Tick, numberOf(kd), 0, false, loading});
            QTimerEvent due(kd->Timer1->timerId());
            QCoreApplication::sendEvent(kd->Timer1, &due);
            for (frmKD *other : main->pictureWindows())
                loading[numberOf(other)] = other->isLoading();
        }
    }

    void drop(int k)
    {
        QImage bitmap(32 + k, 17, QImage::Format_RGB32);
        bitmap.fill(Qt::yellow);
        QMimeData data;
        data.setImageData(bitmap);
        DropPics(*main, &data, false);
    }

    // The file whose picture box shows, told by its pixels (a torn top matches none).
    QString contentOf(const PictureBox *box) const { return contentOf(box->picture()); }
    QString contentOf(const Picture &p) const
    {
        if (p.isNull())
            return QString();
        if (p.isVector())
            return folder.drawing;
        if (p.size().height() == 17)
            return QStringLiteral("bitmap:%1").arg(p.size().width() - 32);
        const auto it = folder.byPixels.find(pixelHash(p.image()));
        return it == folder.byPixels.end() ? QStringLiteral("? (%1 x %2)").arg(p.size().width()).arg(p.size().height())
                                           : it->second;
    }

    // A box holding a picture is the natural size of what the model says it holds, whole pixels
    // rounded up (or, after a zoom, the extent it was given), placed in window by the centring
    // rules. (Its size only, when where it stands is not told by the rules.) The walks run at
    // one device pixel a pixel.
    static bool placedByTheRules(const QWidget *window, const PictureBox *box, QSizeF natural,
                                 std::optional<QSizeF> extent = {}, bool where = true)
    {
        if (!extent && natural.isEmpty())
            return true; // an empty box: nowhere in particular
        const QSize size = extent ? extent->toSize() : QSize(qCeil(natural.width()), qCeil(natural.height()));
        return box->size() == size && (!where || box->pos() == centredIn(window->size(), size).topLeft());
    }

    // Rules that hold after every action, reads held or not.
    bool liveRules(QString *why)
    {
        frmKD *current = main->activePictureWindow();
        if (numberOf(current) != activation.active())
            return fail(
                why,
                QStringLiteral("window %1 is active, expected %2").arg(numberOf(current)).arg(activation.active()));
        const QString panel = main->statusPanel(PictureHost::Panel::File)->text();
        if (current && !panel.isEmpty() && !panel.startsWith(QStringLiteral("图%1 ").arg(current->tag())))
            return fail(why, QStringLiteral("status bar \"%1\" while window %2 is active").arg(panel, current->tag()));
        for (frmKD *kd : main->pictureWindows()) {
            if (!kd->isLoading() && kd->P1->hasPicture() && !kd->P1->picture().isComplete() && !anyLoading())
                return fail(why, QStringLiteral("window %1 shows a torn picture (%2, %3) with no read on its way")
                                     .arg(kd->tag(), contentOf(kd->P1))
                                     .arg(kd->P1->turn()));
        }
        return true;
    }

    bool anyLoading() const
    {
        for (frmKD *kd : main->pictureWindows())
            if (kd->isLoading())
                return true;
        return false;
    }

    // Every read let go and ended: the program shows what the one-at-a-time program would.
    bool settled(Gate &gate, MessageRecorder &messages, QString *why)
    {
        for (int round = 0; round < 200; ++round) {
            gate.releaseAll();
            QCoreApplication::processEvents();
            if (gate.held() == 0 && PictureCache::instance().waitForReads(50)) {
                QCoreApplication::processEvents();
                if (gate.held() == 0 && !anyLoading())
                    break;
            }
        }
        if (anyLoading())
            return fail(why, "a picture never came");
        // What waited for the last of them (a message, a zoom) comes in the event loop's next turn.
        QCoreApplication::processEvents();
        observeActive();

        // The loads left for another, as a replay that takes them as never come finds them.
        std::set<int> abandoned;
        for (int round = 0;; ++round) {
            OneAtATime find(folder);
            find.findingAbandoned = true;
            find.abandoned = abandoned;
            replay(find, folder.path("a0.jpg"), log);
            if (find.left == abandoned)
                break;
            if (round == 20)
                return fail(why, "the model found no loads left for another that agree with its replay");
            abandoned = find.left;
        }
        OneAtATime m(folder);
        m.abandoned = abandoned;
        replay(m, folder.path("a0.jpg"), log);

        const QList<frmKD *> windows = main->pictureWindows();
        if (int(windows.size()) != int(m.windows.size()))
            return fail(why, QStringLiteral("%1 windows, expected %2").arg(windows.size()).arg(m.windows.size()));
        for (frmKD *kd : windows) {
            const OneAtATime::Window *e = m.window(numberOf(kd));
            if (!e)
                return fail(why, QStringLiteral("unexpected window %1").arg(kd->tag()));
            if (kd->caption() != e->caption)
                return fail(why, QStringLiteral("window %1's caption \"%2\", expected \"%3\"")
                                     .arg(kd->tag(), kd->caption(), e->caption));
            const QString shown = contentOf(kd->P1);
            if (shown != e->p1)
                return fail(why, QStringLiteral("window %1 shows %2, expected %3").arg(kd->tag(), shown, e->p1));
            if (e->centred && !placedByTheRules(kd, kd->P1, m.sizeOf(e->p1)))
                return fail(why, QStringLiteral("window %1's picture at %2, %3 (%4 x %5), not where the rules put it")
                                     .arg(kd->tag())
                                     .arg(kd->P1->x())
                                     .arg(kd->P1->y())
                                     .arg(kd->P1->width())
                                     .arg(kd->P1->height()));
        }
        if (bool(main->fullView()) != m.full)
            return fail(why, QStringLiteral("the view is %1").arg(m.full ? "closed" : "open"));
        if (frmFull *view = main->fullView()) {
            const QString shown = contentOf(view->I1->paints());
            const QString expected = m.viewDrawing ? *m.viewDrawing : m.view;
            if (shown != expected)
                return fail(why, QStringLiteral("the view shows %1, expected %2").arg(shown, expected));
            const bool hint = m.hint && (m.hint->vertical ? view->height() > m.hint->box.height()
                                                          : view->width() > m.hint->box.width());
            if (view->L1->isVisible() != hint)
                return fail(why,
                            QStringLiteral("the view %1 why it does not scroll").arg(hint ? "does not say" : "says"));
            if (!placedByTheRules(view, view->I1, m.sizeOf(m.view), m.viewExtent, !m.viewPlacedWhileScrolling))
                return fail(why, QStringLiteral("the view's picture at %1, %2, not where the rules put it")
                                     .arg(view->I1->x())
                                     .arg(view->I1->y()));
        }
        QStringList said;
        for (const RecordedMessage &message : messages.messages)
            said << message.text;
        if (said != m.messages)
            return fail(why, QStringLiteral("messages \"%1\", expected \"%2\"")
                                 .arg(said.join(QStringLiteral("\", \"")), m.messages.join(QStringLiteral("\", \""))));
        if (QSizeF(KdMod::PicWidth, KdMod::PicHeight) != m.picSize)
            return fail(why, QStringLiteral("PicWidth x PicHeight %1 x %2, expected %3 x %4")
                                 .arg(KdMod::PicWidth)
                                 .arg(KdMod::PicHeight)
                                 .arg(m.picSize.width())
                                 .arg(m.picSize.height()));
        return true;
    }

    const Folder &folder;
    QRandomGenerator random;
    const quint32 seed;
    frmMain *main = nullptr;
    std::vector<Action> log;
    Activation activation;
    int active = -1;
    int bitmaps = 0;
    int touches = 0;
    static constexpr int walkInterval = 24 * 3600 * 1000; // never by the clock
};

} // namespace

class TestModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(folder.make()); }

    void walks_data()
    {
        QTest::addColumn<quint32>("seed");
        const QByteArray one = qgetenv("ZORVAN_MODEL_SEED");
        if (!one.isEmpty()) {
            QTest::newRow(one.constData()) << quint32(one.toUInt());
            return;
        }
        // Walks that once failed, with what they found.
        QTest::newRow("seed 52: the view's copy of a window's torn top, not put back") << quint32(52);
        QTest::newRow("seed 166: a loading caption put back after the load it named") << quint32(166);
        QTest::newRow("seed 413: the view of an empty window missed its first picture") << quint32(413);
        QTest::newRow("seed 69: a bitmap dropped over a damaged file on its way hid its failure") << quint32(69);
        QTest::newRow("seed 180: a damaged file's failure came as a message after the quit") << quint32(180);
        QTest::newRow("seed 90: a quick failure's message before an older held read's") << quint32(90);
        bool ok = false;
        int walks = qEnvironmentVariableIntValue("ZORVAN_MODEL_WALKS", &ok);
        if (!ok)
            walks = 200;
        for (int seed = 1; seed <= walks; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << quint32(seed);
    }
    void walks()
    {
        QFETCH(quint32, seed);
        Walk walk(folder, seed);
        QString why;
        const bool ok = walk.run(40, &why);
        QVERIFY2(ok, qPrintable(why + QStringLiteral("\nactions: ") + walk.history()));
    }

private:
    Folder folder;
};

int runModelTests(int argc, char **argv)
{
    TestModel tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_model.moc"
