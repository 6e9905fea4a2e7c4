#pragma once
// A main window started the way the program starts, in a home folder of its own (KD.CFG, the
// single-instance lock, the working folder), with its browse panel on a given folder.

#include "common.h"

#include "common/Failure.h"
#include "decode/decode.h"
#include "picture/frmKD.h"
#include "readahead/PictureCache.h"
#include "settings/OptionsRecord.h"
#include "shell/frmMain.h"
#include "view/PictureBox.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace bench {

class Home {
public:
    Home()
    {
        QDir::setCurrent(dir.path()); // the browse panel starts in the working folder
    }
    QString config() const { return dir.filePath(QStringLiteral("KD.CFG")); }
    QString lock() const { return dir.filePath(QStringLiteral("zorvan.lock")); }

    // Saved options: a 12000 x 9000 twip main window with the browse panel on folder.
    void saveOptions(const QString &browseFolder) const
    {
        OptionsRecord rec;
        rec.placement = WindowPlacement{150, 150, 9000, 12000, false};
        rec.AlignLeft = false;
        rec.BrowseVisible = true;
        rec.BrowsePath = browseFolder;
        QFile file(config());
        if (file.open(QIODevice::WriteOnly))
            file.write(record::encode(rec));
        frmMain::setStartupPaths(config(), lock());
    }

    QTemporaryDir dir;
};

// Runs the event loop for ms milliseconds.
inline void settle(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    } while (std::chrono::steady_clock::now() < until);
}

// Waits until the widget is shown on its screen (or 5 s).
inline void waitShown(QWidget *w)
{
    for (int i = 0; i < 1000 && !(w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed()); ++i)
        settle(5);
    settle(50);
}

// Runs the event loop until the window's picture is whole: a large photo shown top first has
// its rest read and OPic's last steps done (or 60 s). False when it never was.
inline bool waitWhole(frmKD *kd)
{
    const auto t0 = Clock::now();
    while (!kd->P1->picture().isComplete() || kd->caption().endsWith(QStringLiteral("..."))) {
        if (msSince(t0) > 60000)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(200); // not a busy wait: the decoders need the processors
    }
    return true;
}

// Pixels spread over the whole of a picture (a 16 x 16 grid, its last row and column included)
// and its size: tells one photo from another, and a whole one from one whose lower rows never
// came. An animation's frames change as it plays: its size alone. Empty for no whole picture.
struct Fingerprint {
    QSize size;
    std::vector<QRgb> pixels;
    bool operator==(const Fingerprint &) const = default;
    bool isEmpty() const { return size.isEmpty(); }
};

inline Fingerprint fingerprint(const Picture &picture)
{
    Fingerprint f;
    if (picture.isNull() || !picture.isComplete())
        return f;
    f.size = picture.size();
    if (picture.isAnimated())
        return f;
    const QImage drawn = picture.isVector() ? picture.toImage() : QImage();
    const QImage &image = picture.isVector() ? drawn : picture.image(); // no copy of the shown pixels
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            f.pixels.push_back(image.pixel((image.width() - 1) * i / 15, (image.height() - 1) * j / 15));
    return f;
}

// The fingerprint of the file decoded on its own (empty when it does not decode): what a window
// showing it must show.
inline Fingerprint fingerprintOf(const QString &path)
{
    try {
        return fingerprint(decode::decodeFile(path));
    } catch (const Failure &) {
        return {};
    }
}

// A main window started on picture and shown, as the program starts with one argument; its
// picture window, or nothing (said on stdout) when it did not come up.
inline frmKD *startOn(std::unique_ptr<frmMain> &w, const QString &picture)
{
    PictureCache::instance().setShowWaitLimit(frmMain::ShowWaitMs); // as the program runs
    w = std::make_unique<frmMain>();
    if (!w->Load({picture})) {
        say("cannot start the main window on %s", qPrintable(picture));
        return nullptr;
    }
    w->show();
    waitShown(w.get());
    frmKD *kd = w->activePictureWindow();
    if (!kd)
        say("no picture window");
    else if (!waitWhole(kd))
        say("the picture never came whole");
    return kd;
}

