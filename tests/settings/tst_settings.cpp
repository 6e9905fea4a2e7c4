// KD.CFG: the 128-byte options record, its reading and writing, and the failures on both sides.

#include "MessageRecorder.h"

#include "common/KdMod.h"
#include "settings/Options.h"
#include "settings/OptionsRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the patterns
// below only group bytes and add none.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Gives an empty array when the file cannot be opened, so a missing file and an empty one read the
// same here; tests that care check existence separately.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Arguments follow the placement's field order (left, top, height, width, maximized), not the
// usual x, y, width, height order.
OptionsRecord makeRecord(qint16 left, qint16 top, qint16 height, qint16 width, bool maximized, bool alignLeft,
                         bool browseVisible, const QString &path)
{
    OptionsRecord rec;
    rec.placement = {left, top, height, width, maximized};
    rec.AlignLeft = alignLeft;
    rec.BrowseVisible = browseVisible;
    rec.BrowsePath = path;
    return rec;
}

// The example record: Maximized, panel on the right and shown, path "C:\PIC".
const OptionsRecord example = makeRecord(1, 2, 0x1234, -1, true, false, true, QStringLiteral("C:\\PIC"));
// Laid out as the record stores it, every number little-endian: four int16 placement fields (1, 2,
// 0x1234 as 34 12, -1 as ff ff), then Maximized, AlignLeft and BrowseVisible as two bytes each
// with true written as ffff, then the path length at offsets 14–15 (6), then the six path bytes
// from offset 16. That makes 22 bytes, and 128 - 16 leaves 112 bytes for a path.
const QByteArray exampleBytes = hex("0100 0200 3412 ffff ffff 0000 ffff 0600") + QByteArray("C:\\PIC");

} // namespace

// Registers the record type so it can be a column in the _data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(OptionsRecord)

namespace QTest {
// Lets QCOMPARE print both records field by field when they differ; QTest frees the returned
// string with delete[], hence qstrdup.
template <>
char *toString(const OptionsRecord &r)
{
    return qstrdup(qPrintable(QStringLiteral("{L %1 T %2 H %3 W %4 max %5 left %6 vis %7 \"%8\"}")
                                  .arg(r.placement.Left)
                                  .arg(r.placement.Top)
                                  .arg(r.placement.Height)
                                  .arg(r.placement.Width)
                                  .arg(r.placement.Maximized)
                                  .arg(r.AlignLeft)
                                  .arg(r.BrowseVisible)
                                  .arg(r.BrowsePath)));
}
} // namespace QTest

// Each test runs between init and cleanup, so every test starts with no KD.CFG, with ConfigPath
// pointing into the shared temporary folder, and with a fresh message recorder whose count starts
// at zero.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savedBytesFollowTheLayout();
    void roundTrip_data();
    void roundTrip();
    void pathLimitCountsCodePageBytes_data();
    void pathLimitCountsCodePageBytes();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveKeepsBytesAfterTheRecord();
    void charactersOutsideCodePageBecomeQuestionMarks();

    void loadReadsStoredBytes_data();
    void loadReadsStoredBytes();
    void firstRunCreatesEmptyFile();
    void unopenableFileIsReported();
    void pipeNamedKdCfgIsReported();

    void clampTwips_data();
    void clampTwips();

private:
    // One folder for the whole test object; init only removes KD.CFG from it, so a test that
    // leaves something else behind there affects later tests.
    QTemporaryDir dir;
    MessageRecorder *messages = nullptr;
    QString cfg;
};

void TestSettings::init()
{
    QVERIFY(dir.isValid());
    cfg = dir.filePath(QStringLiteral("KD.CFG"));
    // The result is ignored because on most runs there is no file to remove.
    QFile::remove(cfg);
    // Reset before every test because unopenableFileIsReported points ConfigPath somewhere else.
    KdMod::ConfigPath = cfg;
    messages = new MessageRecorder;
}

void TestSettings::cleanup()
{
    delete messages;
    messages = nullptr;
}

// A full 128-byte record is written even for a 6-byte path; everything after the path is zero.
void TestSettings::savedBytesFollowTheLayout()
{
    SaveOptions(example);
    QVERIFY(messages->isEmpty());
    const QByteArray bytes = readAll(cfg);
    QCOMPARE(bytes.size(), 128);
    QCOMPARE(bytes.left(22).toHex(' '), exampleBytes.toHex(' '));
    QCOMPARE(bytes.mid(22), QByteArray(128 - 22, '\0'));
}

