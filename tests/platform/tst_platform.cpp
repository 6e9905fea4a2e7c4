// The platform layer: file lookups, volumes, the single-instance lock, code pages and top-most
// windows.

#include "common/Failure.h"
#include "platform/codepage.h"
#include "platform/commandline.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/lookup.h"
#include "platform/nativepath.h"
#include "platform/paths.h"
#include "platform/SingleInstance.h"
#include "platform/topmost.h"
#include "platform/volumes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Started as a helper process with ZORVAN_HOLD_LOCK=<path>: takes the lock, says "held" and keeps
// it until its input closes or it is killed.
const int lockHolder = [] {
    // The lambda runs during static initialization, before the main that QTEST_MAIN supplies. A
    // helper started with the variable set takes the lock and ends through _exit without ever
    // reaching the test runner. Without the variable it returns 0 and the normal test run goes on.
    const QByteArray path = qgetenv("ZORVAN_HOLD_LOCK");
    if (path.isEmpty())
        return 0;
    platform::SingleInstance instance(QString::fromLocal8Bit(path));
    // The helper exits with code 3 and prints nothing, so the parent's waitForReadyRead times out
    // instead of reading "held".
    if (!instance.acquire())
        _exit(3);
    // stdout is a pipe to the parent here and so is buffered. The flush makes "held" reach the
    // parent now rather than at exit.
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char c;
    // This blocks on standard input until end of file or an error. The parent never closes that
    // channel, so in practice the helper holds the lock until singleInstanceAcrossProcesses kills
    // it.
    while (read(0, &c, 1) > 0) {}
    // _exit does not unwind the stack, so instance's destructor never runs; the lock ends only
    // with the process.
    _exit(0);
}();

// Creates the file, or truncates an existing one, and writes one byte. It returns false if the
// open or the write fails, so callers can wrap it in QVERIFY.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
}

} // namespace

// Qt Test fixture: each private slot is a test run by QTEST_MAIN, and a slot ending in _data
// supplies the rows for the slot of the same name. The dir member holds the files that
// initTestCase makes and several tests share.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every other slot and fills dir with the pics and hidden-only folders that
    // findFirstFile's rows depend on.
    void initTestCase();

    void findFirstFile_data();
    void findFirstFile();
    void isHidden_data();
    void isHidden();
    void folderPaths_data();
    void folderPaths();

    void filesEndingInTakesRegularFilesOnly();
    void manyLinksAreLookedUp();
    void readerDeliversTheNewestOnly();
    void readerAnswers_data();
    void readerAnswers();
    void readerGoneBeforeItsAnswer();

    void volumesStartAtRoot();
    void volumeOfPicksLongestRoot();
    void checkVolumeReady();
    void deadFolderLeavesLookupsToOthers();

    void nativePaths_data();
    void nativePaths();
    void namesInAnyEncodingAreListedAndFound();
    void storedFolderKeepsItsBytes();
    void droppedUrlKeepsItsBytes();

    void toCodePage936_data();
    void toCodePage936();
    void fromCodePage_data();
    void fromCodePage();

    void splitCommandLine_data();
    void splitCommandLine();
    void commandLineArgumentsKeepTheirBytes();

    void singleInstanceInOneProcess();
    void singleInstanceAcrossProcesses();
    void lockOfDeadProcessDoesNotBlock();

    void setTopMostKeepsPlace();

private:
    // Removed with all its contents when the test object is destroyed. The tests that need
    // byte-named entries use RawFolder instead.
    QTemporaryDir dir;
};

void TestPlatform::initTestCase()
{
    // Marks the anonymous-namespace variable as used so it draws no unused warning; its
    // initializer is what runs the lock-holder mode.
    Q_UNUSED(lockHolder);
    // If the temporary folder could not be made, every later path built from dir would be
    // meaningless, so setup fails here.
    QVERIFY(dir.isValid());
    QDir d(dir.path());
    QVERIFY(d.mkdir("pics"));
    QVERIFY(d.mkdir("pics/d.JPG")); // a folder whose name matches
    // After this, pics holds b.JPG and note.txt as its only visible regular files. The hidden
    // .h.JPG and the folder d.JPG also match *.JPG, and the rows expect both to be passed over.
    QVERIFY(touch(dir.filePath("pics/.h.JPG")));
    QVERIFY(touch(dir.filePath("pics/b.JPG")));
    QVERIFY(touch(dir.filePath("pics/note.txt")));
    // This folder holds nothing but a dot file, so a pattern that matches only that file must give
    // no result.
    QVERIFY(d.mkdir("hidden-only"));
    QVERIFY(touch(dir.filePath("hidden-only/.x.gif")));
}

void TestPlatform::findFirstFile_data()
{
    QTest::addColumn<QString>("pattern");        // relative to the test folder
    QTest::addColumn<QStringList>("acceptable"); // none: nothing may be found

    // clang-format off
    QTest::newRow("exact name") << "pics/b.JPG" << QStringList{"b.JPG"};
    // Matching is case-sensitive here: B.jpg does not find b.JPG.
    QTest::newRow("other case") << "pics/B.jpg" << QStringList{};
    // The result is the bare file name, not the whole path.
    QTest::newRow("star") << "pics/*.JPG" << QStringList{"b.JPG"};
    QTest::newRow("question mark") << "pics/?.JPG" << QStringList{"b.JPG"};
    // The order in which matches come back is not fixed, so either visible regular file is
    // acceptable.
    QTest::newRow("star alone") << "pics/*" << QStringList{"b.JPG", "note.txt"};
    QTest::newRow("no match") << "pics/*.bmp" << QStringList{};
    QTest::newRow("hidden by name") << "pics/.h.JPG" << QStringList{};
    QTest::newRow("folder by name") << "pics/d.JPG" << QStringList{};
    QTest::newRow("only hidden files match") << "hidden-only/*.gif" << QStringList{};
    QTest::newRow("missing folder") << "nowhere/*.gif" << QStringList{};
    // A pattern that ends in a separator has an empty name part and matches nothing.
    QTest::newRow("ends in a separator") << "pics/" << QStringList{};
    // clang-format on
}

