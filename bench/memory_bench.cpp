// memory: peak resident memory (VmHWM) of a fresh child process per scenario: the empty
// program; a 6000 x 4000 picture in a window; then full screen; then zoomed 9 steps (2.8).
// Reference: the empty program's peak plus one decoded copy of the picture (6000 x 4000 x 4).

#include "common.h"
#include "data.h"
#include "harness.h"
#include "modes.h"

#include "common/KdMod.h"
#include "fullscreen/frmFull.h"
#include "readahead/PictureCache.h"

#include <algorithm>
#include <map>
#include <QAction>
#include <QDir>
#include <QProcess>

namespace bench {

namespace {

// Says why the scenario's figure cannot be taken and ends the child.
[[noreturn]] void refuse(const char *why)
{
    // Writes the reason as a "refused=" line, which runMemory reads from the child's stdout and
    // reports as the scenario's failure.
    say("refused=%s", why);
    // std::_Exit does not flush stdio buffers, so without this flush the parent could receive no
    // output at all.
    std::fflush(stdout);
    std::_Exit(Refused);
}

} // namespace

// Runs in a child process started by runMemory. Every path ends the process through std::_Exit,
// either with Refused or with 0 after the figures are printed, so the function never returns.
int runMemoryChild(const QString &scenario, const QString &picture)
{
    Home home;
    home.saveOptions(QFileInfo(picture).absolutePath());
    {
        frmMain w;
        const bool empty = scenario == QLatin1String("empty");
        if (!w.Load(empty ? QStringList() : QStringList{picture}))
            refuse("the main window did not load");
        w.show();
        waitShown(&w);
        frmKD *kd = w.activePictureWindow();
        // The figure is the memory of the photo shown: held whole, at its size.
        auto whole = [](const PictureBox *box) {
            // A picture that is still coming in, or held at another size, would understate the
            // memory of the full-size decoded photo.
            return box->picture().isComplete() && box->picture().size() == QSize(6000, 4000);
        };
        if (!empty && !(kd && waitWhole(kd) && whole(kd->P1)))
            refuse("the photo did not come whole in its window");
        settle(300);
        // The zoom scenario also passes through full screen first, so it measures full screen plus
        // zoom.
        if (scenario == QLatin1String("full") || scenario == QLatin1String("zoom")) {
            w.mnuFileFullWindow->trigger();
            settle(300);
            if (!w.fullView() || !whole(w.fullView()->I1))
                refuse("no full-screen view showing the photo");
        }
        if (scenario == QLatin1String("zoom")) {
            for (int i = 0; i < 9; ++i) {
                w.fullView()->ZoomIn();
                settle(60);
            }
            settle(300);
            say("zoom=%.2f", double(KdMod::ZoomFactor));
            // 2.79 instead of 2.8 allows for float rounding in the repeated zoom steps.
            if (KdMod::ZoomFactor < 2.79f)
                refuse("the zoom did not reach 2.8");
        }
        settle(300);
        // VmHWM is the process's peak resident size in kB; runMemory parses the first token after
        // "hwm=".
        say("hwm=%lld rss=%lld", statusKb("VmHWM"), statusKb("VmRSS"));
        std::fflush(stdout);
        // Skipping destructors keeps tear-down work out of the output and makes the exit quick.
        std::_Exit(0); // no tear-down: only the peak matters
    }
}

int runMemory(const QString &self, const QString &data, int rounds)
{
    const QString picture = QDir(data).filePath(QStringLiteral("start-large/large.jpg"));
    const QStringList scenarios{QStringLiteral("empty"), QStringLiteral("window"), QStringLiteral("full"),
                                QStringLiteral("zoom")};
    std::map<QString, std::vector<double>> hwm;
    std::map<QString, QStringList> failures;
    for (int r = 0; r < rounds; ++r) {
        for (const QString &s : scenarios) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(self, {QStringLiteral("memory-child"), s, picture});
            const bool ended = child.waitForFinished(120000);
            const QByteArray out = child.readAllStandardOutput();
            const qsizetype at = out.indexOf("hwm=");
            const qsizetype why = out.indexOf("refused=");
            // Takes the first space-separated token after "hwm=": "hwm=812345 rss=..." gives
            // 812345. A missing tag gives -1 and an unparsable token gives 0, and both are
            // rejected below by kb <= 0.
            const double kb = at < 0 ? -1 : out.mid(at + 4).split(' ').value(0).toDouble();
            if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || kb <= 0) {
                // A refusal reason is preferred, and is cut at its line end. Otherwise a timeout
                // is distinguished from a child that ended without a figure.
                const QString reason = why >= 0 ? QString::fromLocal8Bit(out.mid(why + 8).split('\n').value(0))
                                       : !ended ? QStringLiteral("the child did not end in 120 s")
                                                : QStringLiteral("the child gave no figure");
                say("scenario %s: %s", qPrintable(s), qPrintable(reason));
                failures[s] << reason;
                // A child still running after the timeout is killed before the next one starts.
                if (!ended)
                    child.kill();
                continue;
            }
            const qsizetype z = out.indexOf("zoom=");
            if (z >= 0 && r == 0)
                say("zoom scenario reached factor %s", out.mid(z + 5).split('\n').value(0).constData());
            hwm[s].push_back(kb / 1024.0);
        }
    }
    // 6000 x 4000 pixels at 4 bytes each is 96,000,000 bytes, about 91.55 MiB.
    const double copyMb = 6000.0 * 4000 * 4 / (1024.0 * 1024.0);
    const QString empty = scenarios.first();
    // Example: an empty-program median of 150 MiB gives a reference of about 241.6 MiB, so a
    // scenario passes at up to about 289.9 MiB (ratio 1.2).
    const double reference = median(hwm[empty]) + copyMb;
    say("== memory: peak resident (VmHWM), MiB, platform %s", qgetenv("QT_QPA_PLATFORM").constData());
    say("reference = empty program + one decoded copy (%.1f MiB) = %.1f MiB", copyMb, reference);
    say("%-34s %4s %10s %10s", "scenario", "n", "median", "ratio");
    for (const QString &s : scenarios) {
        const double m = median(hwm[s]);
        say("%-34s %4zu %10.1f %10.3f", qPrintable(s), hwm[s].size(), m, m / reference);
    }
    int status = 0;
    // The empty scenario is only the baseline, so it gets no figure of its own.
    for (const QString &s : scenarios.mid(1)) {
        const QByteArray name = "memory-" + s.toLatin1();
        Figure figure(name.constData());
        // Failures of the empty run refuse every figure too, because each figure's reference
        // depends on it.
        for (const QString &scenario : {empty, s})
            for (const QString &why : failures[scenario])
                figure.refuseIf(true, "%s: %s", qPrintable(scenario), qPrintable(why));
        const double ratio = median(hwm[s]) / reference;
        status =
            std::max(status, figure.result(ratio <= 1.2, "peak=%.1fMiB ratio=%.3f target<=1.2", median(hwm[s]), ratio));
    }
    return status;
}

} // namespace bench