void TestSettings::roundTrip_data()
{
    QTest::addColumn<OptionsRecord>("rec");
    // clang-format off
    QTest::newRow("example") << example;
    QTest::newRow("all zero") << OptionsRecord();
    // Both ends of the int16 range in every placement field, with an empty path.
    QTest::newRow("int16 extremes") << makeRecord(-32768, 32767, -32768, 32767, false, true, false, QString());
    QTest::newRow("every flag") << makeRecord(-120, -90, 9000, 12000, true, true, true, QStringLiteral("/home/u/Pictures"));
    QTest::newRow("chinese path") << makeRecord(0, 0, 100, 100, false, false, true, QStringLiteral("D:\\图片\\二〇〇五年 相册"));
    // 112 single-byte characters fill the path area exactly.
    QTest::newRow("112 bytes") << makeRecord(5, 6, 7, 8, false, false, false, QString(112, QLatin1Char('p')));
    // Each U+56FE character takes two bytes in the code page, so 56 of them reach the same
    // 112-byte limit.
    QTest::newRow("56 chinese chars, 112 bytes") << makeRecord(5, 6, 7, 8, true, false, false, QString(56, QChar(0x56FE)));
    // clang-format on
}

void TestSettings::roundTrip()
{
    QFETCH(OptionsRecord, rec);
    SaveOptions(rec);
    QCOMPARE(LoadOptions(), rec);
    QVERIFY(messages->isEmpty());
}

void TestSettings::pathLimitCountsCodePageBytes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QByteArray>("stored"); // the path's bytes when it fits

    // clang-format off
    QTest::newRow("112 ascii") << QString(112, QLatin1Char('a')) << true << QByteArray(112, 'a');
    QTest::newRow("113 ascii") << QString(113, QLatin1Char('a')) << false << QByteArray();
    // Two characters, four code-page bytes; the stored length must be 4, not 2.
    QTest::newRow("two chinese chars") << QStringLiteral("图片") << true << hex("cdbc c6ac");
    // clang-format on
    // 57 characters, 114 bytes: short as text, too long as bytes.
    // clang-format off
    QTest::newRow("57 chinese chars") << QString(57, QChar(0x56FE)) << false << QByteArray();
    // 111 + 2 = 113 bytes, one over the limit, although there are only 112 characters.
    QTest::newRow("111 ascii + one chinese") << QString(111, QLatin1Char('a')) + QChar(0x56FE) << false << QByteArray();
    // clang-format on
}

void TestSettings::pathLimitCountsCodePageBytes()
{
    QFETCH(QString, path);
    QFETCH(bool, fits);
    QFETCH(QByteArray, stored);

    OptionsRecord rec = example;
    rec.BrowsePath = path;
    SaveOptions(rec);
    // A path that is too long gives only the warning here; failedSaveKeepsOldFile checks that the
    // file on disk is left as it was.
    if (!fits) {
        QCOMPARE(messages->count(), 1);
        QCOMPARE(messages->last().text, QStringLiteral("SaveOptions Error !"));
        QCOMPARE(messages->last().icon, MsgIcon::Warning);
        QCOMPARE(messages->last().caption, KdMod::AppTitle);
        return;
    }
    QVERIFY(messages->isEmpty());
    const QByteArray bytes = readAll(cfg);
    QCOMPARE(bytes.size(), 128);
    // Reads the little-endian length at offsets 14–15; for 112 bytes the two bytes are 70 00.
    QCOMPARE(int(quint8(bytes[14]) | quint8(bytes[15]) << 8), int(stored.size()));
    QCOMPARE(bytes.mid(16, stored.size()), stored);
    QCOMPARE(LoadOptions().BrowsePath, path);
}

void TestSettings::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<bool>("pathTooLong");
    // clang-format off
    QTest::newRow("path over 112 bytes") << true;
    QTest::newRow("writing fails half way") << false;
    // clang-format on
}

void TestSettings::failedSaveKeepsOldFile()
{
    QFETCH(bool, pathTooLong);
    // Writes a good record first, so the failing save has an old file it could damage.
    SaveOptions(example);
    const QByteArray before = readAll(cfg);
    QCOMPARE(before.size(), 128);

    OptionsRecord rec = makeRecord(9, 9, 9, 9, false, true, false, QStringLiteral("short"));
    if (pathTooLong) {
        rec.BrowsePath = QString(113, QLatin1Char('x'));
        SaveOptions(rec);
    } else {
        // A file size limit of 100 bytes makes the write of the new record fail (as a full disk
        // would), whoever runs the test.
        struct rlimit old {};
        // A 100-byte limit is below the 128-byte record, so the new record cannot be written in
        // full whoever runs the test.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // test process.
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 100;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        SaveOptions(rec);
        // Limit and handler go back at once, so the reads and comparisons below are not cut short
        // by them.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, previousHandler);
    }
    QCOMPARE(messages->count(), 1);
    QCOMPARE(messages->last().text, QStringLiteral("SaveOptions Error !"));
    QCOMPARE(readAll(cfg), before);
    // Hidden files are listed as well, so a temporary file left beside KD.CFG by the failed save
    // would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"KD.CFG"});
}