void TestPlatform::findFirstFile()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, acceptable);
    // An empty QString means nothing was found.
    const QString result = platform::findFirstFile(dir.filePath(pattern));
    // An empty acceptable list demands exactly an empty result, not merely a name missing from the
    // list.
    if (acceptable.isEmpty())
        QCOMPARE(result, QString());
    else
        QVERIFY2(acceptable.contains(result), qPrintable("found: " + result));
}

void TestPlatform::isHidden_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("hidden");
    // clang-format off
    QTest::newRow("dot file") << "/home/u/.hid.jpg" << true;
    QTest::newRow("plain") << "/home/u/a.jpg" << false;
    // Only the last component counts: a visible file inside a dot folder is not hidden.
    QTest::newRow("inside a dot folder") << "/home/u/.cache/a.jpg" << false;
    // A bare name with no folder part is judged the same way as the last component of a path.
    QTest::newRow("bare name") << ".a" << true;
    // clang-format on
}

void TestPlatform::isHidden()
{
    QFETCH(QString, path);
    QFETCH(bool, hidden);
    QCOMPARE(platform::isHidden(path), hidden);
}

// A folder as the lists show it, its parent, and an entry's path in it, roots included.
void TestPlatform::folderPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("entry");
    // clang-format off
    QTest::newRow("folder") << "/home/u/pics" << "/home/u/pics" << "/home/u" << "/home/u/pics/a.jpg";
    // Repeated trailing separators are all stripped for the shown form, but entryOf keeps the path
    // as given: "/home/u//" plus "a.jpg" gives "/home/u//a.jpg".
    QTest::newRow("trailing separators") << "/home/u//" << "/home/u" << "/home" << "/home/u//a.jpg";
    QTest::newRow("under the root") << "/home" << "/home" << "/" << "/home/a.jpg";
    // The root keeps its single slash when shown and has an empty parent; a lone name has no
    // parent either.
    QTest::newRow("the root") << "/" << "/" << "" << "/a.jpg";
    QTest::newRow("a name alone") << "pics" << "pics" << "" << "pics/a.jpg";
    // clang-format on
}

void TestPlatform::folderPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QFETCH(QString, parent);
    QFETCH(QString, entry);
    QCOMPARE(paths::withoutTrailingSeparator(path), shown);
    // The parent is taken from the already stripped form, so a trailing separator never produces a
    // parent equal to the folder itself.
    QCOMPARE(paths::parentFolder(shown), parent);
    QCOMPARE(paths::entryOf(path, QStringLiteral("a.jpg")), entry);
}

void TestPlatform::volumesStartAtRoot()
{
    const QStringList roots = platform::volumes();
    QVERIFY(!roots.isEmpty());
    // The root must come first and appear exactly once, whatever else is mounted.
    QCOMPARE(roots.first(), QStringLiteral("/"));
    QCOMPARE(roots.count(QStringLiteral("/")), 1);
    for (const QString &root : roots) {
        QVERIFY2(roots.count(root) == 1, qPrintable("listed twice: " + root));
        QVERIFY2(root.startsWith('/'), qPrintable(root));
        QVERIFY2(root == "/" || !root.endsWith('/'), qPrintable(root));
        // A separator is appended before the prefix test, so a root such as "/device" passes while
        // "/dev/shm" fails.
        for (const char *pseudo : {"/proc", "/sys", "/dev"})
            QVERIFY2(root != pseudo && !root.startsWith(QString(pseudo) + '/'), qPrintable(root));
    }
}

void TestPlatform::volumeOfPicksLongestRoot()
{
    QCOMPARE(platform::volumeOf("/"), QStringLiteral("/"));
    const QStringList roots = platform::volumes();
    for (const QString &root : roots) {
        if (root == "/")
            continue;
        QCOMPARE(platform::volumeOf(root), root);
        // "/" is also a prefix of this path, so getting the mount point back shows that the
        // longest matching root wins.
        QCOMPARE(platform::volumeOf(root + "/sub/x.jpg"), root);
        // A longer name that merely starts with the root is not on that volume.
        const QString sibling = root + "x/y.jpg";
        // For example, a root "/mnt/a" must not claim "/mnt/ax/y.jpg"; a root only counts when a
        // separator or the end of the path follows it.
        QVERIFY2(platform::volumeOf(sibling) != root, qPrintable(sibling));
    }
    const QString unknown = "/zorvan-no-such-mount/a.jpg";
    // The fallback to "/" is checked only when no mount of that name exists on this machine.
    if (!roots.contains("/zorvan-no-such-mount"))
        QCOMPARE(platform::volumeOf(unknown), QStringLiteral("/"));
}

