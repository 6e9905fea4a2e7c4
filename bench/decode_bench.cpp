// decode: decode::decodeFile against libjpeg-turbo's own tjDecompress2 of the same file into a
// reused buffer, stepping through several different files as a slide show does. The pairs run
// interleaved (alternating which goes first), so both see the same machine load.

#include "common.h"
#include "data.h"
#include "modes.h"
#include "tjref.h"

#include "decode/decode.h"
#include "decode/Picture.h"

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
    bool allPass = true;
    for (bool large : {false, true}) {
        const QStringList files = decodeFiles(data, large);
        const int n = large ? rounds : rounds * 6;
        std::vector<double> ours, theirs, pairs, fresh, mapped;
        long faultsOurs = 0, faultsRef = 0;
        Picture shown; // the picture on screen while the next one decodes, as in a slide show
        // Warm-up: the files in the page cache, the pool's buffers touched.
        for (const QString &f : files) {
            shown = decode::decodeFile(f);
            ref.decode(f);
        }
        for (int r = 0; r < n; ++r) {
            for (int i = 0; i < files.size(); ++i) {
                const QString &f = files.at(i);
                double a = 0, b = 0;
                auto runOurs = [&] {
                    const long f0 = minorFaults();
                    const auto t0 = Clock::now();
                    Picture next = decode::decodeFile(f);
                    a = msSince(t0);
                    faultsOurs += minorFaults() - f0;
                    shown = next;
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
                fresh.push_back(freshRef.decode(f));
                mapped.push_back(mappedRef.decode(f));
                ours.push_back(a);
                theirs.push_back(b);
                pairs.push_back(a / b);
            }
        }
        const double ratio = median(ours) / median(theirs);
        const double pairRatio = median(pairs);
        say("%-10s %6zu %10.2f %10.2f %10.3f %12.3f %14.1f %14.1f", large ? "6000x4000" : "800x600", ours.size(),
            median(ours), median(theirs), ratio, pairRatio, double(faultsOurs) / double(ours.size()),
            double(faultsRef) / double(ours.size()));
        say("%-10s %6s %10s %10.2f   (reference with a new decompressor per file)", "", "", "", median(fresh));
        say("%-10s %6s %10s %10.2f   (reference from a mapped file, mapping per file)", "", "", "", median(mapped));
        const bool pass = pairRatio <= 1.15;
        allPass = allPass && pass;
        say("RESULT decode-%s ratio=%.3f target<=1.15 %s", large ? "6000x4000" : "800x600", pairRatio,
            pass ? "PASS" : "MISS");
    }
    return allPass ? 0 : 1;
}

} // namespace bench
