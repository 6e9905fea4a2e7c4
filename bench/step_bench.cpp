// step: from the step command (frmKD::SetPos) to the new picture painted in a real picture
// window, for 6000 x 4000 photos, with the read-ahead hit (its prefetch finished first) and
// missed (PictureCache cleared first). The time taken is the end of the first paint of the
// picture box after the command: on a hit that is the repaint() after SetPos; on a miss the
// window paints the photo's visible top inside SetPos, which returns while the rest is read. The
// time to the rest in (the picture whole, OPic's last steps done) is shown too. The whole step
// (SetPos and repaint) is shown too. Reference: tjDecompress2 of the same file, in the same run.
// Then steps to progressive photos, which show nothing before they are whole: how long SetPos
// keeps the window (its event loop) from the keys, and the time to the picture whole.

#include "common.h"
#include "data.h"
#include "harness.h"
#include "modes.h"
#include "tjref.h"

#include "picture/frmKD.h"
#include "readahead/PictureCache.h"
#include "view/PictureBox.h"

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

// Steps, read ahead of nothing, through progressive photos; true when SetPos gave the window back
// within the target.
bool stepsToProgressivePhotos(const QString &data, int rounds)
{
    say("== step to a progressive 6000 x 4000 photo (nothing shown before it is whole), ms");
    const QStringList files = progressivePhotos(data);
    Home home;
    home.saveOptions(QFileInfo(files.first()).absolutePath());
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, files.first());
    if (!kd)
        return false;
    settle(200);
    TjReference ref;
    std::vector<double> busy, whole, reference;
    int wrong = 0;
    for (int r = 0; r < rounds; ++r) {
        PictureCache::instance().clear();
        settle(20);
        const QString path = files.at((kd->Pos + 1) % int(files.size()));
        const auto t0 = Clock::now();
        kd->SetPos(kd->Pos + 1);
        busy.push_back(msSince(t0));
        waitWhole(kd);
        whole.push_back(msSince(t0));
        if (QFileInfo(kd->P1->tag).fileName() != QFileInfo(path).fileName() || !kd->P1->hasPicture())
            ++wrong;
        PictureCache::instance().clear();
        settle(20);
        reference.push_back(ref.decode(path));
    }
    const double refMedian = median(reference);
    say("%-26s %6s %10s %10s %10s", "case", "n", "median", "p90", "ratio");
    say("%-26s %6zu %10.2f %10.2f %10s", "reference decode", reference.size(), refMedian, percentile(reference, 0.9),
        "1");
    say("%-26s %6zu %10.2f %10.2f %10.3f", "SetPos (window busy)", busy.size(), median(busy), percentile(busy, 0.9),
        median(busy) / refMedian);
    say("%-26s %6zu %10.2f %10.2f %10.3f", "to the picture whole", whole.size(), median(whole), percentile(whole, 0.9),
        median(whole) / refMedian);
    if (wrong)
        say("WARNING: %d steps did not show the expected picture", wrong);
    const bool pass = percentile(busy, 0.9) <= 16.0 && !wrong;
    say("RESULT step-progressive busy-p90=%.1fms whole=%.1fms ratio=%.3f target<=16ms %s", percentile(busy, 0.9),
        median(whole), percentile(busy, 0.9) / refMedian, pass ? "PASS" : "MISS");
    w.reset();
    PictureCache::instance().clear();
    return pass;
}

} // namespace