void TestPlatform::checkVolumeReady()
{
    // The root is always present, so this must return without throwing Failure.
    platform::checkVolumeReady("/");
    QVERIFY_THROWS_EXCEPTION(Failure, platform::checkVolumeReady(dir.filePath("gone")));
    try {
        // QVERIFY_THROWS_EXCEPTION has already shown that this throws, so the catch block always
        // runs and checks the message.
        platform::checkVolumeReady(dir.filePath("gone"));
    } catch (const Failure &f) {
        QVERIFY(f.description().contains(dir.filePath("gone")));
    }
    // A volume whose look-up hangs (a share that stopped answering) is not waited for.
    QSemaphore share;
    std::atomic<bool> asked{false}, timedOut{false};
    // The hook runs for each look-up with the path being looked up. It reacts only to dir's own
    // path and blocks for up to 10 s on a semaphore that starts with no permits.
    platform::setLookupHook([&](const QString &path) {
        if (path != dir.path())
            return;
        asked = true;
        // timedOut becomes true only if the full 10 s pass with no release.
        if (!share.tryAcquire(1, 10000))
            timedOut = true;
    });
    // The guard runs even when a QVERIFY returns early. It wakes a still-blocked hook and removes
    // the hook, so later tests' look-ups are not intercepted.
    auto unhook = qScopeGuard([&] {
        share.release();
        platform::setLookupHook({});
    });
    // This must return while the hook is still blocked. If the call waited for the look-up, the
    // hook would wait its full 10 s first, and timedOut would already be true below.
    platform::checkVolumeReady(dir.path());
    QTRY_VERIFY(asked.load()); // the look-up was asked for, on a thread of its own
    // Releasing now wakes the hook long before its 10 s limit, which is why timedOut must still be
    // false.
    share.release();
    QVERIFY(!timedOut.load());
}

// A share that stopped answering strands a few look-up threads, never all of them: after many
// steps onto its files, files elsewhere are still looked up, the missing and the present alike.
void TestPlatform::deadFolderLeavesLookupsToOthers()
{
    // The hook traps only look-ups directly inside dead. The comparison shows that folderOf
    // returns the folder with its trailing separator.
    const QString dead = dir.filePath("dead");
    QVERIFY(QDir().mkpath(dead));
    QSemaphore share;
    // stuck counts every look-up ever trapped; inside counts those blocked right now.
    std::atomic<int> stuck{0}, inside{0};
    platform::setLookupHook([&](const QString &path) {
        if (paths::folderOf(path) != dead + paths::separator())
            return;
        inside.fetch_add(1);
        // Each trapped look-up waits up to 30 s on a semaphore that nothing releases until the
        // guard runs.
        stuck.fetch_add(1);
        (void)share.tryAcquire(1, 30000);
        inside.fetch_sub(1);
    });
    // The guard first unhooks so no new look-up is trapped, then frees up to 1000 waiters, then
    // waits for inside to reach zero. The hook captures share and both counters by reference, so
    // no hook thread may still touch them after this function returns.
    auto unhook = qScopeGuard([&] {
        platform::setLookupHook({});
        share.release(1000);
        (void)QTest::qWaitFor([&] { return inside.load() == 0; }, 30000); // the share answers at last
    });
    // There are 40 files with two calls each, 80 look-ups in all, each given only 40 ms while its
    // look-up stays blocked.
    for (int i = 0; i < 40; ++i) {
        const QString file = paths::join(dead, QStringLiteral("p%1.jpg").arg(i));
        QVERIFY(!platform::statWithin(file, 40)); // no answer: the share does not give one
        QVERIFY(!platform::findFileWithin(file, 40));
    }
    // At least one look-up must actually have hit the hook; otherwise the loop above proved
    // nothing about stuck threads.
    QVERIFY(stuck.load() > 0);
    const QString present = dir.filePath("here.jpg");
    {
        QFile file(present);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A missing file yields an answer whose exists is false, not a missing answer. Getting one
    // shows a look-up thread was still free, and 5000 ms leaves room for a slow machine.
    const auto missing = platform::statWithin(dir.filePath("missing.jpg"), 5000);
    QVERIFY(missing);
    QVERIFY(!missing->exists);
    // A file that is present comes back as an answer carrying its bare name.
    const auto found = platform::findFileWithin(present, 5000);
    QVERIFY(found);
    QCOMPARE(found->name, QStringLiteral("here.jpg"));
}

void TestPlatform::toCodePage936_data()
{
    // KD.CFG's folder: written as GBK, read back; what GBK lacks comes back as '?'.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readBack");
    // Each repeat is 6 characters and 10 GBK bytes (4 + 4 + 1 + 1), so this row checks 120000
    // characters against 200000 bytes.
    const QString longPath = QStringLiteral("图片/路径 ").repeated(20000);
    // clang-format off
    QTest::newRow("ascii") << "C:\\PIC" << QByteArray("C:\\PIC") << "C:\\PIC";
    QTest::newRow("empty") << "" << QByteArray() << "";
    QTest::newRow("two chinese chars") << "图片" << QByteArray::fromHex("cdbcc6ac") << "图片";
    QTest::newRow("mixed") << "D:\\路径\\a" << QByteArray("D:\\") + QByteArray::fromHex("c2b7beb6") + "\\a" << "D:\\路径\\a";
    // In code page 936 the euro sign is the single byte 0x80.
    QTest::newRow("euro sign of code page 936") << "€5" << QByteArray("\x80" "5") << "€5";
    QTest::newRow("traditional form in gbk") << "圖" << QByteArray::fromHex("88 44") << "圖";
    // The emoji is a surrogate pair in UTF-16, yet it becomes one '?', not two.
    QTest::newRow("emoji is one question mark") << "a\U0001F600b" << QByteArray("a?b") << "a?b";
    // An unpaired surrogate, at the start, at the end or on its own, becomes one '?' and the text
    // around it is kept.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + "z" << QByteArray("?z") << "?z";
    QTest::newRow("lone high surrogate at the end") << "z" + QString(QChar(0xD83D)) << QByteArray("z?") << "z?";
    QTest::newRow("lone low surrogate") << "z" + QString(QChar(0xDE00)) + "y" << QByteArray("z?y") << "z?y";
    // A character GBK has no byte form for is written as '?', and that '?' is what comes back on
    // reading.
    QTest::newRow("hangul missing from gbk") << "x\uD7A3" << QByteArray("x?") << "x?";
    QTest::newRow("long path") << longPath << QByteArray::fromHex("cdbcc6ac2fc2b7beb620").repeated(20000) << longPath;
    // clang-format on
}

void TestPlatform::toCodePage936()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    const QByteArray written = platform::toCodePage936(text);
    // Both sides are compared as spaced hex, so a failure shows readable byte values.
    QCOMPARE(written.toHex(' '), bytes.toHex(' '));
    // Reading the bytes back must give readBack. This equals text except where characters were
    // replaced by '?'.
    QCOMPARE(platform::fromCodePage936(written), readBack);
}

