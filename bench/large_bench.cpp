// large: a 100-megapixel photo (12240 x 8160) in a real picture window: opening it (to its
// visible top painted, to OPic's return, and whole) against tjDecompress2 of the same file, then panning it by
// dragging, one mouse move and repaint of the window at a time, and the peak memory.

#include "common.h"
#include "harness.h"
#include "modes.h"
#include "tjref.h"

#include "picture/frmKD.h"
#include "readahead/PictureCache.h"
#include "view/PictureBox.h"
#include "view/placement.h"

#include <algorithm>
#include <optional>
#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>

namespace bench {

namespace {

void mouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

int runLarge(const QString &data, int rounds)
{
    const QString path = QDir(data).filePath(QStringLiteral("huge/huge.jpg"));
    say("== large: a 12240 x 8160 photo (100 megapixels) in a picture window, ms");
    Home home;
    home.saveOptions(QDir(data).filePath(QStringLiteral("huge")));
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, path);
    if (!kd || kd->P1->picture().size() != QSize(12240, 8160))
        return refuseAll({"large-open", "large-pan"}, "the picture did not open");
    settle(200);
    // The program's own peak: started on the photo, nothing else held yet.
    const double peak = double(statusKb("VmHWM")) / 1024.0;
    // What the window must show, by the photo decoded on its own (once the peak is read).
    const Fingerprint expected = fingerprintOf(path);
    Figure open("large-open"), smooth("large-pan");
    open.refuseIf(expected.isEmpty() || fingerprint(kd->P1->picture()) != expected,
                  "the start showed other pixels than the photo's");
    PaintWatch watch;
    kd->P1->installEventFilter(&watch);
    say("screen %dx%d, picture window %dx%d", w->screen()->size().width(), w->screen()->size().height(), kd->width(),
        kd->height());

    // Opening, the read-ahead cleared: to the visible top painted, to OPic's return (the window
    // free for keys), and to the picture whole (the rest read, OPic's last steps done).
    TjReference ref;
    std::vector<double> top, returned, whole, reference;
    for (int r = 0; r < rounds; ++r) {
        PictureCache::instance().clear();
        settle(50);
        const auto t0 = Clock::now();
        watch.arm(kd->P1->picture());
        kd->OPic(path);
        kd->repaint();
        const double back = msSince(t0);
        const bool arrived = waitWhole(kd);
        const double all = msSince(t0);
        const bool counts =
            !open.refuseIf(!watch.firstPainted, "an open painted no new picture") &&
            !open.refuseIf(!arrived, "an open never came whole") &&
            !open.refuseIf(fingerprint(kd->P1->picture()) != expected,
                           "an open showed other pixels than the photo's") &&
            !open.refuseIf(!watch.firstPaintShowed(kd->P1->picture()), "an open's first paint showed another picture");
        settle(50);
        const std::optional<double> ms = ref.decode(path);
        if (open.refuseIf(!ms, "the reference failed") || !counts)
            continue;
        returned.push_back(back);
        whole.push_back(all);
        top.push_back(std::chrono::duration<double, std::milli>(watch.firstPaintDone - t0).count());
        reference.push_back(*ms);
    }

    // Panning: a drag from the middle of the window, 60 moves of (-37, -23) px, each painted.
    std::vector<double> pan;
    int moved = 0;
    for (int r = 0; r < rounds; ++r) {
        CenterPic(kd, kd->P1); // back to the top-left corner
        kd->repaint();
        settle(20);
        QPoint at(kd->width() / 2, kd->height() / 2);
        mouse(kd->P1, QEvent::MouseButtonPress, at - kd->P1->pos(), Qt::LeftButton);
        const QPoint start = kd->P1->pos();
        int still = 0; // moves that moved or painted nothing (the photo is far from its edges)
        for (int i = 0; i < 60; ++i) {
            at += QPoint(-37, -23);
            const QPoint from = kd->P1->pos();
            const int paints = watch.paints;
            const auto t0 = Clock::now();
            mouse(kd->P1, QEvent::MouseMove, at - kd->P1->pos(), Qt::LeftButton);
            kd->repaint();
            pan.push_back(msSince(t0));
            still += kd->P1->pos() == from || watch.paints == paints;
        }
        smooth.refuseIf(still > 0, "moves that moved or painted nothing: %d", still);
        moved = (start - kd->P1->pos()).manhattanLength();
        smooth.refuseIf(moved == 0, "a drag moved nothing");
        mouse(kd->P1, QEvent::MouseButtonRelease, at - kd->P1->pos(), Qt::NoButton);
        settle(20);
    }

    say("%-32s %6s %10s %10s %10s", "what", "n", "median", "p90", "ratio");
    say("%-32s %6zu %10.2f %10.2f %10s", "tjDecompress2 (reference)", reference.size(), median(reference),
        percentile(reference, 0.9), "1");
    say("%-32s %6zu %10.2f %10.2f %10.3f", "open, visible top painted", top.size(), median(top), percentile(top, 0.9),
        median(top) / median(reference));
    say("%-32s %6zu %10.2f %10.2f %10.3f", "open, OPic returned", returned.size(), median(returned),
        percentile(returned, 0.9), median(returned) / median(reference));
    say("%-32s %6zu %10.2f %10.2f %10.3f", "open, whole (rest in)", whole.size(), median(whole), percentile(whole, 0.9),
        median(whole) / median(reference));
    say("%-32s %6zu %10.2f %10.2f %10s", "pan, one move painted", pan.size(), median(pan), percentile(pan, 0.9), "");
    say("the drags moved the picture %d px", moved);
    say("peak resident memory after the start on the photo: %.1f MiB (its pixels: %.1f MiB)", peak,
        12240.0 * 8160 * 4 / 1048576.0);
    const int opened = open.result(std::nullopt, "top=%.1fms whole=%.1fms ratio=%.3f", median(top), median(whole),
                                   median(whole) / median(reference));
    const int status =
        std::max(opened, smooth.result(percentile(pan, 0.9) <= 16.0, "median=%.2fms p90=%.2fms target<=16ms",
                                       median(pan), percentile(pan, 0.9)));
    kd->P1->removeEventFilter(&watch);
    w.reset();
    PictureCache::instance().clear();
    return status;
}

} // namespace bench
