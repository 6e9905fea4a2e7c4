// The check every path passes before it is opened: blank text, the suffix, and (when asked)
// that a plain file of exactly that name exists.

#include "MessageRecorder.h"

#include "common/KdMod.h"
#include "intake/CheckPicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString formatLine2 = QStringLiteral("不能识别的图形格式!");
const QString formatLine3 = QStringLiteral("可识别的格式[.Bmp|.Dib|.Ico|.Wmf|.Emf|.Gif|.Jpg|.Jpge]");

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
}

} // namespace

class TestIntake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { messages.clear(); }

    void suffix_data();
    void suffix();
    void unknownFormatMessage_data();
    void unknownFormatMessage();
    void existence_data();
    void existence();

private:
    QTemporaryDir dir;
    MessageRecorder messages;
};

void TestIntake::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(touch(dir.filePath("a.jpg")));
    QVERIFY(touch(dir.filePath("b.JPG")));
    QVERIFY(touch(dir.filePath("pic.jpge")));
    QVERIFY(touch(dir.filePath(".hid.jpg")));
    QVERIFY(touch(dir.filePath("图片.bmp")));
    QVERIFY(QDir(dir.path()).mkdir("folder.jpg"));
}

void TestIntake::suffix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("reported");

    // clang-format off
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("blanks") << "   " << false << false;
    QTest::newRow("tab and newline") << "\t\r\n" << false << false;
    // clang-format on
    for (const char *name :
         {"a.bmp", "A.BMP", "x.Dib", "i.ico", "w.wmf", "e.EMF", "g.gif", "p.jpg", "p.jpge", "P.JpGe"})
        // clang-format off
        QTest::newRow(name) << QString::fromLatin1(name) << true << false;
    QTest::newRow("no dot before jpge") << "photojpge" << true << false;
    QTest::newRow("suffix alone") << ".bmp" << true << false;
    QTest::newRow("missing file, not looked up") << "/no/such/folder/x.gif" << true << false;
    QTest::newRow("jpeg") << "a.jpeg" << false << true;
    QTest::newRow("png") << "a.png" << false << true;
    QTest::newRow("too short") << "bmp" << false << true;
    QTest::newRow("suffix of the folder only") << "/pics.jpg/readme" << false << true;
    QTest::newRow("picture suffix then another") << "a.jpg.txt" << false << true;
    QTest::newRow("trailing blank") << "a.jpg " << false << true;
    // clang-format on
}

void TestIntake::suffix()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(bool, reported);
    QCOMPARE(CheckPicFile(text, false), accepted);
    QCOMPARE(messages.count(), reported ? 1 : 0);
}

void TestIntake::unknownFormatMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shownName");
    // clang-format off
    QTest::newRow("name alone") << "photo.png" << "photo.png";
    QTest::newRow("after the last separator") << "/home/u/相册/photo.tif" << "photo.tif";
    QTest::newRow("ends in a separator") << "/home/u/pics/" << "";
    // clang-format on
}

void TestIntake::unknownFormatMessage()
{
    QFETCH(QString, text);
    QFETCH(QString, shownName);
    // The suffix is checked first, with or without the lookup.
    for (bool checkExist : {false, true}) {
        messages.clear();
        QVERIFY(!CheckPicFile(text, checkExist));
        QCOMPARE(messages.count(), 1);
        const RecordedMessage &m = messages.last();
        QCOMPARE(m.text, QStringLiteral("文件: ") + shownName + "\r\n" + formatLine2 + "\r\n" + formatLine3);
        QCOMPARE(m.icon, MsgIcon::Warning);
        QCOMPARE(m.caption, QStringLiteral("Zorvan(Ostrel)"));
    }
}

void TestIntake::existence_data()
{
    QTest::addColumn<QString>("name"); // inside the test folder
    QTest::addColumn<bool>("accepted");

    // clang-format off
    QTest::newRow("plain file") << "a.jpg" << true;
    QTest::newRow("upper-case suffix") << "b.JPG" << true;
    QTest::newRow("jpge") << "pic.jpge" << true;
    QTest::newRow("chinese name") << "图片.bmp" << true;
    QTest::newRow("missing") << "c.jpg" << false;
    QTest::newRow("other letter case") << "A.JPG" << false;
    QTest::newRow("wildcard that matches") << "*.JPG" << false;
    QTest::newRow("single-letter wildcard") << "?.jpg" << false;
    QTest::newRow("hidden") << ".hid.jpg" << false;
    QTest::newRow("folder") << "folder.jpg" << false;
    QTest::newRow("file inside a missing folder") << "none/a.jpg" << false;
    // clang-format on
}

void TestIntake::existence()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const QString text = dir.filePath(name);
    QCOMPARE(CheckPicFile(text, true), accepted);
    if (accepted) {
        QVERIFY(messages.isEmpty());
    } else {
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().text, QStringLiteral("文件: ") + text + QStringLiteral(" 不存在!"));
        QCOMPARE(messages.last().icon, MsgIcon::Warning);
        QCOMPARE(messages.last().caption, KdMod::AppTitle);
    }

    // The same name relative to the current folder gives the same answer.
    messages.clear();
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const bool relative = CheckPicFile(name, true);
    QDir::setCurrent(previous);
    QCOMPARE(relative, accepted);
}

int runCheckTests(int argc, char **argv)
{
    TestIntake tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_intake.moc"