void TestPlatform::fromCodePage_data()
{
    // Metafile text in its font's code page, whole strings, damage read as '?'.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("gbk") << QByteArray::fromHex("cdbcc6ac") << 936 << "图片";
    // A lead byte with an invalid second byte becomes one '?', and the following space is still
    // decoded as a space.
    QTest::newRow("gbk lead byte before a space") << QByteArray("a\x81 b") << 936 << "a? b";
    // A lead byte cut off by the end of the data becomes one '?'.
    QTest::newRow("gbk cut in a character") << QByteArray("a\xcd") << 936 << "a?";
    QTest::newRow("shift-jis with nec signs") << QByteArray::fromHex("82a0878a") << 932 << "あ㈱";
    // Five bytes give four characters: each NUL byte stays in the text instead of ending it.
    QTest::newRow("gbk keeps a nul of its own") << QByteArray::fromHex("6100cdbc00") << 936 << QStringView(u"a\0图\0", 4).toString();
    QTest::newRow("shift-jis lead byte before a space") << QByteArray::fromHex("418220") << 932 << "A? ";
    QTest::newRow("shift-jis cut in a character") << QByteArray::fromHex("4182") << 932 << "A?";
    QTest::newRow("unified hangul code") << QByteArray::fromHex("8141b0a1") << 949 << "갂가";
    QTest::newRow("big5") << QByteArray::fromHex("a4a4a4e5") << 950 << "中文";
    QTest::newRow("big5 cut in a character") << QByteArray::fromHex("a4a441a4") << 950 << "中A?";
    QTest::newRow("johab hangul") << QByteArray::fromHex("8861d3bd8862") << 1361 << "가힣각";
    QTest::newRow("johab letters alone") << QByteArray::fromHex("884184618444") << 1361 << "ㄱㅏㄳ";
    QTest::newRow("johab hanja and symbols") << QByteArray::fromHex("e031d931dea1f9fe") << 1361 << "伽\u3000А詰";
    QTest::newRow("johab ascii between") << QByteArray("a\x88\x61" "b") << 1361 << "a가b";
    // The two bytes give '?' and then U+0001: the second byte is kept as a character of its own.
    QTest::newRow("johab letters that make nothing") << QByteArray::fromHex("8401") << 1361 << "?\u0001";
    // Both bytes of this pair become '?'.
    QTest::newRow("johab letter row written as hangul") << QByteArray::fromHex("daa1") << 1361 << "??";
    QTest::newRow("johab cut in a character") << QByteArray::fromHex("4188") << 1361 << "A?";
    QTest::newRow("oem 437") << QByteArray::fromHex("82b0e1") << 437 << "é░ß";
    QTest::newRow("thai 874") << QByteArray::fromHex("a1") << 874 << "ก";
    QTest::newRow("central european 1250") << QByteArray::fromHex("8a9e") << 1250 << "Šž";
    QTest::newRow("cyrillic 1251") << QByteArray::fromHex("cff0e8e2e5f2") << 1251 << "Привет";
    QTest::newRow("western 1252") << QByteArray("caf\xe9 \x80") << 1252 << "café €";
    QTest::newRow("greek 1253") << QByteArray::fromHex("e1e2e3") << 1253 << "αβγ";
    // Byte 0xCA has no character in code page 1255 and reads as '?', while the letter before it
    // decodes normally.
    QTest::newRow("hebrew hole 1255") << QByteArray::fromHex("e0ca") << 1255 << "א?";
    QTest::newRow("utf-8") << QByteArray("\xe5\x9b\xbe") << 65001 << "图";
    // Code page 12345 is not recognized, so each byte maps to the character of the same value:
    // 0xE9 gives é.
    QTest::newRow("unknown page reads latin-1") << QByteArray("\xe9") << 12345 << "é";
    QTest::newRow("empty") << QByteArray() << 936 << "";
    // clang-format on
}

void TestPlatform::fromCodePage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QCOMPARE(platform::fromCodePage(bytes, codePage), text);
    // For code page 936 the dedicated decoder must agree with the general one on every row.
    if (codePage == 936)
        QCOMPARE(platform::fromCodePage936(bytes), text);
}

void TestPlatform::splitCommandLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    // clang-format off
    QTest::newRow("one") << "a.jpg" << QStringList{"a.jpg"};
    QTest::newRow("two") << "a.jpg b.jpg" << QStringList{"a.jpg", "b.jpg"};
    // Splitting happens at every single space, so two spaces in a row give an empty argument
    // between them.
    QTest::newRow("two spaces") << "a.jpg  b.jpg" << QStringList{"a.jpg", "", "b.jpg"};
    // Quotes group nothing and stay in the arguments as plain characters.
    QTest::newRow("quotes are plain") << "\"my pic.jpg\"" << QStringList{"\"my", "pic.jpg\""};
    QTest::newRow("tab is no separator") << "a.jpg\tb.jpg" << QStringList{"a.jpg\tb.jpg"};
    // clang-format on
}

void TestPlatform::splitCommandLine()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QCOMPARE(platform::splitCommandLine(text), arguments);
}

