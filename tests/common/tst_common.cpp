// The common module: path texts, twips, message boxes, the Failure helpers and the Chinese
// interface.

#include "MessageRecorder.h"

#include "common/Failure.h"
#include "common/KdMod.h"
#include "common/language.h"
#include "common/messages.h"
#include "common/units.h"
#include "platform/paths.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <new>
#include <stdexcept>

// Qt Test fixture. QTEST_MAIN runs each private slot as a test. A slot ending in _data supplies
// the rows for the slot of the same name without the suffix.
class TestCommon : public QObject {
    Q_OBJECT

private slots:
    void fileNameAndFolder_data();
    void fileNameAndFolder();
    void joinKeepsEverySeparator_data();
    void joinKeepsEverySeparator();
    void lastFourUpper_data();
    void lastFourUpper();

    void twipsFollowScreenDpi();

    void messagesGoToTheSink();
    void messageBoxWithoutSink();

    void ignoreFailureSwallowsEveryFailure();
    void asFailureGivesReadableText();

    void qtsOwnTextsSpeakChinese();
    void hanCharactersTakeSimplifiedForms();

private:
    // Installs the Chinese interface at most once per process. The function-local static's
    // initializer runs only on the first call, so the tests that need it can call this in any
    // order.
    void useChinese()
    {
        static const bool done = [] {
            useChineseInterface(*qApp);
            return true;
        }();
        Q_UNUSED(done);
    }
};

// The folder keeps its trailing separator, so folder plus name rebuilds the path: "/home/u/" +
// "a.jpg". A path with no separator has an empty folder. A path ending in a separator has an empty
// name.
void TestCommon::fileNameAndFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    // clang-format off
    QTest::newRow("full") << "/home/u/a.jpg" << "a.jpg" << "/home/u/";
    QTest::newRow("name only") << "a.jpg" << "a.jpg" << "";
    QTest::newRow("at root") << "/a.jpg" << "a.jpg" << "/";
    // The folder is everything up to and including the last separator, so "//" stays whole and is
    // not collapsed.
    QTest::newRow("doubled separator") << "//a.jpg" << "a.jpg" << "//";
    QTest::newRow("folder only") << "/home/u/" << "" << "/home/u/";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("dots in folder") << "/x.d/b" << "b" << "/x.d/";
    // clang-format on
}

void TestCommon::fileNameAndFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QCOMPARE(paths::fileNameOf(path), name);
    QCOMPARE(paths::folderOf(path), folder);
}

// join always inserts one separator, even when the folder already ends with one or is empty. So
// "/" and "a.jpg" give "//a.jpg", and "" and "a.jpg" give "/a.jpg".
void TestCommon::joinKeepsEverySeparator_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    // clang-format off
    QTest::newRow("root") << "/" << "a.jpg" << "//a.jpg";
    QTest::newRow("folder") << "/home/u" << "a.jpg" << "/home/u/a.jpg";
    QTest::newRow("folder with separator") << "/home/u/" << "a.jpg" << "/home/u//a.jpg";
    QTest::newRow("empty folder") << "" << "a.jpg" << "/a.jpg";
    // clang-format on
}

void TestCommon::joinKeepsEverySeparator()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(paths::join(folder, name), joined);
    // and the name comes back out of it
    QCOMPARE(paths::fileNameOf(joined), name);
}

// lastFourUpper upper-cases the last four characters, whatever they are. For "a.jpg" that includes
// the dot, giving ".JPG". For a four-letter suffix the dot is dropped. A text shorter than four
// comes back whole.
void TestCommon::lastFourUpper_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    // clang-format off
    QTest::newRow("jpg") << "a.jpg" << ".JPG";
    QTest::newRow("jpge") << "a.Jpge" << "JPGE";
    QTest::newRow("short") << "ab" << "AB";
    // Counting is in characters, so the two Chinese characters before the dot do not change the
    // result.
    QTest::newRow("chinese") << "图片.bmp" << ".BMP";
    // clang-format on
}

