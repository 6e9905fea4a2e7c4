// listing: filling the browse panel's file list for a folder of 20,000 files against a bare
// directory read of the same folder; starting the main window on that folder against a folder
// of two; start-up to the picture with 200,000 names beside it against 2, the lists waited for
// (as the window thread once read them) and read on workers (as the program does now).
// share: the window thread's longest wait for input while the browse panel goes to a folder on
// a slow share, the same two ways.

#include "common.h"
#include "data.h"
#include "harness.h"
#include "modes.h"

#include "browse/PicBrowse.h"
#include "picture/frmKD.h"
#include "picture/Step.h"
#include "readahead/PictureCache.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <QDirIterator>
#include <QListWidget>
#include <string>
#include <strings.h>

namespace bench {

namespace {

double bareReaddir(const QString &folder, size_t &count)
{
    const auto t0 = Clock::now();
    std::vector<std::string> names;
    DIR *dir = opendir(folder.toLocal8Bit().constData());
    if (!dir)
        return -1;
    while (dirent *e = readdir(dir))
        names.emplace_back(e->d_name);
    closedir(dir);
    count = names.size();
    return msSince(t0);
}

double bareIterator(const QString &folder, size_t &count)
{
    const auto t0 = Clock::now();
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        names << it.fileName();
    }
    count = size_t(names.size());
    return msSince(t0);
}

// For the analysis: what a lean listing could cost. readdir, the picture suffixes matched on
// the name's last four characters (any case), regular files by d_type, sorted by a case-folded
// key computed once per name.
QStringList leanListing(const QString &folder)
{
    struct Item {
        QString key, name;
    };
    std::vector<Item> items;
    DIR *dir = opendir(folder.toLocal8Bit().constData());
    if (!dir)
        return {};
    static const char *const suffixes[] = {".GIF", ".JPG", ".BMP", ".DIB", ".ICO", ".WMF", ".EMF"};
    while (dirent *e = readdir(dir)) {
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
            continue;
        const size_t len = strlen(e->d_name);
        if (len < 4)
            continue;
        const char *tail = e->d_name + len - 4;
        bool match = false;
        for (const char *s : suffixes)
            match = match || strncasecmp(tail, s, 4) == 0;
        if (!match)
            continue;
        const QString name = QString::fromLocal8Bit(e->d_name, qsizetype(len));
        items.push_back({name.toCaseFolded(), name});
    }
    closedir(dir);
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.key < b.key; });
    QStringList out;
    out.reserve(qsizetype(items.size()));
    for (Item &item : items)
        out << std::move(item.name);
    return out;
}

} // namespace