// Counts the paint events of a picture box and notes when the first one after arm(before) that
// showed another picture than before ended, and which pixels it painted (their buffer: a step's
// first paint of its picture must show the picture that came). A step on a miss can paint the
// picture before once more while it returns without its top, which comes later. The watch runs
// the box's paint itself, so the time is taken when the paint is done.
class PaintWatch : public QObject {
public:
    int paints = 0;
    Clock::time_point firstPaintDone;
    const uchar *firstPainted = nullptr;

    void arm(const Picture &before)
    {
        armed = true;
        shownBefore = before.image().constBits();
        firstPainted = nullptr;
    }
    // Since arm(), a paint showed another picture than before, and the first such showed the
    // pixels picture holds.
    bool firstPaintShowed(const Picture &picture) const
    {
        return firstPainted && firstPainted == picture.image().constBits();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        struct Access : PictureBox {
            using PictureBox::paintEvent;
        };
        auto *box = static_cast<PictureBox *>(watched);
        (box->*(&Access::paintEvent))(static_cast<QPaintEvent *>(event));
        ++paints;
        const uchar *shown = box->picture().image().constBits();
        if (armed && shown && shown != shownBefore) {
            firstPaintDone = Clock::now();
            firstPainted = shown;
            armed = false;
        }
        return true;
    }

private:
    bool armed = false;
    const uchar *shownBefore = nullptr;
};

// Counts a widget's paints, leaving them to it, and notes the first and the last.
class PaintCount : public QObject {
public:
    int paints = 0;
    Clock::time_point first, last;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            last = Clock::now();
            if (paints++ == 0)
                first = last;
        }
        return false;
    }
    double perSecond() const
    {
        const double ms = std::chrono::duration<double, std::milli>(last - first).count();
        return paints > 1 ? (paints - 1) * 1000.0 / ms : 0;
    }
};

// The longest gap between the ticks of a 1 ms timer while action runs its course for ms.
class GapWatch {
public:
    GapWatch()
    {
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (last != Clock::time_point{}) {
                const double gap = std::chrono::duration<double, std::milli>(now - last).count();
                longest = std::max(longest, gap);
                gaps.push_back(gap);
            }
            last = now;
        });
    }
    // Runs the event loop for ms with step called every period ms, and look after every turn of
    // the loop; the longest gap seen. Every gap is kept in gaps.
    double run(int ms, int period, const std::function<void()> &step, const std::function<void()> &look = {})
    {
        longest = 0;
        last = {};
        beat.start();
        const auto t0 = Clock::now();
        auto next = t0;
        while (msSince(t0) < ms) {
            if (step && Clock::now() >= next) {
                step();
                next += std::chrono::milliseconds(period);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (look)
                look();
            QThread::usleep(200);
        }
        beat.stop();
        return longest;
    }

    // Runs the event loop, start called at its first turn, until done() (or capMs, then capped
    // is set); the longest gap seen.
    double until(const std::function<void()> &start, const std::function<bool()> &done, int capMs)
    {
        longest = 0;
        last = {};
        beat.start();
        // The timer ticks before start and after done, so a wait at either end counts.
        const auto spin = [](const std::function<bool()> &over) {
            while (!over()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                QThread::usleep(200);
            }
        };
        auto t0 = Clock::now();
        spin([&] { return msSince(t0) >= 20; });
        QTimer::singleShot(0, start);
        t0 = Clock::now();
        spin([&] { return done() || msSince(t0) >= capMs; });
        capped = !done();
        t0 = Clock::now();
        spin([&] { return msSince(t0) >= 20; });
        beat.stop();
        return longest;
    }

    std::vector<double> gaps;
    bool capped = false; // until() hit its cap

private:
    QTimer beat;
    Clock::time_point last{};
    double longest = 0;
};

} // namespace bench
