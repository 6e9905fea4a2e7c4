// The About box: its texts, that every line of them is seen whichever CJK font draws them, and
// how it closes.

#include "about/frmAbout.h"
#include "common/icon.h"
#include "common/units.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

namespace {

// The room a label's text takes when drawn as the label draws it, in the label's width.
QSize textRoom(const QLabel *label)
{
    int flags = int(label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    return label->fontMetrics()
        .boundingRect(QRect(0, 0, label->contentsRect().width(), 100000), flags, label->text())
        .size();
}

QString describe(const QWidget *w)
{
    const QRect g = w->geometry();
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(w->objectName())
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    // The described texts and sizes.
    void texts()
    {
        QMainWindow owner;
        owner.setWindowIcon(programIcon());
        frmAbout about(&owner);
        QCOMPARE(about.windowTitle(), QStringLiteral("关于 Zorvan"));
        QCOMPARE(about.Label1->text(), QStringLiteral("Zorvan(Ostrel) v1.81"));
        QCOMPARE(about.Command1->text(), QStringLiteral("确定"));
        QVERIFY(about.Command1->isDefault());
        QVERIFY(about.isModal());
        QCOMPARE(about.parentWidget(), &owner);
        QVERIFY(!(about.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(about.Command1->size(), QSize(units::twipsToPixels(1335), units::twipsToPixels(375)));

        const QStringList notice = about.Label3->text().split(QStringLiteral("\r\n"));
        QCOMPARE(notice.size(), 5);
        QCOMPARE(notice.at(2), QStringLiteral("有什么建议和意见请写信给我。"));
        QVERIFY(notice.at(3).isEmpty());
        for (int line : {0, 1, 4})
            QVERIFY(!notice.at(line).isEmpty());
        QVERIFY(notice.at(4).contains(QStringLiteral("保留所有权利")));
        QVERIFY(!about.Label2->text().contains(QLatin1Char('\n')));
        QVERIFY(!about.Label4->text().contains(QLatin1Char('\n')));
        QVERIFY(!about.Picture1->pixmap().isNull()); // the main window's icon
    }

    // Every line of every label is inside its label, every label inside the box, and nothing
    // covers anything else, under each CJK font a desktop may draw Chinese with. At the
    // program's own font size the box keeps its described size.
    void everyLineIsSeen_data()
    {
        QTest::addColumn<QString>("family"); // empty: the application's own font
        QTest::addColumn<int>("pointSize");  // 0: the application's own size
        // clang-format off
        QTest::newRow("application font") << QString() << 0;
        QTest::newRow("Noto Sans CJK SC") << "Noto Sans CJK SC" << 0;
        QTest::newRow("WenQuanYi Micro Hei") << "WenQuanYi Micro Hei" << 0;
        QTest::newRow("Noto Sans CJK SC, 10 pt") << "Noto Sans CJK SC" << 10;
        QTest::newRow("WenQuanYi Micro Hei, 10 pt") << "WenQuanYi Micro Hei" << 10;
        QTest::newRow("Noto Sans CJK SC, large") << "Noto Sans CJK SC" << 16;
        QTest::newRow("WenQuanYi Micro Hei, large") << "WenQuanYi Micro Hei" << 16;
        // clang-format on
    }
    void everyLineIsSeen()
    {
        QFETCH(QString, family);
        QFETCH(int, pointSize);
        if (!family.isEmpty() && !QFontDatabase::hasFamily(family))
            QSKIP(qPrintable(family + QStringLiteral(" is not installed")));
        const QFont original = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(original); });
        QFont font = original;
        if (!family.isEmpty())
            font.setFamilies({family});
        if (pointSize > 0)
            font.setPointSize(pointSize);
        QApplication::setFont(font);

        QMainWindow owner;
        owner.setWindowIcon(programIcon());
        frmAbout about(&owner);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));

        const QList<QLabel *> labels{about.Label1, about.Label2, about.Label3, about.Label4};
        for (QLabel *label : labels) {
            const QSize room = textRoom(label);
            const QSize area = label->contentsRect().size();
            QVERIFY2(room.width() <= area.width() && room.height() <= area.height(),
                     qPrintable(QStringLiteral("%1 needs %2x%3 for %4")
                                    .arg(describe(label))
                                    .arg(room.width())
                                    .arg(room.height())
                                    .arg(label->text())));
        }
        // Top to bottom in the described order, none over another, all inside the box.
        const QList<QWidget *> column{about.Label1, about.Label2, about.Label3, about.Label4, about.Command1};
        for (int i = 0; i + 1 < column.size(); ++i)
            QVERIFY2(column.at(i)->geometry().bottom() < column.at(i + 1)->geometry().top(),
                     qPrintable(describe(column.at(i)) + QStringLiteral(" runs into ") + describe(column.at(i + 1))));
        for (QWidget *w : column + QList<QWidget *>{about.Picture1})
            QVERIFY2(about.rect().contains(w->geometry()),
                     qPrintable(describe(w) + QStringLiteral(" is outside the box")));
        QVERIFY(about.Picture1->geometry().right() < about.Label1->geometry().left());

        if (pointSize == 0) // the program's own size: the box as described
            QCOMPARE(about.size(), QSize(units::twipsToPixels(4815), units::twipsToPixels(3360)));
    }

    void enterCloses()
    {
        QMainWindow owner;
        frmAbout about(&owner);
        QTimer::singleShot(0, &about, [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            QTest::keyClick(about.Command1, Qt::Key_Return);
        });
        QTimer::singleShot(3000, &about, [&] { about.reject(); }); // a hang fails below, not forever
        QCOMPARE(about.exec(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
