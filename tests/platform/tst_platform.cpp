// The platform layer: file lookups, volumes, the single-instance lock, code pages and top-most
// windows.

#include "common/Failure.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/SingleInstance.h"
#include "platform/topmost.h"
#include "platform/volumes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <QWidget>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Started as a helper process with ZORVAN_HOLD_LOCK=<path>: takes the lock, says "held" and keeps
// it until its input closes or it is killed.
const int lockHolder = [] {
    const QByteArray path = qgetenv("ZORVAN_HOLD_LOCK");
    if (path.isEmpty())
        return 0;
    platform::SingleInstance instance(QString::fromLocal8Bit(path));
    if (!instance.acquire())
        _exit(3);
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {}
    _exit(0);
}();

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void findFirstFile_data();
    void findFirstFile();
    void isHidden_data();
    void isHidden();

    void filesEndingInTakesRegularFilesOnly();

    void volumesStartAtRoot();
    void volumeOfPicksLongestRoot();
    void checkVolumeReady();

    void toCodePage936_data();
    void toCodePage936();
    void fromCodePage_data();
    void fromCodePage();

    void singleInstanceInOneProcess();
    void singleInstanceAcrossProcesses();
    void lockOfDeadProcessDoesNotBlock();

    void setTopMostKeepsPlace();

private:
    QTemporaryDir dir;
};

void TestPlatform::initTestCase()
{
    Q_UNUSED(lockHolder);
    QVERIFY(dir.isValid());
    QDir d(dir.path());
    QVERIFY(d.mkdir("pics"));
    QVERIFY(d.mkdir("pics/d.JPG")); // a folder whose name matches
    QVERIFY(touch(dir.filePath("pics/.h.JPG")));
    QVERIFY(touch(dir.filePath("pics/b.JPG")));
    QVERIFY(touch(dir.filePath("pics/note.txt")));
    QVERIFY(d.mkdir("hidden-only"));
    QVERIFY(touch(dir.filePath("hidden-only/.x.gif")));
}

void TestPlatform::findFirstFile_data()
{
    QTest::addColumn<QString>("pattern");        // relative to the test folder
    QTest::addColumn<QStringList>("acceptable"); // none: nothing may be found

    // clang-format off
    QTest::newRow("exact name") << "pics/b.JPG" << QStringList{"b.JPG"};
    QTest::newRow("other case") << "pics/B.jpg" << QStringList{};
    QTest::newRow("star") << "pics/*.JPG" << QStringList{"b.JPG"};
    QTest::newRow("question mark") << "pics/?.JPG" << QStringList{"b.JPG"};
    QTest::newRow("star alone") << "pics/*" << QStringList{"b.JPG", "note.txt"};
    QTest::newRow("no match") << "pics/*.bmp" << QStringList{};
    QTest::newRow("hidden by name") << "pics/.h.JPG" << QStringList{};
    QTest::newRow("folder by name") << "pics/d.JPG" << QStringList{};
    QTest::newRow("only hidden files match") << "hidden-only/*.gif" << QStringList{};
    QTest::newRow("missing folder") << "nowhere/*.gif" << QStringList{};
    QTest::newRow("ends in a separator") << "pics/" << QStringList{};
    // clang-format on
}

void TestPlatform::findFirstFile()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, acceptable);
    const QString result = platform::findFirstFile(dir.filePath(pattern));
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
    QTest::newRow("inside a dot folder") << "/home/u/.cache/a.jpg" << false;
    QTest::newRow("bare name") << ".a" << true;
    // clang-format on
}

void TestPlatform::isHidden()
{
    QFETCH(QString, path);
    QFETCH(bool, hidden);
    QCOMPARE(platform::isHidden(path), hidden);
}

void TestPlatform::volumesStartAtRoot()
{
    const QStringList roots = platform::volumes();
    QVERIFY(!roots.isEmpty());
    QCOMPARE(roots.first(), QStringLiteral("/"));
    QCOMPARE(roots.count(QStringLiteral("/")), 1);
    for (const QString &root : roots) {
        QVERIFY2(roots.count(root) == 1, qPrintable("listed twice: " + root));
        QVERIFY2(root.startsWith('/'), qPrintable(root));
        QVERIFY2(root == "/" || !root.endsWith('/'), qPrintable(root));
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
        QCOMPARE(platform::volumeOf(root + "/sub/x.jpg"), root);
        // A longer name that merely starts with the root is not on that volume.
        const QString sibling = root + "x/y.jpg";
        QVERIFY2(platform::volumeOf(sibling) != root, qPrintable(sibling));
    }
    const QString unknown = "/zorvan-no-such-mount/a.jpg";
    if (!roots.contains("/zorvan-no-such-mount"))
        QCOMPARE(platform::volumeOf(unknown), QStringLiteral("/"));
}

void TestPlatform::checkVolumeReady()
{
    platform::checkVolumeReady("/");
    QVERIFY_THROWS_EXCEPTION(Failure, platform::checkVolumeReady(dir.filePath("gone")));
    try {
        platform::checkVolumeReady(dir.filePath("gone"));
    } catch (const Failure &f) {
        QVERIFY(f.description().contains(dir.filePath("gone")));
    }
}