void TestSettings::saveKeepsBytesAfterTheRecord()
{
    // Bytes after the first record (from an older writer) stay; the record itself is rewritten
    // whole, with zeros after the path.
    QByteArray tail("older records");
    for (int i = 0; i < 20000; ++i) // longer than one piece of the copy
        tail += char('a' + i % 26);
    // An old record of all 0x55 bytes shows any byte of the record area that the save leaves
    // unwritten.
    QVERIFY(writeAll(cfg, QByteArray(128, '\x55') + tail));
    SaveOptions(example);
    const QByteArray bytes = readAll(cfg);
    QCOMPARE(bytes.size(), 128 + tail.size());
    QCOMPARE(bytes.left(22), exampleBytes);
    QCOMPARE(bytes.mid(22, 128 - 22), QByteArray(128 - 22, '\0'));
    QCOMPARE(bytes.mid(128), tail);
}

void TestSettings::charactersOutsideCodePageBecomeQuestionMarks()
{
    OptionsRecord rec;
    rec.BrowsePath = QStringLiteral("A\U0001F600B\u00E9C"); // an emoji (a surrogate pair), then é
    SaveOptions(rec);
    QVERIFY(messages->isEmpty());
    const QByteArray bytes = readAll(cfg);
    // GBK has é (A8 A6) but no emoji: the pair becomes one '?'.
    QCOMPARE(bytes.mid(14, 2), hex("0600"));
    QCOMPARE(bytes.mid(16, 6), QByteArray("A?B\xA8\xA6"
                                          "C"));
    // Reading back returns é from its two bytes, but the '?' stays a '?'.
    QCOMPARE(LoadOptions().BrowsePath, QStringLiteral("A?B\u00E9C"));
}

void TestSettings::loadReadsStoredBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<OptionsRecord>("expected");
    QTest::addColumn<bool>("reported");

    // clang-format off
    QTest::newRow("22-byte example, rest missing") << exampleBytes << example << false;
    QTest::newRow("full record with junk after the path")
        << exampleBytes + QByteArray(106, '\x7f') + QByteArray("tail") << example << false;
    QTest::newRow("empty file") << QByteArray() << OptionsRecord() << false;
    // Seven bytes: Width has only its low byte 0d, read as 13 with its high byte taken as zero.
    QTest::newRow("cut inside Width") << hex("0a00 0b00 0c00 0d") << makeRecord(10, 11, 12, 13, false, false, false, {})
                                      << false;
    // Each flag is true for any non-zero pair: 0100, 0080 and ff00 all read as true.
    QTest::newRow("any non-zero is true")
        << hex("0000 0000 0000 0000 0100 0080 ff00 0000") << makeRecord(0, 0, 0, 0, true, true, true, {}) << false;
    QTest::newRow("gbk path") << hex("0000 0000 0000 0000 0000 0000 0000 0400 cdbc c6ac")
                              << makeRecord(0, 0, 0, 0, false, false, false, QStringLiteral("图片")) << false;
    // 0x70 is 112, the largest length that still fits.
    QTest::newRow("length 112") << hex("0000 0000 0000 0000 0000 0000 0000 7000") + QByteArray(112, 'q')
                                << makeRecord(0, 0, 0, 0, false, false, false, QString(112, QLatin1Char('q'))) << false;
    // clang-format on
    // The stored length runs past the record: the fields before it are kept, the path is not.
    // clang-format off
    QTest::newRow("length 113") << hex("0500 0600 0700 0800 ffff 0000 ffff 7100") + QByteArray(112, 'q')
                                << makeRecord(5, 6, 7, 8, true, false, true, {}) << true;
    // Fields 0x64, 0xc8, 0x12c and 0x190 read as 100, 200, 300 and 400; length 0xc8 (200) is
    // dropped although only six path bytes follow.
    QTest::newRow("length 200") << hex("6400 c800 2c01 9001 0000 ffff 0000 c800") + QByteArray("C:\\PIC")
                                << makeRecord(100, 200, 300, 400, false, true, false, {}) << true;
    // clang-format on
}

void TestSettings::loadReadsStoredBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(OptionsRecord, expected);
    QFETCH(bool, reported);

    QVERIFY(writeAll(cfg, file));
    QCOMPARE(LoadOptions(), expected);
    if (reported) {
        QCOMPARE(messages->count(), 1);
        QCOMPARE(messages->last().text, QStringLiteral("LoadOptions Error !"));
        QCOMPARE(messages->last().icon, MsgIcon::Warning);
        QCOMPARE(messages->last().caption, KdMod::AppTitle);
    } else {
        QVERIFY(messages->isEmpty());
    }
    QCOMPARE(readAll(cfg), file); // reading never changes the file
}

