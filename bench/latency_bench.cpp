// latency: how long input would wait on the window thread while pictures are read on workers.
// A timer asks the event loop every millisecond; the longest gap between two of its ticks is
// the longest time a key or a click would have waited. Two scenes, each against the same time
// with nothing read (the reference, measured in the same run):
//   - a slide show in a minimised window over 6000 x 4000 progressive photos (one step every
//     1.5 s instead of five seconds, so that a run is short and each photo still comes), the
//     main window shown;
//   - Down tapped every 300 ms in a window stepping through drawings of 100,000 ellipses (1.4 MB
//     each, read whole before they show).
// The pictures that came whole are counted: a wait counts only where they came.

#include "common.h"
#include "data.h"
#include "harness.h"
#include "modes.h"

#include "picture/frmKD.h"
#include "platform/paths.h"
#include "readahead/PictureCache.h"
#include "view/PictureBox.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTimer>

#include <algorithm>

namespace bench {

namespace {

// The whole pictures a box showed, each counted once: a run that gave up on more of its steps
// would wait less, so what arrived is reported beside each wait.
struct Arrivals {
    const PictureBox *box = nullptr;
    Picture last;
    int count = 0;
    void look()
    {
        const Picture &now = box->picture();
        if (!now.isNull() && now.isComplete() && !now.sharesWith(last)) {
            last = now;
            ++count;
        }
    }
};

void tap(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

} // namespace

int runLatency(const QString &data, int rounds)
{
    say("== latency: the longest wait of input on the window thread, ms");
    const QStringList photos = progressivePhotos(data);
    const QString ellipses = ellipsesWmf(data);
    const std::initializer_list<const char *> figures = {"latency-minimised-slideshow",
                                                         "latency-down-through-drawings"};
    if (photos.isEmpty() || !QFile::exists(ellipses))
        return refuseAll(figures, "no benchmark pictures: run make first");
    // Drawings to step through: copies of the one drawing, each read afresh.
    Home home;
    const QString drawings = home.dir.filePath(QStringLiteral("drawings"));
    QDir().mkpath(drawings);
    for (int i = 0; i < 6; ++i)
        QFile::copy(ellipses, paths::join(drawings, QStringLiteral("d%1.wmf").arg(i)));

    GapWatch watch;
    std::vector<double> idle, slideShow, drawingSteps;        // each round's longest gap
    std::vector<double> idleGaps, slideShowGaps, drawingGaps; // every gap
    int slidesAsked = 0, slidesArrived = 0, drawingsAsked = 0, drawingsArrived = 0;
    for (int r = 0; r < rounds; ++r) {
        // A minimised window's slide show over the progressive photos.
        {
            home.saveOptions(QFileInfo(photos.first()).absolutePath());
            std::unique_ptr<frmMain> w;
            frmKD *kd = startOn(w, photos.first());
            if (!kd)
                return refuseAll(figures, "the window did not start on the first photo");
            w->mnuFileNew->trigger(); // the window the user works in
            kd->subWindow()->showMinimized();
            settle(300);
            watch.gaps.clear();
            idle.push_back(watch.run(2400, 0, nullptr));
            idleGaps.insert(idleGaps.end(), watch.gaps.begin(), watch.gaps.end());
            watch.gaps.clear();
            Arrivals arrived{kd->P1, kd->P1->picture()};
            // A tick each 1.5 s, so that each photo can come before the next tick: a run that let
            // its pictures go would wait less (see arrived).
            slideShow.push_back(watch.run(
                6000, 1500,
                [kd, &slidesAsked] {
                QMetaObject::invokeMethod(kd->Timer1, "timeout");
                ++slidesAsked;
                },
                [&arrived] { arrived.look(); }));
            slidesArrived += arrived.count;
            slideShowGaps.insert(slideShowGaps.end(), watch.gaps.begin(), watch.gaps.end());
            w.reset();
            PictureCache::instance().clear();
        }
        // Down tapped through the drawings.
        {
            home.saveOptions(drawings);
            std::unique_ptr<frmMain> w;
            frmKD *kd = startOn(w, paths::join(drawings, QStringLiteral("d0.wmf")));
            if (!kd)
                return refuseAll(figures, "the window did not start on the first drawing");
            settle(300);
            watch.gaps.clear();
            Arrivals arrived{kd->P1, kd->P1->picture()};
            // Down each 300 ms: a quick reader, whose drawings come between the steps.
            drawingSteps.push_back(watch.run(
                3000, 300,
                [kd, &drawingsAsked] {
                tap(kd, Qt::Key_Down);
                ++drawingsAsked;
                },
                [&arrived] { arrived.look(); }));
            drawingsArrived += arrived.count;
            drawingGaps.insert(drawingGaps.end(), watch.gaps.begin(), watch.gaps.end());
            w.reset();
            PictureCache::instance().clear();
        }
    }
    // The longest gap of each round (its median over the rounds, and the worst of all), and how
    // long the gaps are at the 99.9th percentile: on a machine shared with others a single
    // worst gap can be the machine's, as the reference shows.
    say("%-44s %6s %14s %10s %10s", "scene", "rounds", "longest, median", "worst", "p99.9 gap");
    auto row = [](const char *what, const std::vector<double> &longest, const std::vector<double> &gaps) {
        say("%-44s %6zu %14.2f %10.2f %10.2f", what, longest.size(), median(longest),
            *std::max_element(longest.begin(), longest.end()), percentile(gaps, 0.999));
    };
    row("nothing read (reference)", idle, idleGaps);
    row("slide show of progressive photos, minimised", slideShow, slideShowGaps);
    row("Down every 300 ms through long drawings", drawingSteps, drawingGaps);
    say("pictures shown whole: slide show %d of %d steps, drawings %d of %d steps", slidesArrived, slidesAsked,
        drawingsArrived, drawingsAsked);
    // A wait counts only where the pictures came: all but the last step's of a round at least.
    auto take = [&](const char *name, const std::vector<double> &longest, int arrived, int asked) {
        Figure figure(name);
        figure.refuseIf(arrived < asked - rounds, "pictures did not arrive: %d of %d", arrived, asked);
        return figure.result(median(longest) <= 16.0,
                             "longest=%.1fms (median of %zu rounds) reference=%.1fms arrived=%d/%d target<=16ms",
                             median(longest), longest.size(), median(idle), arrived, asked);
    };
    const int slides = take("latency-minimised-slideshow", slideShow, slidesArrived, slidesAsked);
    return std::max(slides, take("latency-down-through-drawings", drawingSteps, drawingsArrived, drawingsAsked));
}

} // namespace bench
