// decode: decode::decodeFile against libjpeg-turbo's own tjDecompress2 of the same file into a
// reused buffer, stepping through several different files as a slide show does. The pairs run
// interleaved (alternating which goes first), so both see the same machine load.

#include "common.h"
#include "data.h"
#include "modes.h"
#include "tjref.h"

#include "decode/decode.h"
#include "decode/Picture.h"

#include <algorithm>
#include <optional>
#include <sys/resource.h>

namespace bench {

namespace {

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

} // namespace

int runDecode(const QString &data, int rounds)
{
    say("== decode: decode::decodeFile vs tjDecompress2 (file read + decode into a reused buffer), ms");
    say("ratio: of the medians; pair-ratio: median of ours/reference over interleaved pairs (the figure);");
    say("faults: minor page faults per decode");
    say("%-10s %6s %10s %10s %10s %12s %14s %14s", "size", "n", "ours", "reference", "ratio", "pair-ratio",
        "faults ours", "faults ref");
    TjReference ref;
    TjReference freshRef(true);
    TjReference mappedRef(false, true);
    int status = 0;
    for (bool large : {false, true}) {
        const QStringList files = decodeFiles(data, large);
        const QSize size = large ? QSize(6000, 4000) : QSize(800, 600);
        const int n = large ? rounds : rounds * 6;
        Figure figure(large ? "decode-6000x4000" : "decode-800x600");
        std::vector<double> ours, theirs, pairs, fresh, mapped;
        int oursFailed = 0, refFailed = 0;
        long faultsOurs = 0, faultsRef = 0;
        Picture shown; // the picture on screen while the next one decodes, as in a slide show
        // Warm-up: the files in the page cache, the pool's buffers touched.
        for (const QString &f : files) {
            timedDecode(f, size, shown);
            ref.decode(f);
        }
        for (int r = 0; r < n; ++r) {
            for (int i = 0; i < files.size(); ++i) {
                const QString &f = files.at(i);
                std::optional<double> a, b;
                auto runOurs = [&] {
                    const long f0 = minorFaults();
                    a = timedDecode(f, size, shown);
                    faultsOurs += minorFaults() - f0;
                };
                auto runRef = [&] {
                    const long f0 = minorFaults();
                    b = ref.decode(f);
                    faultsRef += minorFaults() - f0;
                };
                if ((r + i) % 2) {
                    runOurs();
                    runRef();
                } else {
                    runRef();
                    runOurs();
                }
                // The analysis rows: a failed reference there leaves its row short.
                if (const auto ms = freshRef.decode(f))
                    fresh.push_back(*ms);
                if (const auto ms = mappedRef.decode(f))
                    mapped.push_back(*ms);
                oursFailed += !a;
                refFailed += !b;
                if (!a || !b)
                    continue;
                ours.push_back(*a);
                theirs.push_back(*b);
                pairs.push_back(*a / *b);
            }
        }
        figure.refuseIf(oursFailed > 0, "decodes that gave no whole %dx%d picture: %d", size.width(), size.height(),
                        oursFailed);
        figure.refuseIf(refFailed > 0, "reference decodes that failed: %d", refFailed);
        const double ratio = median(ours) / median(theirs);
        const double pairRatio = median(pairs);
        say("%-10s %6zu %10.2f %10.2f %10.3f %12.3f %14.1f %14.1f", large ? "6000x4000" : "800x600", ours.size(),
            median(ours), median(theirs), ratio, pairRatio, double(faultsOurs) / double(ours.size()),
            double(faultsRef) / double(ours.size()));
        say("%-10s %6zu %10s %10.2f   (reference with a new decompressor per file)", "", fresh.size(), "",
            median(fresh));
        say("%-10s %6zu %10s %10.2f   (reference from a mapped file, mapping per file)", "", mapped.size(), "",
            median(mapped));
        status = std::max(
            status, figure.result(pairRatio <= 1.15, "ratio=%.3f pairs=%zu target<=1.15", pairRatio, pairs.size()));
    }
    return status;
}

} // namespace bench