// Each argument is one path as the file manager passed it: spaces kept, blanks kept (the start-up
// skips them), and a GBK name's bytes come back whole.
void TestPlatform::commandLineArgumentsKeepTheirBytes()
{
    // Each array owns its bytes, and argv points into them, so they must outlive the call. The
    // last name is GBK bytes, not valid UTF-8.
    QByteArray program("zorvan"), spaced("My Pictures/a b.jpg"), blank(" "), gbk("\xb2\xe2\xca\xd4.jpg");
    char *argv[] = {program.data(), spaced.data(), blank.data(), gbk.data(), nullptr};
    // argc is 4 and leaves out the terminating null pointer. argv[0], the program, is dropped, so
    // three arguments come back.
    const QStringList arguments = platform::commandLineArguments(4, argv);
    QCOMPARE(arguments.size(), 3);
    QCOMPARE(arguments.at(0), QStringLiteral("My Pictures/a b.jpg"));
    QCOMPARE(arguments.at(1), QStringLiteral(" "));
    // The GBK name survives the trip through QString: converting it back gives the original bytes
    // unchanged.
    QCOMPARE(platform::toNativePath(arguments.at(2)), gbk);
    // With only the program name there are no arguments at all.
    QCOMPARE(platform::commandLineArguments(1, argv), QStringList());
}

void TestPlatform::singleInstanceInOneProcess()
{
    const QString lock = dir.filePath("one.lock");
    {
        // Both objects live in the same process, so this checks the lock within one process, not
        // just across processes.
        platform::SingleInstance first(lock);
        QVERIFY(first.acquire());
        QVERIFY(first.acquire()); // asking again keeps it
        platform::SingleInstance second(lock);
        QVERIFY(!second.acquire());
        // A refused instance stays refused when it asks again.
        QVERIFY(!second.acquire());
    }
    // The first one is gone, its lock with it.
    platform::SingleInstance third(lock);
    QVERIFY(third.acquire());
}

void TestPlatform::singleInstanceAcrossProcesses()
{
    const QString lock = dir.filePath("shared.lock");
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZORVAN_HOLD_LOCK", lock);
    holder.setProcessEnvironment(env);
    // The helper is this same test binary; the static initializer at the top sees ZORVAN_HOLD_LOCK
    // and takes the lock.
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForStarted());
    // This waits up to 10 s for the helper's "held" line, so the lock is surely taken before the
    // checks below.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    // The temporary instance asks once and is destroyed at the end of the statement.
    QVERIFY(!platform::SingleInstance(lock).acquire());
    // However old the lock file, a running owner keeps it.
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Setting the file's modification time two days back shows that age alone does not make
        // the lock stale.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    QVERIFY(!platform::SingleInstance(lock).acquire());

    // Killed without a chance to clean up: the lock file stays, but no longer counts.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(QFile::exists(lock));
    platform::SingleInstance next(lock);
    QVERIFY(next.acquire());
}

void TestPlatform::lockOfDeadProcessDoesNotBlock()
{
    // A process id that was in use a moment ago and no longer is.
    QProcess gone;
    // The true program exits at once, so the process id it had is no longer in use once
    // waitForFinished returns.
    gone.start("true", {});
    QVERIFY(gone.waitForStarted());
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished());

    const QString lock = dir.filePath("stale.lock");
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file names that exited pid together with this machine's host name, so it describes a
    // local owner that no longer runs.
    file.write(QByteArray::number(pid) + "\nzorvan\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    file.close();

    platform::SingleInstance instance(lock);
    QVERIFY(instance.acquire());
    platform::SingleInstance another(lock);
    // After the takeover, the new owner really holds the lock: a second instance is refused.
    QVERIFY(!another.acquire());
}

void TestPlatform::setTopMostKeepsPlace()
{
    platform::setTopMost(nullptr, true); // nothing to do, and no crash

    QWidget window;
    window.setGeometry(120, 90, 300, 200);
    window.show();
    // This waits until the window is exposed, so that before records the geometry after any
    // placement by the window manager.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.geometry();

    // Changing a visible widget's window flags in Qt hides it. The checks that follow require
    // setTopMost to leave the window shown and at the same geometry.
    platform::setTopMost(&window, true);
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);

    // Clearing the flag must keep the window shown and in place as well.
    platform::setTopMost(&window, false);
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);

    // A hidden window gets the flag and stays hidden.
    QWidget hidden;
    // setTopMost must not show a widget that was never shown.
    platform::setTopMost(&hidden, true);
    QVERIFY(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!hidden.isVisible());
}

