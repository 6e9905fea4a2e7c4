// anim: an 800 x 600 GIF of 50 frames at 25 frames a second, played in a real picture window
// (maximised) and in the full-screen view. The figure is the processor time the whole program
// takes per second of playing (its clock, CLOCK_PROCESS_CPUTIME_ID, every thread), against the
// decoding of the same frames alone (AnimationCursor::next, 25 of them). Also: the frames shown
// per second, and the processor time per second while the window is minimised.

#include "common.h"
#include "harness.h"
#include "modes.h"

#include "decode/Animation.h"
#include "decode/decode.h"
#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "view/AnimationPlayer.h"

#include <ctime>
#include <QDir>
#include <QEventLoop>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>

namespace bench {

namespace {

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

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop for ms (sleeping when nothing is due); processor ms per second and the
// box's paints per second (from its first paint to its last).
struct Spent {
    double cpuPerSecond = 0;
    double paintsPerSecond = 0;
};

Spent play(PictureBox *box, int ms)
{
    PaintCount paints;
    box->installEventFilter(&paints);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const double c0 = cpuMs();
    const auto t0 = Clock::now();
    loop.exec();
    const double seconds = msSince(t0) / 1000.0;
    box->removeEventFilter(&paints);
    return {(cpuMs() - c0) / seconds, paints.perSecond()};
}

// Processor ms that decoding frames takes, per second of playing at 25 frames a second.
double decodeAlonePerSecond(const QString &path)
{
    const Picture picture = decode::decodeFile(path);
    AnimationCursor cursor(picture.animation());
    constexpr int frames = 100;
    const double c0 = cpuMs();
    for (int i = 0; i < frames; ++i) {
        if (cursor.next() != AnimationCursor::Step::Frame) {
            cursor.rewind();
            cursor.next();
        }
    }
    return (cpuMs() - c0) / frames * 25.0;
}

} // namespace

int runAnim(const QString &data, int rounds)
{
    const QString path = QDir(data).filePath(QStringLiteral("anim/anim.gif"));
    say("== anim: an 800 x 600 GIF, 50 frames at 25 fps, playing; processor ms per second");
    const Picture probe = decode::decodeFile(path);
    if (!probe.isAnimated() || probe.size() != QSize(800, 600)) {
        say("the animation did not open");
        return 2;
    }
    Home home;
    home.saveOptions(QDir(data).filePath(QStringLiteral("anim")));
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, path);
    if (!kd)
        return 2;
    kd->subWindow()->showMaximized();
    settle(300);
    say("screen %dx%d, picture window %dx%d, visible part of the animation %dx%d", w->screen()->size().width(),
        w->screen()->size().height(), kd->width(), kd->height(), kd->P1->visibleRegion().boundingRect().width(),
        kd->P1->visibleRegion().boundingRect().height());

    std::vector<double> alone, window, windowFps, full, fullFps, minimised;
    for (int r = 0; r < rounds; ++r) {
        alone.push_back(decodeAlonePerSecond(path));
        const Spent inWindow = play(kd->P1, 3000);
        window.push_back(inWindow.cpuPerSecond);
        windowFps.push_back(inWindow.paintsPerSecond);

        w->mnuFileFullWindow->trigger();
        frmFull *view = w->fullView();
        waitShown(view);
        const Spent inView = play(view->I1, 3000);
        full.push_back(inView.cpuPerSecond);
        fullFps.push_back(inView.paintsPerSecond);
        view->close();
        settle(100);

        kd->subWindow()->showMinimized();
        settle(100);
        minimised.push_back(play(kd->P1, 2000).cpuPerSecond);
        kd->subWindow()->showMaximized();
        settle(100);
    }

    const double ref = median(alone);
    say("%-40s %6s %10s %10s %10s", "what", "n", "cpu ms/s", "frames/s", "ratio");
    say("%-40s %6zu %10.1f %10s %10s", "decoding 25 frames alone (reference)", alone.size(), ref, "25", "1");
    say("%-40s %6zu %10.1f %10.1f %10.2f", "playing in the picture window", window.size(), median(window),
        median(windowFps), median(window) / ref);
    say("%-40s %6zu %10.1f %10.1f %10.2f", "playing in the full-screen view", full.size(), median(full),
        median(fullFps), median(full) / ref);
    say("%-40s %6zu %10.2f %10s %10s", "window minimised", minimised.size(), median(minimised), "", "");
    // A tenth of one core at most while it plays; the ratio says how much of it is painting.
    const double worst = std::max(median(window), median(full));
    const bool met = worst <= 100.0 && median(minimised) <= 1.0;
    say("RESULT anim-play window=%.1fms/s full=%.1fms/s decode=%.1fms/s ratio=%.2f target<=100ms/s %s", median(window),
        median(full), ref, worst / ref, worst <= 100.0 ? "PASS" : "MISS");
    say("RESULT anim-minimised cpu=%.2fms/s target<=1 %s", median(minimised),
        median(minimised) <= 1.0 ? "PASS" : "MISS");
    w.reset();
    return met ? 0 : 1;
}

} // namespace bench