void TestCommon::lastFourUpper()
{
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    QCOMPARE(paths::lastFourUpper(path), suffix);
}

// There are 1440 twips per inch. The first comparison must hold at any screen dpi, while the exact
// figures are only checked at 96 dpi, where one pixel is 15 twips.
void TestCommon::twipsFollowScreenDpi()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const double dpi = screen->logicalDotsPerInchX();
    QCOMPARE(units::twipsPerPixel() * dpi, 1440.0);
    if (!qFuzzyCompare(dpi, 96.0))
        QSKIP("the screen is not at 96 dpi");
    QCOMPARE(units::twipsPerPixel(), 15.0);
    QCOMPARE(units::twipsToPixels(1500), 100);
    // At 15 twips per pixel, 1507 twips is 100.47 pixels and gives 100, while 1508 is 100.53 and
    // gives 101. So twipsToPixels rounds to nearest rather than truncating. Negative values map
    // symmetrically.
    QCOMPARE(units::twipsToPixels(1507), 100);
    QCOMPARE(units::twipsToPixels(1508), 101);
    QCOMPARE(units::twipsToPixels(-1500), -100);
    // 640 pixels times 15 twips per pixel gives 9600.
    QCOMPARE(units::pixelsToTwips(640), 9600.0);
}

void TestCommon::messagesGoToTheSink()
{
    // While a MessageRecorder exists, showMessage hands each message to it instead of opening a
    // box, so no event loop is needed here.
    MessageRecorder recorder;
    showMessage("one", MsgIcon::Warning);
    showMessage("two", MsgIcon::Stop, "Own caption");
    // With no icon argument the recorded icon is MsgIcon::None, and with no caption it is
    // KdMod::AppTitle. The first message is compared against a literal caption instead.
    showMessage("three");
    QCOMPARE(recorder.count(), 3);
    QCOMPARE(recorder.messages[0].text, QStringLiteral("one"));
    QCOMPARE(recorder.messages[0].icon, MsgIcon::Warning);
    QCOMPARE(recorder.messages[0].caption, QStringLiteral("Zorvan(Ostrel)"));
    QCOMPARE(recorder.messages[1].icon, MsgIcon::Stop);
    QCOMPARE(recorder.messages[1].caption, QStringLiteral("Own caption"));
    QCOMPARE(recorder.messages[2].icon, MsgIcon::None);
    QCOMPARE(recorder.messages[2].caption, KdMod::AppTitle);
}

void TestCommon::messageBoxWithoutSink()
{
    // With the recorder gone, a real modal box opens; read it and close it from the event loop.
    int recorded = 0;
    {
        // The recorder lives only inside this block, so it is destroyed before the real box below
        // is shown. Its count is copied out before the brace ends its life.
        MessageRecorder recorder;
        showMessage("recorded");
        recorded = int(recorder.count());
    }
    QCOMPARE(recorded, 1);

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool seen = false;
    // showMessage blocks inside the modal box's own event loop, so this zero-delay timer fires
    // while the box is open. It reads the box and accepts it, which lets showMessage return.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = true;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    QTimer::singleShot(5000, [] { // never leave the test hanging on an open box
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    showMessage("文件: a.png 不存在!", MsgIcon::Warning);
    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("Zorvan(Ostrel)"));
    QCOMPARE(text, QStringLiteral("文件: a.png 不存在!"));
    QCOMPARE(icon, QMessageBox::Warning);
}

// ignoreFailure returns true only when the step finishes without throwing. Any thrown value, even
// a plain int, makes it return false instead of propagating. ran reaching 5 proves each step
// actually ran up to its throw.
void TestCommon::ignoreFailureSwallowsEveryFailure()
{
    int ran = 0;
    QVERIFY(ignoreFailure([&] { ++ran; }));
    QVERIFY(!ignoreFailure([&] {
        ++ran;
        throw Failure("no");
    }));
    QVERIFY(!ignoreFailure([&] {
        ++ran;
        throw std::runtime_error("no");
    }));
    QVERIFY(!ignoreFailure([&] {
        ++ran;
        throw std::bad_alloc();
    }));
    // Not a standard exception at all: still one failed step, not the end of the program.
    QVERIFY(!ignoreFailure([&] {
        ++ran;
        throw 42;
    }));
    QCOMPARE(ran, 5);
}