void TestPlatform::filesEndingInTakesRegularFilesOnly()
{
    QTemporaryDir folder;
    // The names include near misses: "jpg" with no dot, "d.jpgx", and "c.txt". Further down come a
    // folder named like an image, a dangling link and a FIFO, none of which may be listed.
    for (const char *name :
         {"a.JPG", "b.gif", "c.txt", ".h.bmp", "jpg", "d.jpgx", "Zebra.bmp", "\xc3\xa4pfel.gif", "\xc3\x84rger.jpg",
          "B.GIF", "holiday_2024_day_B.jpg", "Holiday_2024_day_a.jpg", "HOLIDAY_2024_day_C.jpg"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.jpg")));
    QVERIFY(QFile::link(folder.filePath("a.JPG"), folder.filePath("link.jpg")));
    QVERIFY(QFile::link(folder.filePath("gone.jpg"), folder.filePath("dangling.jpg")));
    // A FIFO named .jpg is not a regular file and must be left out.
    QCOMPARE(mkfifo(QFile::encodeName(folder.filePath("pipe.jpg")).constData(), 0600), 0);

    // Sorted without regard to case, also where long names differ late, letters beyond ASCII
    // after it; "b.gif" and "B.GIF" are equal but for case and keep the file system's order.
    QStringList names = platform::filesEndingIn(
        folder.path(), {QStringLiteral(".JPG"), QStringLiteral(".GIF"), QStringLiteral(".BMP")});
    const int b = int(names.indexOf(QStringLiteral("b.gif")));
    // b.gif and B.GIF must sit next to each other in either order; B.GIF is then removed so the
    // rest can be compared exactly.
    QVERIFY((b > 0 && names.value(b - 1) == QStringLiteral("B.GIF")) || names.value(b + 1) == QStringLiteral("B.GIF"));
    names.removeAll(QStringLiteral("B.GIF"));
    // The order is case-insensitive. "." sorts before letters, and ä and Ä come after Zebra.
    // .h.bmp shows that hidden files are listed, and link.jpg shows that a link to a regular file
    // counts as a file.
    QCOMPARE(names, QStringList({QStringLiteral(".h.bmp"), QStringLiteral("a.JPG"), QStringLiteral("b.gif"),
                                 QStringLiteral("Holiday_2024_day_a.jpg"), QStringLiteral("holiday_2024_day_B.jpg"),
                                 QStringLiteral("HOLIDAY_2024_day_C.jpg"), QStringLiteral("link.jpg"),
                                 QStringLiteral("Zebra.bmp"), QString::fromUtf8("\xc3\xa4pfel.gif"),
                                 QString::fromUtf8("\xc3\x84rger.jpg")}));
    // A folder that does not exist gives an empty list, not an error.
    QVERIFY(platform::filesEndingIn(folder.filePath("no such folder"), {QStringLiteral(".JPG")}).isEmpty());

    // Folders: links to folders too, hidden ones kept, "." and ".." left out.
    for (const char *name : {"sub", "Mid", ".hidden"})
        QVERIFY(QDir(folder.path()).mkdir(QString::fromLatin1(name)));
    // The expected list includes this link to a folder and folder.jpg, made earlier, in the same
    // case-insensitive order; the file links stay out of it.
    QVERIFY(QFile::link(folder.filePath("sub"), folder.filePath("to sub")));
    QCOMPARE(platform::subfoldersOf(folder.path()),
             QStringList({QStringLiteral(".hidden"), QStringLiteral("folder.jpg"), QStringLiteral("Mid"),
                          QStringLiteral("sub"), QStringLiteral("to sub")}));
}

namespace {

// Makes a file (or, with folder true, a folder) whose name is these bytes inside parent;
// returns its path as the program keeps it.
QString makeRawEntry(const QString &parent, const QByteArray &name, bool folder = false)
{
    // The parent is turned back into bytes and the raw name is appended, so the name reaches the
    // file system with no text conversion.
    const QByteArray path = platform::toNativePath(parent) + '/' + name;
    if (folder) {
        // POSIX mkdir and open take the bytes as they are. Any failure returns an empty string,
        // which callers check.
        if (mkdir(path.constData(), 0700) != 0)
            return QString();
    } else {
        const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return QString();
        // The four bytes "data" are what namesInAnyEncodingAreListedAndFound later reads back
        // through openForReading.
        const bool written = write(fd, "data", 4) == 4;
        close(fd);
        if (!written)
            return QString();
    }
    // This gives the path in the form the program keeps, so the other platform calls accept it.
    return platform::fromNativePath(path);
}

// A temporary folder whose entries may have names that are not UTF-8, which QTemporaryDir
// could not remove.
struct RawFolder {
    // Members are destroyed after the destructor's body, so remove_all has already deleted the
    // byte-named entries by the time QTemporaryDir tries to remove the folder.
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    // The native bytes are passed to std::filesystem as they are, so names that are not UTF-8 are
    // still found and removed.
    ~RawFolder() { std::filesystem::remove_all(platform::toNativePath(dir.path()).toStdString()); }
};

} // namespace

void TestPlatform::nativePaths_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("ASCII with spaces") << QByteArray("/My Pictures/sea side.jpg") << false << QStringLiteral("/My Pictures/sea side.jpg");
    QTest::newRow("UTF-8 Chinese") << QByteArray("/\xe5\x9b\xbe/\xe6\xb5\x8b\xe8\xaf\x95.jpg") << false << QStringLiteral("/图/测试.jpg");
    QTest::newRow("GBK name") << QByteArray("/a/\xb2\xe2\xca\xd4.jpg") << true << QStringLiteral("/a/测试.jpg");
    QTest::newRow("GBK folder, UTF-8 name") << QByteArray("/\xb2\xe2/\xe5\x9b\xbe.bmp") << true << QStringLiteral("/测/图.bmp");
    // A byte that is not valid as GBK or UTF-8 is shown as the escape text \xe9, while
    // toNativePath still returns the original byte.
    QTest::newRow("Latin-1 name") << QByteArray("/a/caf\xe9.jpg") << true << QStringLiteral("/a/caf\\xe9.jpg");
    QTest::newRow("bytes GBK leaves unassigned") << QByteArray("/a/\x80\xff.jpg") << true << QStringLiteral("/a/\\x80\\xff.jpg");
    // A lead byte with nothing after it is escaped the same way.
    QTest::newRow("lead byte cut short") << QByteArray("/a/x\xc0") << true << QStringLiteral("/a/x\\xc0");
    // U+10080 is stored in UTF-16 as D800 DC80: a low half that is no escaped byte.
    QTest::newRow("character beyond 16 bits") << QByteArray("/\xf0\x90\x82\x80.jpg") << false << QString::fromUcs4(U"/\U00010080.jpg");
    // clang-format on
}

void TestPlatform::nativePaths()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, raw);
    QFETCH(QString, shown);
    // Whatever the bytes, converting to the program's form and back must be exact, and hasRawBytes
    // reports whether any byte could not be read as text.
    const QString path = platform::fromNativePath(bytes);
    QCOMPARE(platform::toNativePath(path), bytes);
    QCOMPARE(platform::hasRawBytes(path), raw);
    QCOMPARE(platform::displayPath(path), shown);
}

