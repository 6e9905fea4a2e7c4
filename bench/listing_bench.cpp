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
#include <optional>
#include <QDirIterator>
#include <QListWidget>
#include <string>
#include <strings.h>

namespace bench {

namespace {

// Nothing when the folder cannot be read.
std::optional<double> bareReaddir(const QString &folder, size_t &count)
{
    const auto t0 = Clock::now();
    std::vector<std::string> names;
    DIR *dir = opendir(folder.toLocal8Bit().constData());
    if (!dir)
        return std::nullopt;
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

// Every list of the panel is in; false when 60 s passed first.
bool waitListed(frmMain &w)
{
    const auto t0 = Clock::now();
    while (!w.browsePanel()->File1->isListed() || !w.browsePanel()->Dir1->isListed()) {
        if (msSince(t0) > 60000)
            return false;
        settle(5);
    }
    return true;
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
    QListWidget plain;
    plain.setUniformItemSizes(true);
    plain.resize(200, 400);
    plain.show();
    // The names the list must hold, by the benchmark's own reading of the folder.
    const qsizetype pictures = leanListing(big).size();
    Figure figure("listing");
    figure.refuseIf(pictures == 0, "no pictures in %s", qPrintable(big));
    size_t nReaddir = 0, nIter = 0;
    qsizetype nList = 0, nLean = 0;
    int unread = 0, shortLists = 0, unfilled = 0;
    for (int r = 0; r < rounds; ++r) {
        // Rotating order, so no one always goes first.
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
            case 0:
                if (const auto ms = bareReaddir(big, nReaddir))
                    readdirMs.push_back(*ms);
                else
                    ++unread;
                break;
            case 1: iterMs.push_back(bareIterator(big, nIter)); break;
            case 2: {
                auto t0 = Clock::now();
                const QStringList names = FileList::listFolder(big);
                listMs.push_back(msSince(t0));
                nList = names.size();
                shortLists += nList != pictures;
                t0 = Clock::now();
                list.setPath(big);
                list.repaint();
                fillMs.push_back(msSince(t0));
                unfilled += !list.isListed() || list.count() != pictures;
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
    figure.refuseIf(unread > 0, "readdir failures: %d", unread);
    figure.refuseIf(nReaddir < size_t(ListFileCount), "readdir saw %zu names of %d", nReaddir, ListFileCount);
    figure.refuseIf(shortLists > 0, "listFolder gave %lld names, not %lld (rounds: %d)", qlonglong(nList),
                    qlonglong(pictures), shortLists);
    figure.refuseIf(unfilled > 0, "the list did not hold the %lld names after setPath (rounds: %d)",
                    qlonglong(pictures), unfilled);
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
    int status = figure.result(ratio <= 2.0, "ratio=%.3f (vs QDirIterator %.3f) target<=2", ratio,
                               median(fillMs) / median(iterMs));

    // Start: construct, browse folder, load one picture, shown and painted.
    say("== start on a folder of %d files vs a folder of 2, ms", ListFileCount);
    Figure start("listing-start");
    std::vector<double> startBig, startTwo;
    int listings = 0, unloaded = 0, unlisted = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool isBig = (r + k) % 2 == 0;
            const QString folder = isBig ? big : two;
            home.saveOptions(folder);
            const auto t0 = Clock::now();
            auto w = std::make_unique<frmMain>();
            QObject::connect(w->browsePanel()->File1, &FileList::pathChanged, [&] { listings += isBig && r == 0; });
            w->setBrowseFolder(folder);
            const bool loaded = w->Load({QDir(folder).filePath(QStringLiteral("aaa_first.jpg"))});
            w->show();
            w->repaint();
            const double dt = msSince(t0);
            // The lists are waited for here: the start timed holds the folder's names.
            FileList *names = w->browsePanel()->File1;
            unloaded += !loaded || !w->activePictureWindow();
            unlisted += !names->isListed() || names->count() != (isBig ? pictures : 2);
            (isBig ? startBig : startTwo).push_back(dt);
            settle(30);
            w.reset();
            PictureCache::instance().clear();
            settle(30);
        }
    }
    start.refuseIf(unloaded > 0, "starts that opened no picture window: %d", unloaded);
    start.refuseIf(unlisted > 0, "starts that did not list their folder's names: %d", unlisted);
    const double slower = median(startBig) - median(startTwo);
    say("%-44s %8s %10s", "start", "n", "median");
    say("%-44s %8zu %10.2f", "folder of 2", startTwo.size(), median(startTwo));
    say("%-44s %8zu %10.2f", "folder of 20,000", startBig.size(), median(startBig));
    say("the file list was filled %d times for one start on the big folder (after construction)", listings);
    status = std::max(status, start.result(slower <= 60.0, "slower=%.1fms target<=60ms", slower));
    return std::max(status, runStartBesideHugeFolder(data, rounds));
}

namespace {

// A folder of the start figures: its names, and what its first picture shows.
struct Folder {
    QString path;
    int names = 0;
    QString first() const { return QDir(path).filePath(QStringLiteral("aaa_first.jpg")); }
    Fingerprint shows;
};

// The window's picture is folder's first, whole; refuses the figure when it is not.
bool showsFirst(Figure &figure, frmKD *kd, const Folder &folder)
{
    if (figure.refuseIf(!kd, "no picture window"))
        return false;
    if (figure.refuseIf(!waitWhole(kd), "the picture never came whole"))
        return false;
    return !figure.refuseIf(folder.shows.isEmpty() || fingerprint(kd->P1->picture()) != folder.shows,
                            "the window showed other pixels than %s", qPrintable(folder.first()));
}

// All of folder's names are listed in the panel; refuses the figure when they are not.
bool listsAll(Figure &figure, frmMain &w, const Folder &folder)
{
    if (figure.refuseIf(!waitListed(w), "the lists were not in after 60 s"))
        return false;
    const int count = w.browsePanel()->File1->count();
    return !figure.refuseIf(count != folder.names, "the list held %d names of %d", count, folder.names);
}

// From the main window's construction to the picture whole and painted: the program started
// on a picture of folder, the browse panel remembering that folder. Nothing when it did not
// come (the figure refused).
std::optional<double> startToPicture(Figure &figure, const Home &home, const Folder &folder)
{
    home.saveOptions(folder.path);
    const auto t0 = Clock::now();
    auto w = std::make_unique<frmMain>();
    w->Load({folder.first()});
    w->show();
    frmKD *kd = w->activePictureWindow();
    if (kd)
        waitWhole(kd);
    w->repaint();
    const double dt = msSince(t0);
    const bool shown = showsFirst(figure, kd, folder);
    const bool listed = listsAll(figure, *w, folder); // the next round starts with nothing read
    w.reset();
    PictureCache::instance().clear();
    settle(30);
    return shown && listed ? std::optional<double>(dt) : std::nullopt;
}

// A step's cost in folder, its picture read already: the window started on the folder's
// first picture, its list in, each step back to that picture (Left) timed to its paint; the
// median of steps, ms. Nothing when a step did not come (the figure refused).
std::optional<double> stepInFolder(Figure &figure, const Home &home, const Folder &folder, int steps)
{
    home.saveOptions(folder.path);
    frmMain w;
    w.Load({folder.first()});
    w.show();
    frmKD *kd = w.activePictureWindow();
    if (!showsFirst(figure, kd, folder) || !listsAll(figure, w, folder))
        return std::nullopt;
    std::vector<double> times;
    for (int i = 0; i < steps; ++i) {
        const auto t0 = Clock::now();
        kd->step(Step::First);
        waitWhole(kd);
        kd->repaint();
        times.push_back(msSince(t0));
        if (!showsFirst(figure, kd, folder))
            return std::nullopt;
        settle(5);
    }
    PictureCache::instance().clear();
    return median(times);
}

} // namespace

int runStartBesideHugeFolder(const QString &data, int rounds)
{
    Folder folders[2] = {{QDir(data).filePath(QStringLiteral("list2")), 2, {}},
                         {QDir(data).filePath(QStringLiteral("list200k")), HugeListFileCount, {}}};
    for (Folder &f : folders)
        f.shows = fingerprintOf(f.first());
    Home home;
    say("== start to the picture: %d names beside it vs 2, ms (lists waited for / read on workers)", HugeListFileCount);
    // Both ways make the figure: the one waited for is its comparison.
    Figure start("listing-start-200k");
    std::vector<double> times[2][2]; // [on workers][huge]
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 4; ++k) {
            const int way = ((r + k) / 2) % 2, big = (r + k) % 2;
            browse::setListWaitLimit(way ? frmMain::ListWaitMs : -1);
            if (const auto ms = startToPicture(start, home, folders[big]))
                times[way][big].push_back(*ms);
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
    int status = start.result(slower[1] <= 50.0, "slower=%.1fms waited-for=%.1fms ratio=%.3f target<=50ms", slower[1],
                              slower[0], median(times[1][1]) / median(times[1][0]));

    // A step costs what it costs in a small folder.
    Figure step("listing-step-200k");
    browse::setListWaitLimit(frmMain::ListWaitMs);
    std::vector<double> steps[2];
    for (int r = 0; r < rounds; ++r)
        for (int big : {r % 2, 1 - r % 2})
            if (const auto ms = stepInFolder(step, home, folders[big], 20))
                steps[big].push_back(*ms);
    browse::setListWaitLimit(-1);
    const double stepSlower = median(steps[1]) - median(steps[0]);
    status = std::max(status, step.result(stepSlower <= 1.0, "step=%.2fms in-2=%.2fms slower=%.2fms target<=1ms",
                                          median(steps[1]), median(steps[0]), stepSlower));
    return status;
}

int runShare(const QString &folder, int rounds)
{
    Home home;
    say("== share: the longest wait of input while the panel goes to %s, ms", qPrintable(folder));
    // The names the list must hold, by the benchmark's own reading of the share.
    const qsizetype pictures = leanListing(folder).size();
    Figure figure("share-input-wait");
    figure.refuseIf(pictures == 0, "no pictures in %s", qPrintable(folder));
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
            figure.refuseIf(watch.capped, "the list was not in after 600 s");
            names = list->count();
            figure.refuseIf(names != pictures, "the list held %lld names of %lld", qlonglong(names),
                            qlonglong(pictures));
            waitListed(w);
        }
    }
    browse::setListWaitLimit(-1);
    say("%-44s %8s %10s", "lists", "names", "longest");
    say("%-44s %8lld %10.1f", "waited for (before)", qlonglong(names), median(longest[0]));
    say("%-44s %8lld %10.1f", "read on workers (now)", qlonglong(names), median(longest[1]));
    return figure.result(median(longest[1]) <= 16.0, "longest=%.1fms waited-for=%.1fms names=%lld target<=16ms",
                         median(longest[1]), median(longest[0]), qlonglong(names));
}

} // namespace bench
