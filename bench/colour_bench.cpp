// colour: what showing a 6000 x 4000 photo in the colours of its profile costs. Each photo is
// decoded by decode::decodeFile with colour management on and off (decode::setColourManaged):
// the same decode without conversion, in pairs interleaved, alternating which goes first. Photos
// tagged Display P3 and Adobe RGB are converted (on the decoder's thread and a helper); photos
// tagged sRGB and untagged ones are shown as stored (checked: a converted photo's pixels differ
// from the same decode's unconverted, the others' are the same). The processor time of the whole
// process is reported beside the wall time: the conversion's helper runs on the other core.

#include "common.h"
#include "data.h"
#include "modes.h"

#include "decode/colour.h"
#include "decode/decode.h"
#include "decode/Picture.h"
#include "IccProfiles.h"

#include <QDir>
#include <QFile>

#include <ctime>

namespace bench {

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

} // namespace

int runColour(const QString &data, int rounds)
{
    makeColourData(data);
    say("== colour: decode::decodeFile of a 6000 x 4000 photo with its colours converted vs the same decode");
    say("without conversion (colour management off), ms; pair-ratio: median of on/off over interleaved pairs");
    say("%-10s %6s %10s %10s %12s %10s %10s %10s", "profile", "n", "on", "off", "pair-ratio", "target", "cpu on",
        "cpu off");
    bool allPass = true;
    Picture shown; // the picture on screen while the next one decodes
    for (const QString &kind : colourKinds()) {
        const QStringList files = colourPhotos(data, kind);
        const bool converted = kind == QLatin1String("p3") || kind == QLatin1String("adobe");
        const double target = converted ? 1.25 : 1.02;
        std::vector<double> on, off, pairs, cpuOn, cpuOff;
        // Warm-up: the files in the page cache, the pool's buffers touched, the transform made.
        for (const QString &f : files)
            shown = decode::decodeFile(f);
        // A figure for a conversion that changed nothing would measure nothing.
        decode::setColourManaged(false);
        const QImage asStored = decode::decodeFile(files.first()).image();
        decode::setColourManaged(true);
        const bool changed = decode::decodeFile(files.first()).image() != asStored;
        if (changed != converted) {
            say("RESULT colour-%s INVALID: the pixels %s", qPrintable(kind),
                converted ? "came out as stored" : "were changed");
            allPass = false;
            continue;
        }
        for (int r = 0; r < rounds; ++r) {
            for (int i = 0; i < files.size(); ++i) {
                double a = 0, b = 0;
                auto run = [&](bool managed, double &ms) {
                    decode::setColourManaged(managed);
                    const double c0 = cpuMs();
                    const auto t0 = Clock::now();
                    Picture next = decode::decodeFile(files.at(i));
                    ms = msSince(t0);
                    (managed ? cpuOn : cpuOff).push_back(cpuMs() - c0);
                    shown = next;
                };
                if ((r + i) % 2) {
                    run(true, a);
                    run(false, b);
                } else {
                    run(false, b);
                    run(true, a);
                }
                on.push_back(a);
                off.push_back(b);
                pairs.push_back(a / b);
            }
        }
        decode::setColourManaged(true);
        const double ratio = median(pairs);
        const bool pass = ratio <= target;
        allPass = allPass && pass;
        say("%-10s %6zu %10.2f %10.2f %12.3f %10s %10.2f %10.2f", qPrintable(kind), pairs.size(), median(on),
            median(off), ratio, qPrintable(QStringLiteral("<= %1").arg(target)), median(cpuOn), median(cpuOff));
        say("RESULT colour-%s ratio=%.3f cpu-ratio=%.3f target<=%.2f %s", qPrintable(kind), ratio,
            median(cpuOn) / median(cpuOff), target, pass ? "PASS" : "MISS");
    }

    // The conversion alone, on one thread: what the helper shares with the decoder.
    const QImage photo = shown.image();
    const decode::colour::Conversion conversion =
        decode::colour::Conversion::of(iccprofiles::displayP3(), decode::colour::Layout::Rgb32);
    std::vector<double> alone;
    for (int r = 0; r < rounds; ++r) {
        QImage copy = photo.copy();
        const auto t0 = Clock::now();
        conversion.apply(copy.bits(), copy.bytesPerLine(), copy.width(), copy.height());
        alone.push_back(msSince(t0));
    }
    say("Display P3 to sRGB alone, one thread, the whole photo: %.2f ms", median(alone));
    return allPass ? 0 : 1;
}

} // namespace bench
