// The About box: its texts, where its controls stand, and how it closes.

#include "about/frmAbout.h"
#include "common/icon.h"
#include "common/units.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void textsAndPlaces()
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
        QCOMPARE(about.size(), QSize(units::twipsToPixels(4815), units::twipsToPixels(3360)));

        const QStringList notice = about.Label3->text().split(QStringLiteral("\r\n"));
        QCOMPARE(notice.size(), 5);
        QCOMPARE(notice.at(2), QStringLiteral("有什么建议和意见请写信给我。"));
        QVERIFY(notice.at(3).isEmpty());
        for (int line : {0, 1, 4})
            QVERIFY(!notice.at(line).isEmpty());
        QVERIFY(!about.Label2->text().contains(QLatin1Char('\n')));
        QVERIFY(!about.Label4->text().contains(QLatin1Char('\n')));

        const struct {
            QWidget *control;
            int left, top;
        } places[] = {{about.Picture1, 240, 240}, {about.Label1, 1200, 240},  {about.Label2, 1200, 600},
                      {about.Label3, 1200, 960},  {about.Label4, 1200, 2400}, {about.Command1, 1800, 2760}};
        for (const auto &place : places)
            QCOMPARE(place.control->pos(), QPoint(units::twipsToPixels(place.left), units::twipsToPixels(place.top)));
        QCOMPARE(about.Command1->size(), QSize(units::twipsToPixels(1335), units::twipsToPixels(375)));
        QVERIFY(!about.Picture1->pixmap().isNull()); // the main window's icon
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
