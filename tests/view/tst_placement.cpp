// Where the picture windows go when arranged: icons along the bottom, tiles above them.

#include "view/placement.h"

#include <QtTest>

using placement::Arrangement;

Q_DECLARE_METATYPE(QList<QSize>)
Q_DECLARE_METATYPE(QList<QPoint>)
Q_DECLARE_METATYPE(QList<QRect>)

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void lineUpIcons_data();
    void lineUpIcons();
    void tile_data();
    void tile();
};

void TestPlacement::lineUpIcons_data()
{
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QList<QPoint>>("topLefts");
    QTest::addColumn<int>("height");
    const QSize icon(160, 30);
    // clang-format off
    QTest::newRow("none") << QList<QSize>{} << QList<QPoint>{} << 0;
    QTest::newRow("two in a row") << QList<QSize>{icon, icon} << QList<QPoint>{{0, 270}, {160, 270}} << 30;
    QTest::newRow("third goes above") << QList<QSize>{icon, icon, icon} << QList<QPoint>{{0, 270}, {160, 270}, {0, 240}} << 60;
    QTest::newRow("exactly as wide as the area") << QList<QSize>{{200, 30}, {200, 30}} << QList<QPoint>{{0, 270}, {200, 270}} << 30;
    QTest::newRow("wider than the area, alone in its row") << QList<QSize>{{500, 30}, icon} << QList<QPoint>{{0, 270}, {0, 240}} << 60;
    QTest::newRow("rows as high as their highest") << QList<QSize>{{300, 40}, {300, 20}} << QList<QPoint>{{0, 260}, {0, 240}} << 60;
    // clang-format on
}

void TestPlacement::lineUpIcons()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<QPoint>, topLefts);
    QFETCH(int, height);
    const placement::IconRows rows = placement::lineUpIcons(QRect(0, 0, 400, 300), sizes);
    QCOMPARE(rows.topLefts, topLefts);
    QCOMPARE(rows.height, height);
}

void TestPlacement::tile_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("iconHeight");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QRect>>("rects");
    const int horizontal = int(Arrangement::TileHorizontal), vertical = int(Arrangement::TileVertical);
    // clang-format off
    QTest::newRow("one, whole area") << horizontal << 0 << 1 << QList<QRect>{{0, 0, 400, 300}};
    QTest::newRow("three above each other, over the icons") << horizontal << 60 << 3 << QList<QRect>{{0, 0, 400, 80}, {0, 80, 400, 80}, {0, 160, 400, 80}};
    QTest::newRow("last takes the rest down") << horizontal << 0 << 7 << QList<QRect>{{0, 0, 400, 42}, {0, 42, 400, 42}, {0, 84, 400, 42}, {0, 126, 400, 42}, {0, 168, 400, 42}, {0, 210, 400, 42}, {0, 252, 400, 48}};
    QTest::newRow("three side by side, last takes the rest across") << vertical << 60 << 3 << QList<QRect>{{0, 0, 133, 240}, {133, 0, 133, 240}, {266, 0, 134, 240}};
    QTest::newRow("icons fill the area: one pixel high") << vertical << 300 << 2 << QList<QRect>{{0, 0, 200, 1}, {200, 0, 200, 1}};
    QTest::newRow("cascade is the window area's own") << int(Arrangement::Cascade) << 0 << 2 << QList<QRect>{};
    QTest::newRow("icons only") << int(Arrangement::Icons) << 0 << 2 << QList<QRect>{};
    QTest::newRow("no window") << horizontal << 0 << 0 << QList<QRect>{};
    // clang-format on
}

void TestPlacement::tile()
{
    QFETCH(int, how);
    QFETCH(int, iconHeight);
    QFETCH(int, count);
    QFETCH(QList<QRect>, rects);
    QCOMPARE(placement::tile(QRect(0, 0, 400, 300), iconHeight, count, Arrangement(how)), rects);
}

int runPlacementTests(int argc, char **argv)
{
    TestPlacement tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_placement.moc"