void TestCommon::asFailureGivesReadableText()
{
    int ran = 0;
    asFailure([&] { ++ran; });
    QCOMPARE(ran, 1);

    // Failure is caught first. Reaching the catch-all means asFailure let some other exception
    // escape, and falling through means nothing was thrown.
    auto descriptionOf = [](auto step) -> QString {
        try {
            asFailure(step);
        } catch (const Failure &f) {
            return f.description();
        } catch (...) {
            return QStringLiteral("<not a Failure>");
        }
        return QStringLiteral("<nothing thrown>");
    };
    // std::bad_alloc is turned into a fixed Chinese text. A std::runtime_error keeps its what()
    // text, and a Failure passes through with its own description unchanged.
    QCOMPARE(descriptionOf([] { throw std::bad_alloc(); }), QStringLiteral("内存不足"));
    QCOMPARE(descriptionOf([] { throw std::runtime_error("disk gone"); }), QStringLiteral("disk gone"));
    QCOMPARE(descriptionOf([] { throw Failure(QStringLiteral("图片太大")); }), QStringLiteral("图片太大"));
    QCOMPARE(descriptionOf([] {}), QStringLiteral("<nothing thrown>"));

    const Failure f(QStringLiteral("无法读取图片"));
    // what() must be the UTF-8 form of description(), so Chinese text survives through the
    // std::exception interface.
    QCOMPARE(QString::fromUtf8(f.what()), f.description());
}

void TestCommon::qtsOwnTextsSpeakChinese()
{
    // The test is skipped rather than failed when Qt's Chinese translation file is absent, because
    // the button texts would then stay untranslated.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")))
        QSKIP("Qt's Chinese translation is not installed (Debian package qt6-translations-l10n)");
    useChinese();
    QMessageBox box(QMessageBox::Warning, KdMod::AppTitle, QStringLiteral("x"), QMessageBox::Ok);
    // The expected label comes from Qt's own translation, which appears only after useChinese has
    // been called.
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));

    // A picture window's system menu: every item in Chinese, its mnemonic kept.
    QMdiArea area;
    QMdiSubWindow *sub = area.addSubWindow(new QWidget);
    QStringList items;
    for (QAction *action : sub->systemMenu()->actions())
        if (!action->isSeparator())
            items << action->text();
    // Seven entries are expected. Each must consist only of ideographs from U+4E00 to U+9FFF
    // followed by a parenthesised mnemonic such as "(&R)". On failure, the message lists every
    // item.
    QCOMPARE(items.size(), 7);
    const QRegularExpression chinese(QStringLiteral("^[\\x{4e00}-\\x{9fff}]+\\(&[A-Z]\\)$"));
    for (const QString &item : items)
        QVERIFY2(chinese.match(item).hasMatch(), qPrintable(items.join(QLatin1Char(' '))));
}

void TestCommon::hanCharactersTakeSimplifiedForms()
{
    // Without a Chinese locale the system's fallback would draw these in a Japanese face.
    const QString family = QString::fromLatin1(ChineseFontFamilies[0]);
    if (!QFontDatabase::hasFamily(family))
        QSKIP("Noto Sans CJK SC is not installed (Debian package fonts-noto-cjk)");
    useChinese();
    // Laying out one line forces shaping, so glyphRuns reports the real font behind every
    // character. Every run must use that family, meaning no character fell back to another face.
    QTextLayout layout(QStringLiteral("图片查看器关于浏览窗口骨直"), QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun &run : runs)
        QCOMPARE(run.rawFont().familyName(), family);
}

// QTEST_MAIN creates the QApplication that the message boxes, screens and fonts above rely on. The
// .moc include provides the meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TestCommon)
#include "tst_common.moc"
