// soak: a slide show of many steps through a folder of mixed pictures and a few damaged files,
// in a real picture window; resident memory sampled every 500 steps must stay flat, and the
// only failure messages are the damaged files'.

#include "common.h"
#include "harness.h"
#include "modes.h"

#include "common/PictureBox.h"
#include "common/messages.h"
#include "decode/BufferPool.h"
#include "decode/PictureCache.h"
#include "picture/frmKD.h"

#include <QDir>
#include <QFileInfo>
#include <map>

namespace bench {

int runSoak(const QString &data, int steps)
{
    const QString folder = QDir(data).filePath(QStringLiteral("soak"));
    Home home;
    home.saveOptions(folder);
    QString current;
    std::map<QString, int> messagesFor;
    int messages = 0;
    setMessageSink([&](const QString &, MsgIcon, const QString &) {
        ++messages;
        ++messagesFor[current];
    });
    auto w = std::make_unique<frmMain>();
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (names.isEmpty() || !w->Load(QDir(folder).filePath(names.first()))) {
        say("cannot start on %s", qPrintable(folder));
        return 2;
    }
    w->show();
    waitShown(w.get());
    frmKD *kd = w->activePictureWindow();
    if (!kd) {
        say("no picture window");
        return 2;
    }
    const int n = int(kd->PicList.size());
    int damaged = 0, metafiles = 0;
    for (const QString &name : kd->PicList) {
        damaged += name.startsWith(QLatin1String("zbad_"));
        metafiles += name.startsWith(QLatin1String("m_"));
    }
    say("== soak: %d steps through %d files (%d metafiles, %d damaged); read-ahead budget %.0f MiB", steps, n,
        metafiles, damaged, double(PictureCache::instance().budget()) / 1048576.0);
    say("%8s %10s %10s %10s %10s", "step", "RSS MiB", "HWM MiB", "messages", "ms/step");
    std::vector<double> rss;
    int exceptions = 0, wrongPicture = 0;
    auto lastSample = Clock::now();
    const auto start = Clock::now();
    for (int step = 1; step <= steps; ++step) {
        const int next = (kd->Pos + 1) % n;
        current = kd->PicList.at(next);
        try {
            kd->SetPos(kd->Pos + 1);
        } catch (...) {
            ++exceptions;
        }
        if (kd->P1->hasPicture() && !current.startsWith(QLatin1String("zbad_")) &&
            QFileInfo(kd->P1->tag).fileName() != current)
            ++wrongPicture;
        QCoreApplication::processEvents();
        if (step % 500 == 0) {
            rss.push_back(double(statusKb("VmRSS")) / 1024.0);
            say("%8d %10.1f %10.1f %10d %10.2f", step, rss.back(), double(statusKb("VmHWM")) / 1024.0, messages,
                msSince(lastSample) / 500.0);
            lastSample = Clock::now();
        }
    }
    const double totalS = msSince(start) / 1000.0;
    int goodMessages = 0, badMessages = 0;
    for (const auto &[name, count] : messagesFor) {
        if (name.startsWith(QLatin1String("zbad_")))
            badMessages += count;
        else {
            goodMessages += count;
            say("failure message for a good file: %s (%d)", qPrintable(name), count);
        }
    }
    for (const auto &[name, count] : messagesFor)
        if (name.startsWith(QLatin1String("zbad_")))
            say("damaged %-28s %d messages", qPrintable(name), count);
    // Flat: after warm-up (the first 1,000 steps), the highest later sample against the first.
    double growth = 0, lateGrowth = 0;
    if (rss.size() >= 3) {
        const double base = rss.at(1);
        for (size_t i = 2; i < rss.size(); ++i)
            growth = std::max(growth, rss.at(i) - base);
        const size_t mid = rss.size() / 2;
        lateGrowth = rss.back() - rss.at(mid);
    }
    say("%.1f s in all (%.2f ms a step); %d exceptions; %d wrong pictures; pool %d buffers", totalS,
        totalS * 1000.0 / steps, exceptions, wrongPicture, BufferPool::instance().pooledCount());
    // Flat means: no more than 8 MiB above the level after warm-up, at any later sample.
    const bool memPass = growth <= 8.0;
    const bool msgPass = goodMessages == 0 && exceptions == 0 && wrongPicture == 0;
    say("RESULT soak-memory growth=%.1fMiB (second half %.1fMiB) target<=8MiB %s", growth, lateGrowth,
        memPass ? "PASS" : "MISS");
    say("RESULT soak-failures good-file-messages=%d damaged-file-messages=%d exceptions=%d wrong=%d %s",
        goodMessages, badMessages, exceptions, wrongPicture, msgPass ? "PASS" : "MISS");
    setMessageSink({});
    w.reset();
    PictureCache::instance().clear();
    return memPass && msgPass ? 0 : 1;
}

} // namespace bench