int runStep(const QString &data, int rounds)
{
    say("== step: SetPos to picture painted, 6000 x 4000, ms");
    const QStringList files = decodeFiles(data, true);
    const QString folder = QFileInfo(files.first()).absolutePath();
    Home home;
    home.saveOptions(folder);
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, files.first());
    if (!kd)
        return 2;
    settle(200);
    PaintWatch counter;
    kd->P1->installEventFilter(&counter);
    say("screen %dx%d, picture window %dx%d, picture box %dx%d, visible part %dx%d", w->screen()->size().width(),
        w->screen()->size().height(), kd->width(), kd->height(), kd->P1->width(), kd->P1->height(),
        kd->P1->visibleRegion().boundingRect().width(), kd->P1->visibleRegion().boundingRect().height());
    TjReference ref;
    std::vector<double> hit, miss, refHit, refMiss, paintOnly, wholeHit, wholeMiss, restHit, restMiss;
    int wrong = 0, slowReadAhead = 0, unpainted = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool cached = (r + k) % 2 == 0;
            if (!waitReadAhead(2))
                ++slowReadAhead;
            settle(20);
            if (!cached)
                PictureCache::instance().clear();
            const int next = (kd->Pos + 1) % int(kd->PicList.size());
            const QString path = QDir(folder).filePath(kd->PicList.at(next));
            const int paintsBefore = counter.paints;
            const auto t0 = Clock::now();
            counter.arm();
            kd->SetPos(kd->Pos + 1);
            kd->repaint();
            const double whole = msSince(t0);
            waitWhole(kd); // a miss: the rest read while the window is free
            (cached ? restHit : restMiss).push_back(msSince(t0));
            if (counter.paints == paintsBefore)
                ++unpainted;
            const double dt = std::chrono::duration<double, std::milli>(counter.firstPaintDone - t0).count();
            if (QFileInfo(kd->P1->tag).fileName() != QFileInfo(path).fileName() || !kd->P1->hasPicture())
                ++wrong;
            // The paint alone, for the analysis.
            const auto t1 = Clock::now();
            kd->repaint();
            paintOnly.push_back(msSince(t1));
            waitReadAhead(2);
            settle(20);
            const double ref1 = ref.decode(path);
            (cached ? hit : miss).push_back(dt);
            (cached ? wholeHit : wholeMiss).push_back(whole);
            (cached ? refHit : refMiss).push_back(ref1);
        }
    }
    const double refAll = median([&] {
        std::vector<double> all = refHit;
        all.insert(all.end(), refMiss.begin(), refMiss.end());
        return all;
    }());
    say("%-22s %6s %10s %10s %10s", "case (to painted)", "n", "median", "p90", "ratio");
    say("%-22s %6zu %10.2f %10.2f %10s", "reference decode", refHit.size() + refMiss.size(), refAll,
        percentile(
            [&] {
        std::vector<double> all = refHit;
        all.insert(all.end(), refMiss.begin(), refMiss.end());
        return all;
            }(),
            0.9),
        "1");
    say("%-22s %6zu %10.2f %10.2f %10.3f", "step, read-ahead hit", hit.size(), median(hit), percentile(hit, 0.9),
        median(hit) / refAll);
    say("%-22s %6zu %10.2f %10.2f %10.3f", "step, read-ahead miss", miss.size(), median(miss), percentile(miss, 0.9),
        median(miss) / refAll);
    say("%-22s %6zu %10.2f %10.2f %10.3f", "(whole step, hit)", wholeHit.size(), median(wholeHit),
        percentile(wholeHit, 0.9), median(wholeHit) / refAll);
    say("%-22s %6zu %10.2f %10.2f %10.3f", "(to the rest in, miss)", restMiss.size(), median(restMiss),
        percentile(restMiss, 0.9), median(restMiss) / refAll);
    say("%-22s %6zu %10.2f %10.2f %10.3f", "(whole step, miss)", wholeMiss.size(), median(wholeMiss),
        percentile(wholeMiss, 0.9), median(wholeMiss) / refAll);
    say("%-22s %6zu %10.2f %10.2f %10s", "repaint alone", paintOnly.size(), median(paintOnly),
        percentile(paintOnly, 0.9), "");
    if (wrong)
        say("WARNING: %d steps did not show the expected picture", wrong);
    if (unpainted)
        say("WARNING: %d steps did not paint the picture box", unpainted);
    if (slowReadAhead)
        say("WARNING: %d times the read-ahead did not finish within 20 s", slowReadAhead);
    const bool hitPass = median(hit) <= 16.0;
    const bool missPass = median(miss) <= 110.0;
    say("RESULT step-hit median=%.1fms ratio=%.3f target<=16ms %s", median(hit), median(hit) / refAll,
        hitPass ? "PASS" : "MISS");
    say("RESULT step-miss median=%.1fms ratio=%.3f target<=110ms %s", median(miss), median(miss) / refAll,
        missPass ? "PASS" : "MISS");
    w.reset();
    PictureCache::instance().clear();
    const bool progressivePass = stepsToProgressivePhotos(data, rounds);
    return hitPass && missPass && progressivePass && !wrong ? 0 : 1;
}

} // namespace bench