// Names of any encoding are listed once each, found, and open again; they sort as they read.
void TestPlatform::namesInAnyEncodingAreListedAndFound()
{
    RawFolder folder;
    // These are three different byte names for "café" and "测试", plus a name with a space.
    const QString gbk = makeRawEntry(folder.path(), "\xb2\xe2\xca\xd4.jpg");
    const QString latin1 = makeRawEntry(folder.path(), "caf\xe9.jpg");
    const QString utf8 = makeRawEntry(folder.path(), "\xe6\xb5\x8b\xe8\xaf\x95.jpg");
    const QString spaced = makeRawEntry(folder.path(), "b c.jpg");
    QVERIFY(!gbk.isEmpty() && !latin1.isEmpty() && !utf8.isEmpty() && !spaced.isEmpty());
    QStringList listed = platform::filesEndingIn(folder.path(), {QStringLiteral(".JPG")});
    // Each entry is listed exactly once, even though two of the names read alike.
    QCOMPARE(listed.size(), 4);
    // "b c.jpg", "caf\xe9.jpg", then the two that read 测试.jpg (in the file system's order).
    QCOMPARE(listed.mid(0, 2), (QStringList{QStringLiteral("b c.jpg"), paths::fileNameOf(latin1)}));
    QCOMPARE(QSet<QString>(listed.begin() + 2, listed.end()),
             (QSet<QString>{paths::fileNameOf(gbk), paths::fileNameOf(utf8)}));
    for (const QString &path : {gbk, latin1, utf8, spaced}) {
        // Each path, given exactly, is found by findFirstFile, stat-ed and opened, so the stored
        // form reaches the same bytes on disk.
        QCOMPARE(platform::findFirstFile(path), paths::fileNameOf(path));
        QVERIFY(platform::statPath(path).isFile);
        QFile file;
        QVERIFY(platform::openForReading(file, path));
        QCOMPARE(file.readAll(), QByteArray("data"));
    }
    const QString gbkFolder = makeRawEntry(folder.path(), "\xb2\xe2", true); // 测 in GBK
    QVERIFY(!gbkFolder.isEmpty());
    // The GBK-named folder is the only subfolder; the files made above are not counted as folders.
    QCOMPARE(platform::subfoldersOf(folder.path()), QStringList{paths::fileNameOf(gbkFolder)});
    QVERIFY(platform::statPath(gbkFolder).enterable);
    QVERIFY(!makeRawEntry(gbkFolder, "x.bmp").isEmpty());
    // Listing inside a folder whose own name is raw bytes still works and finds the file made in
    // it.
    QCOMPARE(platform::filesEndingIn(gbkFolder, {QStringLiteral(".BMP")}), QStringList{"x.bmp"});
}

// KD.CFG holds code page 936: a folder whose name is GBK bytes comes back byte for byte, a
// UTF-8 one as its text.
void TestPlatform::storedFolderKeepsItsBytes()
{
    RawFolder folder;
    // The parent is made by Qt under a UTF-8 name, and its child gets raw GBK bytes.
    const QString utf8Parent = paths::join(folder.path(), QStringLiteral("图片"));
    QVERIFY(QDir().mkpath(utf8Parent));
    const QString rawChild = makeRawEntry(utf8Parent, "\xb2\xe2\xca\xd4", true);
    QVERIFY(!rawChild.isEmpty());
    const QByteArray stored = platform::pathToCodePage936(rawChild);
    QVERIFY(stored.endsWith("\xcd\xbc\xc6\xac/\xb2\xe2\xca\xd4")); // 图片 converted, the raw name kept
    // The stored bytes convert back to exactly the path the program keeps for the raw child.
    QCOMPARE(platform::pathFromCodePage936(stored), rawChild);

    const QString utf8Child = paths::join(utf8Parent, QStringLiteral("风景"));
    QVERIFY(QDir().mkpath(utf8Child));
    // A folder whose names are all UTF-8 text goes through code page 936 and comes back as the
    // same text.
    QCOMPARE(platform::pathFromCodePage936(platform::pathToCodePage936(utf8Child)), utf8Child);
}

void TestPlatform::droppedUrlKeepsItsBytes()
{
    // Percent-encoded bytes that are not UTF-8 decode to those very bytes, not to replacement
    // characters.
    QCOMPARE(platform::toNativePath(platform::localFileOf(QUrl(QStringLiteral("file:///d/%B2%E2%CA%D4.jpg")))),
             QByteArray("/d/\xb2\xe2\xca\xd4.jpg"));
    // %20 decodes to a plain space.
    QCOMPARE(platform::localFileOf(QUrl(QStringLiteral("file:///My%20Pictures/sea%20side.jpg"))),
             QStringLiteral("/My Pictures/sea side.jpg"));
    // A URL made from a Unicode path gives that path back unchanged.
    QCOMPARE(platform::localFileOf(QUrl::fromLocalFile(QStringLiteral("/图/测试.jpg"))),
             QStringLiteral("/图/测试.jpg"));
}

// Names whose type the entry does not give are looked up, many of them on several threads: each
// link counts as what it points to, whichever thread looked it up.
void TestPlatform::manyLinksAreLookedUp()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("targets")));
    QStringList files, folders;
    // 120 links, with i % 3 choosing the kind: 40 point to files, 40 to folders and 40 to nothing.
    for (int i = 0; i < 120; ++i) {
        // Padding to three digits makes name order match creation order, for example f003 before
        // f012, so the lists built here equal the sorted results.
        const QString n = QString::number(i).rightJustified(3, QLatin1Char('0'));
        const QString target = folder.filePath(QStringLiteral("targets/t") + n);
        switch (i % 3) {
        case 0:
            QVERIFY(QFile(target).open(QIODevice::WriteOnly));
            files << QStringLiteral("f") + n + QStringLiteral(".jpg");
            QVERIFY(QFile::link(target, folder.filePath(files.last())));
            break;
        case 1:
            QVERIFY(QDir().mkdir(target));
            folders << QStringLiteral("d") + n + QStringLiteral(".jpg");
            QVERIFY(QFile::link(target, folder.filePath(folders.last())));
            break;
        default: // a link to nothing
            QVERIFY(QFile::link(target, folder.filePath(QStringLiteral("x") + n + QStringLiteral(".jpg"))));
        }
    }
    // The dangling x links do not appear, and neither does the targets folder.
    QCOMPARE(platform::filesEndingIn(folder.path(), {QStringLiteral(".JPG")}), files);
    // The folder links d000.jpg to d118.jpg sort before "targets", which comes last.
    QCOMPARE(platform::subfoldersOf(folder.path()), folders + QStringList{QStringLiteral("targets")});
}

