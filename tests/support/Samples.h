#pragma once
// Sample pictures made by other projects. A small set is kept in the tree (tests/data/samples,
// ZORVAN_SAMPLES, its files under copyleft licences apart in its copyleft folder) so that every
// test has real files to read on a clone of the project alone; the larger corpus it was taken
// from (ZORVAN_TESTDATA) has the same layout and, when it is there, widens the sweeps. Relative
// paths are the same in all three: "<format>/<class>/<file>", "<format>/ref/<file>",
// "metafile-eval/<set>/<file>".

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace samples {

inline QString inTree() { return QStringLiteral(ZORVAN_SAMPLES); }

// The tree's two folders of the same layout: the files under permissive licences (or made
// here), and those under copyleft licences with the licences' texts.
inline QStringList treeRoots() { return {inTree(), inTree() + QStringLiteral("/copyleft")}; }

inline QString corpus() { return QStringLiteral(ZORVAN_TESTDATA); }

// A file a test names: always read from the tree, from whichever of its folders holds it (the
// first one's path when neither does, so that REQUIRE_SAMPLE names it).
inline QString path(const QString &relative)
{
    for (const QString &root : treeRoots()) {
        const QString candidate = root + QLatin1Char('/') + relative;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return inTree() + QLatin1Char('/') + relative;
}

// The folders a sweep reads, the tree's first; the larger corpus only when it is there.
inline QStringList roots()
{
    QStringList found = treeRoots();
    const QFileInfo big(corpus());
    if (big.isDir() && big.canonicalFilePath() != QFileInfo(inTree()).canonicalFilePath())
        found << big.filePath();
    return found;
}

struct File {
    QString relative; // "<folder>/<name>", the same whichever root it came from
    QString path;
};

// Whether a sweep's folder must hold files in the tree.
enum class InTree { Required, MayBeEmpty };

// The files of a folder (relative, such as "bmp/good") in every root, by name; a file the tree
// holds is not listed again from the corpus. When the tree holds none there and it is required
// to, the first entry is the tree's folder itself: the test on that row fails (REQUIRE_SAMPLE)
// naming what is missing.
inline QList<File> files(const QString &folder, const QStringList &nameFilters = {},
                         InTree inTreeNeed = InTree::Required)
{
    QList<File> found;
    QSet<QString> seen;
    bool treeHolds = false;
    for (const QString &root : treeRoots())
        treeHolds = treeHolds || !QDir(root + QLatin1Char('/') + folder).entryList(nameFilters, QDir::Files).isEmpty();
    if (!treeHolds && inTreeNeed == InTree::Required)
        found.append({folder, inTree() + QLatin1Char('/') + folder});
    for (const QString &root : roots()) {
        const QDir dir(root + QLatin1Char('/') + folder);
        for (const QString &name : dir.entryList(nameFilters, QDir::Files, QDir::Name)) {
            const QString relative = folder + QLatin1Char('/') + name;
            if (!seen.contains(relative)) {
                seen.insert(relative);
                found.append({relative, dir.filePath(name)});
            }
        }
    }
    return found;
}

// The larger corpus's copy of a file the tree does not keep; empty when the corpus is not there.
inline QString corpusOnly(const QString &relative)
{
    const QString candidate = corpus() + QLatin1Char('/') + relative;
    return QFileInfo(candidate).isFile() ? candidate : QString();
}

} // namespace samples

// A sample the test needs is there, else the test fails naming it. (A _data function does not
// fail: with no rows Qt Test would stop the whole program. It adds the row, and the test fails.)
#define REQUIRE_SAMPLE(filePath)                                                                                       \
    QVERIFY2(QFileInfo(filePath).isFile(), qPrintable(QStringLiteral("sample missing: ") + (filePath)))
