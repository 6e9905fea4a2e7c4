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

#include <QAction>
#include <QDir>
#include <QProcess>

namespace bench {

int runMemoryChild(const QString &scenario, const QString &picture)
{
    Home home;
    home.saveOptions(QFileInfo(picture).absolutePath());
    {
        frmMain w;
        const bool empty = scenario == QLatin1String("empty");
        if (!w.Load(empty ? QStringList() : QStringList{picture}))
            return 2;
        w.show();
        waitShown(&w);
        if (frmKD *kd = w.activePictureWindow())
            waitWhole(kd);
        settle(300);
        if (scenario == QLatin1String("full") || scenario == QLatin1String("zoom")) {
            w.mnuFileFullWindow->trigger();
            settle(300);
            if (!w.fullView()) {
                say("no full-screen view");
                return 2;
            }
        }
        if (scenario == QLatin1String("zoom")) {
            for (int i = 0; i < 9; ++i) {
                w.fullView()->ZoomIn();
                settle(60);
            }
            settle(300);
            say("zoom=%.2f", double(KdMod::ZoomFactor));
        }
        settle(300);
        say("hwm=%lld rss=%lld", statusKb("VmHWM"), statusKb("VmRSS"));
        std::fflush(stdout);
        std::_Exit(0); // no tear-down: only the peak matters
    }
}

int runMemory(const QString &self, const QString &data, int rounds)
{
    const QString picture = QDir(data).filePath(QStringLiteral("start-large/large.jpg"));
    const QStringList scenarios{QStringLiteral("empty"), QStringLiteral("window"), QStringLiteral("full"),
                                QStringLiteral("zoom")};
    std::map<QString, std::vector<double>> hwm;
    for (int r = 0; r < rounds; ++r) {
        for (const QString &s : scenarios) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(self, {QStringLiteral("memory-child"), s, picture});
            child.waitForFinished(120000);
            const QByteArray out = child.readAllStandardOutput();
            const qsizetype at = out.indexOf("hwm=");
            if (at < 0) {
                say("scenario %s gave no figure: %s", qPrintable(s), out.constData());
                continue;
            }
            const qsizetype z = out.indexOf("zoom=");
            if (z >= 0 && r == 0)
                say("zoom scenario reached factor %s", out.mid(z + 5).split('\n').value(0).constData());
            hwm[s].push_back(out.mid(at + 4).split(' ').value(0).toDouble() / 1024.0);
        }
    }
    const double copyMb = 6000.0 * 4000 * 4 / (1024.0 * 1024.0);
    const double reference = median(hwm[QStringLiteral("empty")]) + copyMb;
    say("== memory: peak resident (VmHWM), MiB, platform %s", qgetenv("QT_QPA_PLATFORM").constData());
    say("reference = empty program + one decoded copy (%.1f MiB) = %.1f MiB", copyMb, reference);
    say("%-34s %4s %10s %10s", "scenario", "n", "median", "ratio");
    bool pass = true;
    for (const QString &s : scenarios) {
        const double m = median(hwm[s]);
        say("%-34s %4zu %10.1f %10.3f", qPrintable(s), hwm[s].size(), m, m / reference);
    }
    for (const QString &s : scenarios.mid(1)) {
        const double ratio = median(hwm[s]) / reference;
        const bool ok = ratio <= 1.2 && !hwm[s].empty();
        pass = pass && ok;
        say("RESULT memory-%s peak=%.1fMiB ratio=%.3f target<=1.2 %s", qPrintable(s), median(hwm[s]), ratio,
            ok ? "PASS" : "MISS");
    }
    return pass ? 0 : 1;
}

} // namespace bench