int runListing(const QString &data, int rounds)
{
    const QString big = QDir(data).filePath(QStringLiteral("list20k"));
    const QString two = QDir(data).filePath(QStringLiteral("list2"));
    Home home;

    say("== listing: folder of %d files, ms", ListFileCount);
    FileList list;
    list.resize(200, 400);
    list.show();
    waitShown(&list);
    std::vector<double> readdirMs, iterMs, listMs, fillMs, dirsMs, leanMs, addMs;
    qsizetype nLean = 0;
    QListWidget plain;
    plain.setUniformItemSizes(true);
    plain.resize(200, 400);
    plain.show();
    size_t nReaddir = 0, nIter = 0;
    qsizetype nList = 0;
    for (int r = 0; r < rounds; ++r) {
        // Rotating order, so no one always goes first.
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
            case 0: readdirMs.push_back(bareReaddir(big, nReaddir)); break;
            case 1: iterMs.push_back(bareIterator(big, nIter)); break;
            case 2: {
                auto t0 = Clock::now();
                const QStringList names = FileList::listFolder(big);
                listMs.push_back(msSince(t0));
                nList = names.size();
                t0 = Clock::now();
                list.setPath(big);
                list.repaint();
                fillMs.push_back(msSince(t0));
                break;
            }
            }
        }
        // The analysis rows: a lean listing, and filling a list widget with uniform item sizes.
        auto t1 = Clock::now();
        const QStringList lean = leanListing(big);
        leanMs.push_back(msSince(t1));
        nLean = lean.size();
        t1 = Clock::now();
        plain.setUpdatesEnabled(false);
        plain.clear();
        plain.addItems(lean);
        plain.setUpdatesEnabled(true);
        plain.repaint();
        addMs.push_back(msSince(t1));
        // What the folder list (DirList::setPath) reads of the same folder: its subfolders.
        const auto t0 = Clock::now();
        const QStringList dirs = QDir(big).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        dirsMs.push_back(msSince(t0));
        settle(5);
    }
    say("%-44s %8s %10s %10s", "what", "names", "median", "ratio");
    say("%-44s %8zu %10.2f %10s", "readdir (reference)", nReaddir, median(readdirMs), "1");
    say("%-44s %8zu %10.2f %10.3f", "QDirIterator, no pattern", nIter, median(iterMs),
        median(iterMs) / median(readdirMs));
    say("%-44s %8lld %10.2f %10.3f", "FileList::listFolder", qlonglong(nList), median(listMs),
        median(listMs) / median(readdirMs));
    say("%-44s %8d %10.2f %10.3f", "FileList::setPath + repaint (list + fill)", list.count(), median(fillMs),
        median(fillMs) / median(readdirMs));
    say("%-44s %8s %10.2f %10.3f", "(folder list: QDir::entryList(Dirs), analysis)", "", median(dirsMs),
        median(dirsMs) / median(readdirMs));
    say("%-44s %8lld %10.2f %10.3f", "(lean listing: readdir+suffix+folded sort)", qlonglong(nLean), median(leanMs),
        median(leanMs) / median(readdirMs));
    say("%-44s %8d %10.2f %10.3f", "(QListWidget uniform sizes: addItems+repaint)", plain.count(), median(addMs),
        median(addMs) / median(readdirMs));
    const double ratio = median(fillMs) / median(readdirMs);
    const bool listPass = ratio <= 2.0;
    say("RESULT listing ratio=%.3f (vs QDirIterator %.3f) target<=2 %s", ratio, median(fillMs) / median(iterMs),
        listPass ? "PASS" : "MISS");

    // Start: construct, browse folder, load one picture, shown and painted.
    say("== start on a folder of %d files vs a folder of 2, ms", ListFileCount);
    std::vector<double> startBig, startTwo;
    int listings = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool isBig = (r + k) % 2 == 0;
            const QString folder = isBig ? big : two;
            home.saveOptions(folder);
            const auto t0 = Clock::now();
            auto w = std::make_unique<frmMain>();
            QObject::connect(w->browsePanel()->File1, &FileList::pathChanged, [&] { listings += isBig && r == 0; });
            w->setBrowseFolder(folder);
            w->Load({QDir(folder).filePath(QStringLiteral("aaa_first.jpg"))});
            w->show();
            w->repaint();
            const double dt = msSince(t0);
            (isBig ? startBig : startTwo).push_back(dt);
            settle(30);
            w.reset();
            PictureCache::instance().clear();
            settle(30);
        }
    }
    const double slower = median(startBig) - median(startTwo);
    say("%-44s %8s %10s", "start", "n", "median");
    say("%-44s %8zu %10.2f", "folder of 2", startTwo.size(), median(startTwo));
    say("%-44s %8zu %10.2f", "folder of 20,000", startBig.size(), median(startBig));
    say("the file list was filled %d times for one start on the big folder (after construction)", listings);
    const bool startPass = slower <= 60.0;
    say("RESULT listing-start slower=%.1fms target<=60ms %s", slower, startPass ? "PASS" : "MISS");
    const bool hugePass = runStartBesideHugeFolder(data, rounds);
    return listPass && startPass && hugePass ? 0 : 1;
}

namespace {

// Every list of the panel is in (or 60 s have passed).
void waitListed(frmMain &w)
{
    const auto t0 = Clock::now();
    while ((!w.browsePanel()->File1->isListed() || !w.browsePanel()->Dir1->isListed()) && msSince(t0) < 60000)
        settle(5);
}

// From the main window's construction to the picture whole and painted: the program started
// on a picture of folder, the browse panel remembering that folder.
double startToPicture(const Home &home, const QString &folder)
{
    home.saveOptions(folder);
    const auto t0 = Clock::now();
    auto w = std::make_unique<frmMain>();
    w->Load({QDir(folder).filePath(QStringLiteral("aaa_first.jpg"))});
    w->show();
    if (frmKD *kd = w->activePictureWindow())
        waitWhole(kd);
    w->repaint();
    const double dt = msSince(t0);
    waitListed(*w); // the next round starts with nothing read
    w.reset();
    PictureCache::instance().clear();
    settle(30);
    return dt;
}

// A step's cost in folder, its picture read already: the window started on the folder's
// first picture, its list in, each step back to that picture (Left) timed to its paint; the
// median of steps, ms.
double stepInFolder(const Home &home, const QString &folder, int steps)
{
    home.saveOptions(folder);
    frmMain w;
    w.Load({QDir(folder).filePath(QStringLiteral("aaa_first.jpg"))});
    w.show();
    frmKD *kd = w.activePictureWindow();
    if (!kd)
        return -1;
    waitWhole(kd);
    waitListed(w);
    std::vector<double> times;
    for (int i = 0; i < steps; ++i) {
        const auto t0 = Clock::now();
        kd->step(Step::First);
        waitWhole(kd);
        kd->repaint();
        times.push_back(msSince(t0));
        settle(5);
    }
    PictureCache::instance().clear();
    return median(times);
}

} // namespace

