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

#include <algorithm>
#include <optional>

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
    int status = 0;
    Picture shown; // the picture on screen while the next one decodes
    const QSize size(6000, 4000);
    for (const QString &kind : colourKinds()) {
        const QStringList files = colourPhotos(data, kind);
        const bool converted = kind == QLatin1String("p3") || kind == QLatin1String("adobe");
        const double target = converted ? 1.25 : 1.02;
        const QByteArray name = "colour-" + kind.toLatin1();
        Figure figure(name.constData());
        std::vector<double> on, off, pairs, cpuOn, cpuOff;
        int failed = 0;
        // Warm-up: the files in the page cache, the pool's buffers touched, the transform made.
        for (const QString &f : files)
            timedDecode(f, size, shown);
        // A figure for a conversion that changed nothing would measure nothing.
        decode::setColourManaged(false);
        figure.refuseIf(!timedDecode(files.first(), size, shown), "%s gave no picture", qPrintable(files.first()));
        const QImage asStored = shown.image();
        decode::setColourManaged(true);
        figure.refuseIf(!timedDecode(files.first(), size, shown), "%s gave no picture", qPrintable(files.first()));
        const bool changed = shown.image() != asStored;
        if (figure.refuseIf(changed != converted, "the pixels %s", converted ? "came out as stored" : "were changed")) {
            status = std::max(status, figure.result(false, "target<=%.2f", target));
            continue;
        }
        for (int r = 0; r < rounds; ++r) {
            for (int i = 0; i < files.size(); ++i) {
                std::optional<double> a, b;
                auto run = [&](bool managed, std::optional<double> &ms) {
                    decode::setColourManaged(managed);
                    const double c0 = cpuMs();
                    ms = timedDecode(files.at(i), size, shown);
                    (managed ? cpuOn : cpuOff).push_back(cpuMs() - c0);
                };
                if ((r + i) % 2) {
                    run(true, a);
                    run(false, b);
                } else {
                    run(false, b);
                    run(true, a);
                }
                failed += !a + !b;
                if (!a || !b)
                    continue;
                on.push_back(*a);
                off.push_back(*b);
                pairs.push_back(*a / *b);
            }
        }
        decode::setColourManaged(true);
        figure.refuseIf(failed > 0, "decodes that gave no whole picture: %d", failed);
        figure.expect(pairs.size(), qint64(rounds) * ColourPhotoCount, "pairs");
        const double ratio = median(pairs);
        say("%-10s %6zu %10.2f %10.2f %12.3f %10s %10.2f %10.2f", qPrintable(kind), pairs.size(), median(on),
            median(off), ratio, qPrintable(QStringLiteral("<= %1").arg(target)), median(cpuOn), median(cpuOff));
        status = std::max(status, figure.result(ratio <= target, "ratio=%.3f cpu-ratio=%.3f target<=%.2f", ratio,
                                                median(cpuOn) / median(cpuOff), target));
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
    return status;
}

} // namespace bench
