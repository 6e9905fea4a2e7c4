// step: from the step command (frmKD::SetPos) to the new picture painted in a real picture
// window, for 6000 x 4000 photos, with the read-ahead hit (its prefetch finished first) and
// missed (PictureCache cleared first). The time taken is the end of the first paint of the
// picture box after the command that shows the new picture: on a hit that is the repaint()
// after SetPos; on a miss the window paints the photo's visible top when it is in, inside SetPos
// or, when SetPos gave up waiting for it (the window still showing the photo before), later
// while the rest is read. A step that painted no new picture, or another than the photo's by
// its pixels, leaves the figure INVALID. The time to the rest in (the picture whole, OPic's last
// steps done) and the whole step (SetPos and repaint) are shown too. Reference: tjDecompress2 of
// the same file, in the same run. Then steps to progressive photos, which show nothing before
// they are whole: how long SetPos keeps the window (its event loop) from the keys, and the time
// to the picture whole.

#include "common.h"
#include "data.h"
#include "harness.h"
#include "modes.h"
#include "tjref.h"

#include "picture/frmKD.h"
#include "readahead/PictureCache.h"
#include "view/PictureBox.h"

#include <algorithm>
#include <map>
#include <optional>
#include <QDir>
#include <QFileInfo>
#include <QPaintEvent>
#include <QScreen>

namespace bench {

namespace {

// Waits until the read-ahead holds want pictures (or 20 s); true when it does.
bool waitReadAhead(int want)
{
    const auto t0 = Clock::now();
    while (PictureCache::instance().cachedCount() < want) {
        if (msSince(t0) > 20000)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(1000);
    }
    return true;
}

// The fingerprints of files decoded on their own, by path: what a window stepping to each must
// show.
std::map<QString, Fingerprint> fingerprintsOf(const QStringList &files)
{
    std::map<QString, Fingerprint> out;
    for (const QString &f : files)
        out[f] = fingerprintOf(f);
    return out;
}

// Steps, read ahead of nothing, through progressive photos: the exit status of its figure (met
// when SetPos gave the window back within the target).
int stepsToProgressivePhotos(const QString &data, int rounds)
{
    say("== step to a progressive 6000 x 4000 photo (nothing shown before it is whole), ms");
    const QStringList files = progressivePhotos(data);
    const std::map<QString, Fingerprint> expected = fingerprintsOf(files);
    Home home;
    home.saveOptions(QFileInfo(files.first()).absolutePath());
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, files.first());
    if (!kd)
        return refuseAll({"step-progressive"}, "the window did not start on the first photo");
    settle(200);
    TjReference ref;
    Figure figure("step-progressive");
    std::vector<double> busy, whole, reference;
    int unarrived = 0, wrong = 0, refFailed = 0;
    for (int r = 0; r < rounds; ++r) {
        PictureCache::instance().clear();
        settle(20);
        const QString path = files.at((kd->Pos + 1) % int(files.size()));
        const auto t0 = Clock::now();
        kd->SetPos(kd->Pos + 1);
        busy.push_back(msSince(t0));
        if (!waitWhole(kd))
            ++unarrived;
        else if (expected.at(path).isEmpty() || fingerprint(kd->P1->picture()) != expected.at(path))
            ++wrong;
        whole.push_back(msSince(t0));
        PictureCache::instance().clear();
        settle(20);
        if (const auto ms = ref.decode(path))
            reference.push_back(*ms);
        else
            ++refFailed;
    }
    figure.refuseIf(unarrived > 0, "steps whose picture never came whole: %d", unarrived);
    figure.refuseIf(wrong > 0, "steps that showed other pixels than their photo's: %d", wrong);
    figure.refuseIf(refFailed > 0, "reference decodes that failed: %d", refFailed);
    const double refMedian = median(reference);
    say("%-26s %6s %10s %10s %10s", "case", "n", "median", "p90", "ratio");
    say("%-26s %6zu %10.2f %10.2f %10s", "reference decode", reference.size(), refMedian, percentile(reference, 0.9),
        "1");
    say("%-26s %6zu %10.2f %10.2f %10.3f", "SetPos (window busy)", busy.size(), median(busy), percentile(busy, 0.9),
        median(busy) / refMedian);
    say("%-26s %6zu %10.2f %10.2f %10.3f", "to the picture whole", whole.size(), median(whole), percentile(whole, 0.9),
        median(whole) / refMedian);
    const int status =
        figure.result(percentile(busy, 0.9) <= 16.0, "busy-p90=%.1fms whole=%.1fms ratio=%.3f target<=16ms",
                      percentile(busy, 0.9), median(whole), percentile(busy, 0.9) / refMedian);
    w.reset();
    PictureCache::instance().clear();
    return status;
}

} // namespace

