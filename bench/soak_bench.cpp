// soak: a slide show of many steps through a folder of mixed pictures and a few damaged files,
// in a real picture window; resident memory sampled every 500 steps must stay flat, and the
// only failure messages are the damaged files'.

#include "common.h"
#include "harness.h"
#include "modes.h"

#include "common/messages.h"
#include "decode/BufferPool.h"
#include "decode/metafile/Metafile.h"
#include "picture/frmKD.h"
#include "platform/memory.h"
#include "readahead/PictureCache.h"
#include "view/PictureBox.h"

#include <algorithm>
#include <map>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bench {

namespace {

// A metafile sample whose content is no WMF or EMF at all (say, another format under a .emf
// name) counts with the damaged files: its message is the right answer.
bool contentIsMetafile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return metafile::looksLikeMetafile(file.read(64));
}

} // namespace

int runSoak(const QString &data, int steps)
{
    platform::limitAllocatorArenas(); // as the program itself starts
    const QString folder = QDir(data).filePath(QStringLiteral("soak"));
    Home home;
    home.saveOptions(folder);
    QString current;
    std::map<QString, int> messagesFor;
    std::map<QString, QString> firstText;
    int messages = 0;
    setMessageSink([&](const QString &text, MsgIcon, const QString &) {
        ++messages;
        if (!firstText.count(current))
            firstText[current] = text.simplified().left(120);
        ++messagesFor[current];
    });
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    const std::initializer_list<const char *> figures = {"soak-memory", "soak-failures"};
    if (names.isEmpty())
        return refuseAll(figures, "no pictures in the soak folder");
    std::unique_ptr<frmMain> w;
    frmKD *kd = startOn(w, QDir(folder).filePath(names.first()));
    if (!kd)
        return refuseAll(figures, "the window did not start on the first file");
    const int n = int(kd->PicList.size());
    int damaged = 0, metafiles = 0;
    QStringList notMetafiles;
    for (const QString &name : kd->PicList) {
        damaged += name.startsWith(QLatin1String("zbad_"));
        metafiles += name.startsWith(QLatin1String("m_"));
        if (name.startsWith(QLatin1String("m_")) && !contentIsMetafile(QDir(folder).filePath(name)))
            notMetafiles << name;
    }
    auto isDamaged = [&](const QString &name) {
        return name.startsWith(QLatin1String("zbad_")) || notMetafiles.contains(name);
    };
    say("== soak: %d steps through %d files (%d metafiles, %d damaged); read-ahead budget %.0f MiB", steps, n,
        metafiles, damaged, double(PictureCache::instance().budget()) / 1048576.0);
    for (const QString &name : notMetafiles)
        say("sample %s holds no WMF/EMF by its content: counted with the damaged files", qPrintable(name));
    say("%8s %10s %10s %10s %10s", "step", "RSS MiB", "HWM MiB", "messages", "ms/step");
    std::vector<double> rss;
    int exceptions = 0, wrongPicture = 0;
    // Every 500 steps, at the first good file from then on, the window waits for its picture and
    // shows, by its pixels, the file decoded on its own: the steps read what they stepped to.
    bool checkDue = false;
    int checked = 0, unarrived = 0, unlike = 0;
    double checkingMs = 0; // the checks' waits are no step's time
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
        if (kd->P1->hasPicture() && !isDamaged(current) && QFileInfo(kd->P1->tag).fileName() != current)
            ++wrongPicture;
        QCoreApplication::processEvents();
        if (step % 500 == 0) {
            rss.push_back(double(statusKb("VmRSS")) / 1024.0);
            say("%8d %10.1f %10.1f %10d %10.2f", step, rss.back(), double(statusKb("VmHWM")) / 1024.0, messages,
                msSince(lastSample) / 500.0);
            lastSample = Clock::now();
            checkDue = true;
        }
        if (checkDue && !isDamaged(current)) {
            checkDue = false;
            ++checked;
            const auto t0 = Clock::now();
            if (!waitWhole(kd))
                ++unarrived;
            else if (fingerprint(kd->P1->picture()) != fingerprintOf(QDir(folder).filePath(current)))
                ++unlike;
            checkingMs += msSince(t0);
            lastSample += Clock::now() - t0;
        }
    }
    const double totalS = (msSince(start) - checkingMs) / 1000.0;
    int goodMessages = 0, badMessages = 0;
    for (const auto &[name, count] : messagesFor) {
        if (isDamaged(name))
            badMessages += count;
        else {
            goodMessages += count;
            say("failure message for a good file: %s (%d): %s", qPrintable(name), count, qPrintable(firstText[name]));
        }
    }
    for (const auto &[name, count] : messagesFor)
        if (isDamaged(name))
            say("damaged %-28s %d messages: %s", qPrintable(name), count, qPrintable(firstText[name]));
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
    // Flat: no growth over the second half (a leak would go on), and never more than the
    // read-ahead budget above the level after warm-up.
    const double budgetMiB = double(PictureCache::instance().budget()) / 1048576.0;
    say("%d steps checked by their pixels: %d pictures never came whole, %d unlike their file", checked, unarrived,
        unlike);
    const bool memPass = lateGrowth <= 4.0 && growth <= budgetMiB;
    const bool msgPass = goodMessages == 0 && exceptions == 0 && wrongPicture == 0;
    Figure memory("soak-memory"), failures("soak-failures");
    for (Figure *figure : {&memory, &failures}) {
        figure->expect(checked, steps / 500 - int(checkDue), "checks by pixels done");
        figure->refuseIf(unarrived > 0, "checked steps whose picture never came whole: %d", unarrived);
        figure->refuseIf(unlike > 0, "checked steps that showed other pixels than their file's: %d", unlike);
    }
    // Flat over the second half needs samples after warm-up, and the samples must be read.
    memory.expect(qint64(rss.size()), 3, "memory samples (a soak of 1,500 steps at least)");
    memory.refuseIf(std::any_of(rss.begin(), rss.end(), [](double v) { return v <= 0; }), "VmRSS was not read");
    const int flat =
        memory.result(memPass, "growth=%.1fMiB (target<=budget %.0fMiB) second-half=%.1fMiB (target<=4MiB)", growth,
                      budgetMiB, lateGrowth);
    const int status = std::max(flat, failures.result(msgPass,
                                                      "good-file-messages=%d damaged-file-messages=%d exceptions=%d "
                                                      "wrong=%d",
                                                      goodMessages, badMessages, exceptions, wrongPicture));
    setMessageSink({});
    w.reset();
    PictureCache::instance().clear();
    return status;
}

} // namespace bench