void TestPlatform::toCodePage936_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // clang-format off
    QTest::newRow("ascii") << "C:\\PIC" << QByteArray("C:\\PIC");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("two chinese chars") << "图片" << QByteArray::fromHex("cdbcc6ac");
    QTest::newRow("mixed") << "D:\\路径\\a" << QByteArray("D:\\") + QByteArray::fromHex("c2b7beb6") + "\\a";
    QTest::newRow("emoji is one question mark") << "a\U0001F600b" << QByteArray("a?b");
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + "z" << QByteArray("?z");
    QTest::newRow("hangul missing from gbk") << "x\uD7A3" << QByteArray("x?");
    // clang-format on
}

void TestPlatform::toCodePage936()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(platform::toCodePage936(text).toHex(' '), bytes.toHex(' '));
}

void TestPlatform::fromCodePage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("gbk") << QByteArray::fromHex("cdbcc6ac") << 936 << "图片";
    QTest::newRow("gbk invalid byte") << QByteArray("a\xff" "b") << 936 << "a?b";
    QTest::newRow("gbk cut in a character") << QByteArray("a\xcd") << 936 << "a?";
    QTest::newRow("cyrillic 1251") << QByteArray::fromHex("cff0e8e2e5f2") << 1251 << "Привет";
    QTest::newRow("western 1252") << QByteArray("caf\xe9 \x80") << 1252 << "café €";
    QTest::newRow("utf-8") << QByteArray("\xe5\x9b\xbe") << 65001 << "图";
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
    if (codePage == 936)
        QCOMPARE(platform::fromCodePage936(bytes), text);
}

void TestPlatform::singleInstanceInOneProcess()
{
    const QString lock = dir.filePath("one.lock");
    {
        platform::SingleInstance first(lock);
        QVERIFY(first.acquire());
        QVERIFY(first.acquire()); // asking again keeps it
        platform::SingleInstance second(lock);
        QVERIFY(!second.acquire());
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
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    QVERIFY(!platform::SingleInstance(lock).acquire());
    // However old the lock file, a running owner keeps it.
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadWrite));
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
    gone.start("true", {});
    QVERIFY(gone.waitForStarted());
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished());

    const QString lock = dir.filePath("stale.lock");
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(pid) + "\nzorvan\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    file.close();

    platform::SingleInstance instance(lock);
    QVERIFY(instance.acquire());
    platform::SingleInstance another(lock);
    QVERIFY(!another.acquire());
}

void TestPlatform::setTopMostKeepsPlace()
{
    platform::setTopMost(nullptr, true); // nothing to do, and no crash

    QWidget window;
    window.setGeometry(120, 90, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.geometry();

    platform::setTopMost(&window, true);
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);

    platform::setTopMost(&window, false);
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);

    // A hidden window gets the flag and stays hidden.
    QWidget hidden;
    platform::setTopMost(&hidden, true);
    QVERIFY(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!hidden.isVisible());
}

void TestPlatform::filesEndingInTakesRegularFilesOnly()
{
    QTemporaryDir folder;
    for (const char *name :
         {"a.JPG", "b.gif", "c.txt", ".h.bmp", "jpg", "d.jpgx", "Zebra.bmp", "\xc3\xa4pfel.gif", "\xc3\x84rger.jpg",
          "B.GIF", "holiday_2024_day_B.jpg", "Holiday_2024_day_a.jpg", "HOLIDAY_2024_day_C.jpg"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.jpg")));
    QVERIFY(QFile::link(folder.filePath("a.JPG"), folder.filePath("link.jpg")));
    QVERIFY(QFile::link(folder.filePath("gone.jpg"), folder.filePath("dangling.jpg")));
    QCOMPARE(mkfifo(QFile::encodeName(folder.filePath("pipe.jpg")).constData(), 0600), 0);

    // Sorted without regard to case, also where long names differ late, letters beyond ASCII
    // after it; "b.gif" and "B.GIF" are equal but for case and keep the file system's order.
    QStringList names =
        platform::filesEndingIn(folder.path(), {QStringLiteral(".JPG"), QStringLiteral(".GIF"), QStringLiteral(".BMP")});
    const int b = int(names.indexOf(QStringLiteral("b.gif")));
    QVERIFY((b > 0 && names.value(b - 1) == QStringLiteral("B.GIF")) || names.value(b + 1) == QStringLiteral("B.GIF"));
    names.removeAll(QStringLiteral("B.GIF"));
    QCOMPARE(names, QStringList({QStringLiteral(".h.bmp"), QStringLiteral("a.JPG"), QStringLiteral("b.gif"),
                                 QStringLiteral("Holiday_2024_day_a.jpg"), QStringLiteral("holiday_2024_day_B.jpg"),
                                 QStringLiteral("HOLIDAY_2024_day_C.jpg"), QStringLiteral("link.jpg"),
                                 QStringLiteral("Zebra.bmp"), QString::fromUtf8("\xc3\xa4pfel.gif"),
                                 QString::fromUtf8("\xc3\x84rger.jpg")}));
    QVERIFY(platform::filesEndingIn(folder.filePath("no such folder"), {QStringLiteral(".JPG")}).isEmpty());

    // Folders: links to folders too, hidden ones kept, "." and ".." left out.
    for (const char *name : {"sub", "Mid", ".hidden"})
        QVERIFY(QDir(folder.path()).mkdir(QString::fromLatin1(name)));
    QVERIFY(QFile::link(folder.filePath("sub"), folder.filePath("to sub")));
    QCOMPARE(platform::subfoldersOf(folder.path()),
             QStringList({QStringLiteral(".hidden"), QStringLiteral("folder.jpg"), QStringLiteral("Mid"),
                          QStringLiteral("sub"), QStringLiteral("to sub")}));
}

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