int runStep(const QString &data, int rounds)
{
    say("== step: SetPos to picture painted, 6000 x 4000, ms");
    const QStringList files = decodeFiles(data, true);
    const QString folder = QFileInfo(files.first()).absolutePath();
    const std::map<QString, Fingerprint> expected = fingerprintsOf(files);
    Home home;
    home.saveOptions(folder);
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, files.first());
    if (!kd) {
        refuseAll({"step-hit", "step-miss"}, "the window did not start on the first photo");
        return std::max(Refused, stepsToProgressivePhotos(data, rounds));
    }
    settle(200);
    PaintWatch counter;
    kd->P1->installEventFilter(&counter);
    say("screen %dx%d, picture window %dx%d, picture box %dx%d, visible part %dx%d", w->screen()->size().width(),
        w->screen()->size().height(), kd->width(), kd->height(), kd->P1->width(), kd->P1->height(),
        kd->P1->visibleRegion().boundingRect().width(), kd->P1->visibleRegion().boundingRect().height());
    TjReference ref;
    // By case, [0] a miss and [1] a hit: the steps timed, and those that did not do the work.
    std::vector<double> times[2], refs[2], wholeSteps[2], rest[2], paintOnly;
    int unpainted[2]{}, unarrived[2]{}, wrong[2]{}, paintedOther[2]{}, refFailed[2]{}, slowReadAhead = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const int cached = (r + k) % 2 == 0;
            if (!waitReadAhead(2))
                slowReadAhead += cached;
            settle(20);
            if (!cached)
                PictureCache::instance().clear();
            const int next = (kd->Pos + 1) % int(kd->PicList.size());
            const QString path = QDir(folder).filePath(kd->PicList.at(next));
            const auto t0 = Clock::now();
            counter.arm(kd->P1->picture());
            kd->SetPos(kd->Pos + 1);
            kd->repaint();
            const double whole = msSince(t0);
            const bool arrived = waitWhole(kd); // a miss: the rest read while the window is free
            rest[cached].push_back(msSince(t0));
            // A step counts when it painted a picture, the one that came, by its pixels the photo
            // stepped to.
            bool counts = false;
            if (!counter.firstPainted)
                ++unpainted[cached];
            else if (!arrived)
                ++unarrived[cached];
            else if (!expected.count(path) || expected.at(path).isEmpty() ||
                     fingerprint(kd->P1->picture()) != expected.at(path))
                ++wrong[cached];
            else if (!counter.firstPaintShowed(kd->P1->picture()))
                ++paintedOther[cached];
            else
                counts = true;
            // The paint alone, for the analysis.
            const auto t1 = Clock::now();
            kd->repaint();
            paintOnly.push_back(msSince(t1));
            waitReadAhead(2);
            settle(20);
            const std::optional<double> ref1 = ref.decode(path);
            refFailed[cached] += !ref1;
            if (!counts || !ref1)
                continue;
            times[cached].push_back(std::chrono::duration<double, std::milli>(counter.firstPaintDone - t0).count());
            wholeSteps[cached].push_back(whole);
            refs[cached].push_back(*ref1);
        }
    }
    std::vector<double> refAll = refs[0];
    refAll.insert(refAll.end(), refs[1].begin(), refs[1].end());
    const double refMedian = median(refAll);
    say("%-22s %6s %10s %10s %10s", "case (to painted)", "n", "median", "p90", "ratio");
    say("%-22s %6zu %10.2f %10.2f %10s", "reference decode", refAll.size(), refMedian, percentile(refAll, 0.9), "1");
    auto row = [refMedian](const char *what, const std::vector<double> &v) {
        say("%-22s %6zu %10.2f %10.2f %10.3f", what, v.size(), median(v), percentile(v, 0.9), median(v) / refMedian);
    };
    row("step, read-ahead hit", times[1]);
    row("step, read-ahead miss", times[0]);
    row("(whole step, hit)", wholeSteps[1]);
    row("(to the rest in, miss)", rest[0]);
    row("(whole step, miss)", wholeSteps[0]);
    say("%-22s %6zu %10.2f %10.2f %10s", "repaint alone", paintOnly.size(), median(paintOnly),
        percentile(paintOnly, 0.9), "");
    int status = 0;
    for (const int cached : {1, 0}) {
        Figure figure(cached ? "step-hit" : "step-miss");
        figure.refuseIf(unpainted[cached] > 0, "steps that painted no new picture: %d", unpainted[cached]);
        figure.refuseIf(unarrived[cached] > 0, "steps whose picture never came whole: %d", unarrived[cached]);
        figure.refuseIf(wrong[cached] > 0, "steps that showed other pixels than their photo's: %d", wrong[cached]);
        figure.refuseIf(paintedOther[cached] > 0, "steps whose first paint showed another picture: %d",
                        paintedOther[cached]);
        figure.refuseIf(refFailed[cached] > 0, "reference decodes that failed: %d", refFailed[cached]);
        figure.refuseIf(cached && slowReadAhead > 0, "times the read-ahead did not finish within 20 s: %d",
                        slowReadAhead);
        const double target = cached ? 16.0 : 110.0;
        const double m = median(times[cached]);
        status = std::max(
            status, figure.result(m <= target, "median=%.1fms ratio=%.3f target<=%.0fms", m, m / refMedian, target));
    }
    w.reset();
    PictureCache::instance().clear();
    return std::max(status, stepsToProgressivePhotos(data, rounds));
}

} // namespace bench