void TestSettings::firstRunCreatesEmptyFile()
{
    QVERIFY(!QFile::exists(cfg));
    QCOMPARE(LoadOptions(), OptionsRecord());
    QVERIFY(messages->isEmpty());
    // With no KD.CFG, loading leaves an empty file behind and shows no message.
    QVERIFY(QFile::exists(cfg));
    QCOMPARE(QFileInfo(cfg).size(), 0);
    // and the next run reads that empty file quietly
    QCOMPARE(LoadOptions(), OptionsRecord());
    QVERIFY(messages->isEmpty());
}

void TestSettings::unopenableFileIsReported()
{
    // KD.CFG is a folder: nothing can be read, a message says so, and the record is all zero.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("KD.CFG")));
    QCOMPARE(LoadOptions(), OptionsRecord());
    QCOMPARE(messages->count(), 1);
    QCOMPARE(messages->last().text, QStringLiteral("LoadOptions Error !"));
    SaveOptions(example);
    QCOMPARE(messages->count(), 2);
    QCOMPARE(messages->last().text, QStringLiteral("SaveOptions Error !"));
    QVERIFY(QFileInfo(cfg).isDir());
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("KD.CFG")));

    // A folder that does not exist: reported, and not created.
    KdMod::ConfigPath = dir.filePath(QStringLiteral("missing/KD.CFG"));
    QCOMPARE(LoadOptions(), OptionsRecord());
    QCOMPARE(messages->count(), 3);
    QCOMPARE(messages->last().text, QStringLiteral("LoadOptions Error !"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void TestSettings::pipeNamedKdCfgIsReported()
{
    // A pipe named KD.CFG: reading it would wait for a writer, writing over it would lose it.
    const QByteArray name = QFile::encodeName(cfg);
    QCOMPARE(mkfifo(name.constData(), 0600), 0);
    // Hang guard: should anything open the pipe to read, this writer comes along after a few
    // seconds and ends the wait (the test then fails on what it reads, rather than hanging).
    std::atomic<bool> done{false};
    // Sleeps up to three seconds (30 × 100 ms), then keeps trying a non-blocking open for writing;
    // on a FIFO that open fails while no reader is waiting and succeeds once one is, which frees
    // the reader, and the close gives it end of file.
    std::thread guard([&] {
        for (int i = 0; i < 30 && !done; ++i)
            QThread::msleep(100);
        while (!done) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK); // fails while no reader waits
            if (fd >= 0)
                ::close(fd);
            QThread::msleep(100);
        }
    });
    const OptionsRecord loaded = LoadOptions();
    SaveOptions(example);
    // Set only after both calls have returned, so the guard cannot stop while either of them could
    // still be waiting on the pipe.
    done = true;
    guard.join();
    QCOMPARE(loaded, OptionsRecord());
    QCOMPARE(messages->count(), 2);
    QCOMPARE(messages->messages.at(0).text, QStringLiteral("LoadOptions Error !"));
    QCOMPARE(messages->messages.at(1).text, QStringLiteral("SaveOptions Error !"));
    struct stat st;
    // The pipe must still be a FIFO: a save that replaced the file with a regular one would fail
    // this check.
    QCOMPARE(::stat(name.constData(), &st), 0);
    QVERIFY2(S_ISFIFO(st.st_mode), "the pipe was replaced");
}

void TestSettings::clampTwips_data()
{
    // Twips are rounded to the nearest integer and then clamped to the int16 range; NaN gives 0
    // and the infinities give the range ends.
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("stored");
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("rounds down") << 1.4 << 1;
    QTest::newRow("rounds up") << 1.6 << 2;
    QTest::newRow("negative") << -1234.7 << -1235;
    QTest::newRow("largest") << 32767.0 << 32767;
    QTest::newRow("smallest") << -32768.0 << -32768;
    QTest::newRow("one past largest") << 32768.0 << 32767;
    QTest::newRow("one past smallest") << -32769.0 << -32768;
    QTest::newRow("huge desktop") << 1.0e9 << 32767;
    QTest::newRow("far left") << -1.0e9 << -32768;
    QTest::newRow("infinity") << inf << 32767;
    QTest::newRow("minus infinity") << -inf << -32768;
    QTest::newRow("nan") << std::nan("") << 0;
    // clang-format on
}

void TestSettings::clampTwips()
{
    QFETCH(double, twips);
    QFETCH(int, stored);
    // The int cast makes QCOMPARE compare ints whatever type clampTwips returns.
    QCOMPARE(int(record::clampTwips(twips)), stored);
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