bool runStartBesideHugeFolder(const QString &data, int rounds)
{
    const QString huge = QDir(data).filePath(QStringLiteral("list200k"));
    const QString two = QDir(data).filePath(QStringLiteral("list2"));
    Home home;
    say("== start to the picture: %d names beside it vs 2, ms (lists waited for / read on workers)", HugeListFileCount);
    std::vector<double> times[2][2]; // [on workers][huge]
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 4; ++k) {
            const int way = ((r + k) / 2) % 2, big = (r + k) % 2;
            browse::setListWaitLimit(way ? frmMain::ListWaitMs : -1);
            times[way][big].push_back(startToPicture(home, big ? huge : two));
        }
    }
    browse::setListWaitLimit(-1);
    say("%-44s %10s %10s %10s", "lists", "2 names", "200,000", "slower");
    double slower[2];
    for (int way : {0, 1}) {
        slower[way] = median(times[way][1]) - median(times[way][0]);
        say("%-44s %10.1f %10.1f %10.1f", way ? "read on workers (now)" : "waited for (before)", median(times[way][0]),
            median(times[way][1]), slower[way]);
    }
    const bool pass = slower[1] <= 50.0;
    say("RESULT listing-start-200k slower=%.1fms waited-for=%.1fms ratio=%.3f target<=50ms %s", slower[1], slower[0],
        median(times[1][1]) / median(times[1][0]), pass ? "PASS" : "MISS");

    // A step costs what it costs in a small folder.
    browse::setListWaitLimit(frmMain::ListWaitMs);
    std::vector<double> steps[2];
    for (int r = 0; r < rounds; ++r)
        for (int big : {r % 2, 1 - r % 2})
            steps[big].push_back(stepInFolder(home, big ? huge : two, 20));
    browse::setListWaitLimit(-1);
    const double stepSlower = median(steps[1]) - median(steps[0]);
    const bool stepPass = stepSlower <= 1.0;
    say("RESULT listing-step-200k step=%.2fms in-2=%.2fms slower=%.2fms target<=1ms %s", median(steps[1]),
        median(steps[0]), stepSlower, stepPass ? "PASS" : "MISS");
    return pass && stepPass;
}

int runShare(const QString &folder, int rounds)
{
    Home home;
    say("== share: the longest wait of input while the panel goes to %s, ms", qPrintable(folder));
    std::vector<double> longest[2];
    qsizetype names = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const int way = (r + k) % 2;
            home.saveOptions(home.dir.path());
            browse::setListWaitLimit(-1);
            frmMain w;
            w.Load({});
            w.show();
            waitShown(&w);
            browse::setListWaitLimit(way ? frmMain::ListWaitMs : -1);
            GapWatch watch;
            FileList *list = w.browsePanel()->File1;
            longest[way].push_back(watch.until([&] { w.setBrowseFolder(folder); },
                                               [&] { return list->path() == folder && list->isListed(); }, 600000));
            names = list->count();
            waitListed(w);
        }
    }
    browse::setListWaitLimit(-1);
    say("%-44s %8s %10s", "lists", "names", "longest");
    say("%-44s %8lld %10.1f", "waited for (before)", qlonglong(names), median(longest[0]));
    say("%-44s %8lld %10.1f", "read on workers (now)", qlonglong(names), median(longest[1]));
    const bool pass = median(longest[1]) <= 16.0;
    say("RESULT share-input-wait longest=%.1fms waited-for=%.1fms names=%lld target<=16ms %s", median(longest[1]),
        median(longest[0]), qlonglong(names), pass ? "PASS" : "MISS");
    return pass ? 0 : 1;
}

} // namespace bench