// A reading started after another makes the earlier one's answer go unseen, however the two end.
void TestPlatform::readerDeliversTheNewestOnly()
{
    QTemporaryDir first, second;
    QVERIFY(QFile(first.filePath("a.jpg")).open(QIODevice::WriteOnly));
    QVERIFY(QFile(second.filePath("b.jpg")).open(QIODevice::WriteOnly));
    platform::FolderReader reader(platform::FolderReader::Kind::Files, {QStringLiteral(".JPG")});
    QSignalSpy answered(&reader, &platform::FolderReader::answered);
    // waitForReadings is static and waits for every background reading. The first one ends here,
    // but no event loop has run, so its answer is not yet delivered.
    reader.start(first.path());
    QVERIFY(platform::FolderReader::waitForReadings(10000)); // the first is done, not delivered
    // Starting a second reading makes the first one's pending answer go unseen.
    reader.start(second.path());
    QVERIFY(reader.busy());
    // QTRY_VERIFY runs the event loop while it polls, which lets the second answer arrive.
    QTRY_VERIFY(!reader.busy());
    QVERIFY(platform::FolderReader::waitForReadings(10000));
    // processEvents flushes any answer still queued; only the second folder's answer may reach the
    // spy.
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 1);
    // The answer travels as a FolderAnswer in the signal's first argument.
    const auto answer = answered.at(0).at(0).value<platform::FolderAnswer>();
    QCOMPARE(answer.folder, second.path());
    QCOMPARE(answer.names, QStringList{"b.jpg"});
}

// What each kind answers for a folder and a missing one; wait delivers it before it returns.
void TestPlatform::readerAnswers_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("names");
    // clang-format off
    QTest::newRow("files") << false << "full" << true << QStringList{"p.gif"};
    QTest::newRow("subfolders") << true << "full" << true << QStringList{"sub"};
    QTest::newRow("files, missing folder") << false << "missing" << false << QStringList();
    QTest::newRow("subfolders, missing folder") << true << "missing" << false << QStringList();
    // clang-format on
}

void TestPlatform::readerAnswers()
{
    QFETCH(bool, subfolders);
    QFETCH(QString, which);
    QFETCH(bool, opened);
    QFETCH(QStringList, names);
    // The full folder holds sub, p.gif and q.txt; "missing" is never created.
    QTemporaryDir root;
    const QString full = root.filePath("full");
    QVERIFY(QDir().mkpath(full + "/sub"));
    QVERIFY(QFile(full + "/p.gif").open(QIODevice::WriteOnly));
    QVERIFY(QFile(full + "/q.txt").open(QIODevice::WriteOnly));
    const QString folder = root.filePath(which);
    // The suffix list applies to the Files kind. The subfolders row expects sub and not p.gif, and
    // the files row expects p.gif without q.txt or sub.
    platform::FolderReader reader(subfolders ? platform::FolderReader::Kind::Subfolders
                                             : platform::FolderReader::Kind::Files,
                                  {QStringLiteral(".GIF")});
    QSignalSpy answered(&reader, &platform::FolderReader::answered);
    reader.start(folder);
    // With -1 the wait has no time limit, and the answer has already reached the spy when it
    // returns.
    QVERIFY(reader.wait(-1));
    QCOMPARE(answered.count(), 1);
    const auto answer = answered.at(0).at(0).value<platform::FolderAnswer>();
    QCOMPARE(answer.folder, folder);
    // A missing folder is reported with opened false and no names, not left unanswered.
    QCOMPARE(answer.opened, opened);
    QCOMPARE(answer.names, names);
    QVERIFY(!reader.busy());
    QVERIFY(reader.wait(0)); // nothing more to wait for
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 1); // the queued delivery finds it delivered
}

// A reader that goes while its worker still reads: the answer reaches nobody, and nothing breaks.
void TestPlatform::readerGoneBeforeItsAnswer()
{
    QTemporaryDir folder;
    // The folder gets 2000 names, so each reading has more to list before it ends.
    for (int i = 0; i < 2000; ++i)
        QVERIFY(QFile(folder.filePath(QStringLiteral("n%1.jpg").arg(i))).open(QIODevice::WriteOnly));
    // Each of the 20 readers is deleted right after it starts, while its reading may still be
    // going on.
    for (int i = 0; i < 20; ++i) {
        auto *reader = new platform::FolderReader(platform::FolderReader::Kind::Files, {QStringLiteral(".JPG")});
        reader->start(folder.path());
        delete reader;
    }
    // Every background reading must still end within 30 s after its reader is gone.
    QVERIFY(platform::FolderReader::waitForReadings(30000));
    // Any delivery queued for a deleted reader is processed here and must reach nobody.
    QCoreApplication::processEvents();
    // The static count of readings under way drops back to zero once every worker has ended.
    QCOMPARE(platform::FolderReader::readingsUnderWay(), 0);
}

// QTEST_MAIN supplies main, which makes the application object and runs the private slots in
// declaration order. A helper process started with ZORVAN_HOLD_LOCK has already left through _exit
// before this runs.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
