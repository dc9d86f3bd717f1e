/*
 * Checks besideTopLeft against a table of main window frames and tool sizes on one fixed screen.
 * The right side comes first, then the left, then whichever has more room, even if the tool leaves
 * the screen sideways. Vertically it follows the main window's top and is kept within the screen.
 */
#include <QtTest>

#include "qt/window_placement.h"

// A tool window goes beside the main window, never over it.
class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    // On a screen of 1920 by 1040.
    void besideTheMainWindow_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("tool");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("room on the right")
            << QRect(100, 200, 620, 570) << QSize(560, 400) << QPoint(720, 200);
        QTest::newRow("right edge exactly")
            << QRect(760, 200, 600, 570) << QSize(560, 400) << QPoint(1360, 200);
        QTest::newRow("no room right: left")
            << QRect(1000, 200, 620, 570) << QSize(560, 400) << QPoint(440, 200);
        // 600 pixels are free on the right and 700 on the left, so x is 700 - 800 = -100.
        QTest::newRow("room on neither side: the wider")
            << QRect(700, 100, 620, 570) << QSize(800, 400) << QPoint(-100, 100);
        QTest::newRow("room on neither side, more on the right")
            << QRect(600, 100, 620, 570) << QSize(800, 400) << QPoint(1220, 100);
        // The bottom edge sets y: 1040 - 400 = 640.
        QTest::newRow("moved up off the bottom")
            << QRect(100, 800, 620, 200) << QSize(560, 400) << QPoint(720, 640);
        // 1040 - 1200 is negative, so y stops at 0.
        QTest::newRow("taller than the screen: at its top")
            << QRect(100, 300, 620, 570) << QSize(560, 1200) << QPoint(720, 0);
    }
    void besideTheMainWindow() {
        QFETCH(QRect, main);
        QFETCH(QSize, tool);
        QFETCH(QPoint, placed);
        const QRect screen(0, 0, 1920, 1040);
        const QPoint at = besideTopLeft(main, tool, screen);
        QCOMPARE(at, placed);
        QVERIFY(!QRect(at, tool).intersects(main));
    }
};

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
