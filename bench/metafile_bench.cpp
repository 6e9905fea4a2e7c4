// metafile: a WMF of 100,000 ellipses (1.4 MB, 1000 x 800) opened in a real picture window,
// offscreen: OPic (which, for a drawing this long, gives the window back while the records are
// loaded on a worker), the drawing in, its first paint (the tiles asked for, the white page
// shown), all tiles in view rendered by the workers, and a repaint of the rendered tiles. Then
// the sample drawings of the soak folder, one after another in the same window: a repaint of
// each once it is in (and its tiles, for the long ones). Reference: one paint of the
// window's part of the drawing on the user-interface thread, as every paint cost before tiles.

#include "common.h"
#include "data.h"
#include "harness.h"
#include "modes.h"

#include "common/Failure.h"
#include "decode/decode.h"
#include "decode/metafile/Metafile.h"
#include "picture/frmKD.h"
#include "readahead/PictureCache.h"
#include "view/PictureBox.h"
#include "view/TileRenderer.h"

#include <algorithm>
#include <QDir>
#include <QPainter>

namespace bench {

namespace {

// One paint of the part of picture that box shows, straight from the records on this thread.
double paintBefore(const Picture &picture, PictureBox *box)
{
    const QRect part = box->visibleRegion().boundingRect();
    QImage canvas(part.size(), QImage::Format_RGB32);
    const auto t0 = Clock::now();
    QPainter painter(&canvas);
    painter.translate(-part.topLeft());
    painter.setClipRect(part);
    picture.draw(painter, QRectF(QPointF(0, 0), QSizeF(picture.size())));
    painter.end();
    return msSince(t0);
}

// Repaints the window on each sample drawing of the soak folder; the exit status of its figure
// (met when a repaint's p90 over the samples is within a frame).
int repaintsSamples(const QString &data, frmKD *kd)
{
    const QStringList names = QDir(QDir(data).filePath(QStringLiteral("soak")))
                                  .entryList({QStringLiteral("*.wmf"), QStringLiteral("*.emf")}, QDir::Files);
    say("== metafile samples: a repaint of the window on each of %lld drawings, ms", qint64(names.size()));
    Figure figure("metafile-samples-repaint");
    PaintCount painted;
    kd->P1->installEventFilter(&painted);
    std::vector<double> repaints, straight;
    double slowest = 0;
    QString slowestName;
    for (const QString &name : names) {
        const QString path = QDir(data).filePath(QStringLiteral("soak/") + name);
        QSize size;
        try {
            const Picture alone = decode::decodeFile(path);
            if (!alone.isVector())
                continue;
            size = alone.size();
        } catch (const Failure &) {
            continue; // a damaged sample
        }
        // A drawing that loads on its own must come in the window, and its tiles too.
        kd->OPic(path);
        if (figure.refuseIf(!waitWhole(kd), "a drawing never came in the window"))
            continue;
        if (figure.refuseIf(!kd->P1->picture().isVector() || kd->P1->picture().size() != size,
                            "the window showed another picture than a drawing") ||
            figure.refuseIf(!kd->P1->waitForTiles(60000), "a drawing's tiles were not in after 60 s"))
            continue;
        std::vector<double> mine;
        for (int i = 0; i < 5; ++i) {
            const int paints = painted.paints;
            const auto t0 = Clock::now();
            kd->repaint();
            mine.push_back(msSince(t0));
            figure.refuseIf(painted.paints == paints, "a repaint painted nothing of the drawing");
        }
        const double m = median(mine);
        repaints.push_back(m);
        straight.push_back(paintBefore(kd->P1->picture(), kd->P1));
        if (m > slowest) {
            slowest = m;
            slowestName = name;
        }
    }
    kd->P1->removeEventFilter(&painted);
    if (repaints.empty() && !figure.refused()) {
        say("no sample drawings (they come from the shared test data)");
        return 0;
    }
    say("%-44s %6s %10s %10s %10s", "what", "n", "median", "p90", "max");
    say("%-44s %6zu %10.2f %10.2f %10.2f", "repaint of the window", repaints.size(), median(repaints),
        percentile(repaints, 0.9), slowest);
    say("%-44s %6zu %10.2f %10.2f", "the part in view painted straight", straight.size(), median(straight),
        percentile(straight, 0.9));
    say("slowest: %s", qPrintable(slowestName));
    return figure.result(percentile(repaints, 0.9) <= 16, "median=%.2fms p90=%.2fms max=%.2fms target<=16ms",
                         median(repaints), percentile(repaints, 0.9), slowest);
}

} // namespace

int runMetafile(const QString &data, int rounds)
{
    const QString wmf = ellipsesWmf(data);
    const QString other = QDir(data).filePath(QStringLiteral("start-small/small.jpg"));
    say("== metafile: %s, 100,000 ellipses in a picture window, ms", qPrintable(QDir(data).relativeFilePath(wmf)));
    Home home;
    home.saveOptions(QDir(data).filePath(QStringLiteral("metafile")));
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, other);
    const std::initializer_list<const char *> figures = {"metafile-first-paint", "metafile-all-tiles",
                                                         "metafile-repaint", "metafile-samples-repaint"};
    if (!kd)
        return refuseAll(figures, "the window did not start");
    settle(200);
    PictureBox *box = kd->P1;
    PaintCount painted; // a repaint timed must have painted the drawing's box
    box->installEventFilter(&painted);
    int unpainted = 0;
    std::vector<double> load, open, in, firstPaint, allTiles, repaint, before;
    qint64 uiRecords = 0, tiles = 0, cutShort = 0, bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        PictureCache::instance().clear();
        settle(50);
        const qint64 records0 = metafile::recordsReplayedOnThisThread();
        const qint64 tiles0 = box->tiles().tilesRendered(), cut0 = box->tiles().tilesCutShort();
        auto t0 = Clock::now();
        kd->OPic(wmf);
        open.push_back(msSince(t0));
        if (!waitWhole(kd))
            return refuseAll(figures, "the drawing did not come in 60 s");
        if (kd->P1->picture().size() != QSize(1000, 800) || !kd->P1->picture().isVector())
            return refuseAll(figures, "the window showed another picture than the drawing");
        in.push_back(msSince(t0));
        const auto t1 = Clock::now();
        int paints = painted.paints;
        kd->repaint();
        firstPaint.push_back(msSince(t1));
        unpainted += painted.paints == paints;
        if (!box->waitForTiles(120000))
            return refuseAll(figures, "the tiles did not come in 120 s");
        allTiles.push_back(msSince(t0));
        uiRecords += metafile::recordsReplayedOnThisThread() - records0;
        tiles = box->tiles().tilesRendered() - tiles0;
        if (tiles == 0)
            return refuseAll(figures, "no tile was rendered");
        cutShort = box->tiles().tilesCutShort() - cut0;
        bytes = box->tiles().cachedBytes();
        for (int i = 0; i < 20; ++i) {
            paints = painted.paints;
            t0 = Clock::now();
            kd->repaint();
            repaint.push_back(msSince(t0));
            unpainted += painted.paints == paints;
        }
        uiRecords += metafile::recordsReplayedOnThisThread() - records0;
        before.push_back(paintBefore(box->picture(), box));
        t0 = Clock::now();
        const Picture loaded = decode::decodeFile(wmf);
        load.push_back(msSince(t0));
        kd->OPic(other);
        settle(50);
    }
    box->removeEventFilter(&painted);
    say("picture window %dx%d, part of the drawing in view %dx%d: %lld tiles (%lld cut short by the budget), %.1f "
        "MiB",
        kd->width(), kd->height(), box->visibleRegion().boundingRect().width(),
        box->visibleRegion().boundingRect().height(), tiles, cutShort, bytes / 1048576.0);
    say("%-44s %6s %10s %10s", "what", "n", "median", "p90");
    auto row = [](const char *what, const std::vector<double> &v) {
        say("%-44s %6zu %10.2f %10.2f", what, v.size(), median(v), percentile(v, 0.9));
    };
    row("loading alone (decodeFile)", load);
    row("OPic (the window free again)", open);
    row("OPic to the drawing in (loaded on a worker)", in);
    row("first paint of the window with the drawing", firstPaint);
    row("OPic to all tiles in view painted", allTiles);
    row("repaint of the rendered tiles", repaint);
    row("before: one paint of the part in view", before);
    say("records replayed on the user-interface thread: %lld", uiRecords);
    const bool ok = median(firstPaint) <= 16 && percentile(repaint, 0.9) <= 16 && uiRecords == 0;
    if (unpainted > 0)
        return refuseAll(figures, "a repaint of the window painted nothing of the drawing");
    int status = Figure("metafile-first-paint")
                     .result(ok, "paint=%.1fms opic=%.1fms in=%.1fms ui-records=%lld target<=16ms", median(firstPaint),
                             median(open), median(in), uiRecords);
    Figure("metafile-all-tiles")
        .result(std::nullopt, "%.1fms before=%.1fms-per-paint ratio=%.3f", median(allTiles), median(before),
                median(allTiles) / median(before));
    Figure("metafile-repaint")
        .result(std::nullopt, "median=%.2fms p90=%.2fms", median(repaint), percentile(repaint, 0.9));
    status = std::max(status, repaintsSamples(data, kd));
    w.reset();
    PictureCache::instance().clear();
    return status;
}

} // namespace bench
