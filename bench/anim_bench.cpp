// anim: an 800 x 600 GIF of 50 frames at 25 frames a second, played in a real picture window
// (maximised) and in the full-screen view. The figure is the processor time the whole program
// takes per second of playing (its clock, CLOCK_PROCESS_CPUTIME_ID, every thread), against the
// decoding of the same frames alone (AnimationCursor::next, 25 of them). Also: the frames shown
// per second, and the processor time per second while the window is minimised.

#include "common.h"
#include "harness.h"
#include "modes.h"

#include "common/Failure.h"
#include "decode/Animation.h"
#include "decode/decode.h"
#include "fullscreen/frmFull.h"
#include "picture/frmKD.h"
#include "view/AnimationPlayer.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <QDir>
#include <QEventLoop>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>

namespace bench {

namespace {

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

// Processor ms that decoding frames takes, per second of playing at 25 frames a second; nothing
// when a frame did not decode.
std::optional<double> decodeAlonePerSecond(const Picture &picture)
{
    AnimationCursor cursor(picture.animation());
    constexpr int frames = 100;
    int decoded = 0;
    const double c0 = cpuMs();
    for (int i = 0; i < frames; ++i) {
        if (cursor.next() == AnimationCursor::Step::Frame) {
            ++decoded;
            continue;
        }
        cursor.rewind();
        decoded += cursor.next() == AnimationCursor::Step::Frame;
    }
    const double perSecond = (cpuMs() - c0) / frames * 25.0;
    return decoded == frames ? std::optional<double>(perSecond) : std::nullopt;
}

} // namespace

int runAnim(const QString &data, int rounds)
{
    const QString path = QDir(data).filePath(QStringLiteral("anim/anim.gif"));
    say("== anim: an 800 x 600 GIF, 50 frames at 25 fps, playing; processor ms per second");
    const std::initializer_list<const char *> figures = {"anim-play", "anim-minimised"};
    Picture probe;
    try {
        probe = decode::decodeFile(path);
    } catch (const Failure &) {}
    if (!probe.isAnimated() || probe.size() != QSize(800, 600))
        return refuseAll(figures, "the animation did not open");
    Home home;
    home.saveOptions(QDir(data).filePath(QStringLiteral("anim")));
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, path);
    if (!kd)
        return refuseAll(figures, "the window did not start on the animation");
    kd->subWindow()->showMaximized();
    settle(300);
    say("screen %dx%d, picture window %dx%d, visible part of the animation %dx%d", w->screen()->size().width(),
        w->screen()->size().height(), kd->width(), kd->height(), kd->P1->visibleRegion().boundingRect().width(),
        kd->P1->visibleRegion().boundingRect().height());

    // Playing counts where the frames were painted at about their rate (a run that showed fewer
    // would cost less), and the minimised time where the window was minimised.
    Figure playing("anim-play"), resting("anim-minimised");
    constexpr double slowestFps = 20;
    std::vector<double> alone, window, windowFps, full, fullFps, minimised;
    for (int r = 0; r < rounds; ++r) {
        const std::optional<double> reference = decodeAlonePerSecond(probe);
        if (!playing.refuseIf(!reference, "the reference did not decode every frame"))
            alone.push_back(*reference);
        const Spent inWindow = play(kd->P1, 3000);
        // Stopped while minimised says something only of an animation that played.
        for (Figure *figure : {&playing, &resting})
            figure->refuseIf(inWindow.paintsPerSecond < slowestFps, "the window painted %.1f frames/s",
                             inWindow.paintsPerSecond);
        window.push_back(inWindow.cpuPerSecond);
        windowFps.push_back(inWindow.paintsPerSecond);

        w->mnuFileFullWindow->trigger();
        frmFull *view = w->fullView();
        if (playing.refuseIf(!view, "no full-screen view"))
            break;
        waitShown(view);
        const Spent inView = play(view->I1, 3000);
        playing.refuseIf(inView.paintsPerSecond < slowestFps, "the full-screen view painted %.1f frames/s",
                         inView.paintsPerSecond);
        full.push_back(inView.cpuPerSecond);
        fullFps.push_back(inView.paintsPerSecond);
        view->close();
        settle(100);

        kd->subWindow()->showMinimized();
        settle(100);
        resting.refuseIf(!kd->subWindow()->isMinimized(), "the window was not minimised");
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
    playing.expect(qint64(full.size()), rounds, "rounds");
    resting.expect(qint64(minimised.size()), rounds, "rounds");
    // One after the other: the RESULT lines in this order.
    const int played =
        playing.result(worst <= 100.0, "window=%.1fms/s full=%.1fms/s decode=%.1fms/s ratio=%.2f target<=100ms/s",
                       median(window), median(full), ref, worst / ref);
    const int status =
        std::max(played, resting.result(median(minimised) <= 1.0, "cpu=%.2fms/s target<=1", median(minimised)));
    w.reset();
    return status;
}

} // namespace bench
