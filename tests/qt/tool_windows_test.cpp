/*
 * Checks the point besideMainWindow gives for a tool window, as plain arithmetic on rectangles. Qt
 * Test calls each function ending in _data first, then runs the slot of the same name once for
 * every row, which fetches its columns by name. One table varies the screen, the other keeps to a
 * single size. Both slots compare the point and then require that the two frames share no pixel.
 */
#include <QtTest>

#include "qt/tool_windows.h"

// Where a tool window goes beside the main window, on screens of every shape.
class ToolWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void placedBesideTheMainWindow_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("main");  // the main window's frame
        QTest::addColumn<QSize>("tool");  // the tool window's frame
        QTest::addColumn<QPoint>("place");

        const QRect wide(0, 0, 1920, 1080);
        const QRect main(650, 250, 620, 590);  // centred on it
        QTest::newRow("room on the right") << wide << main << QSize(600, 560) << QPoint(1270, 250);
        // The tool ends at 1270 + 650 = 1920, exactly the screen's edge, and that still counts as
        // room.
        QTest::newRow("just room on the right")
            << wide << main << QSize(650, 560) << QPoint(1270, 250);
        // On the right it would end at 1820 + 600 = 2420, past 1920, so it starts at 1200 - 600 =
        // 600.
        QTest::newRow("main moved right: room only on the left")
            << wide << QRect(1200, 250, 620, 590) << QSize(600, 560) << QPoint(600, 250);
        // 360 pixels are free on the right and 300 on the left, both short of 700. The wider side
        // is taken and the tool runs off the screen rather than cover the main window.
        QTest::newRow("room on neither side, more on the right")
            << QRect(0, 0, 1280, 1024) << QRect(300, 200, 620, 590) << QSize(700, 560)
            << QPoint(920, 200);
        // Now 260 are free on the right and 400 on the left, so x is 400 - 700 = -300.
        QTest::newRow("room on neither side, more on the left")
            << QRect(0, 0, 1280, 1024) << QRect(400, 200, 620, 590) << QSize(700, 560)
            << QPoint(-300, 200);
        QTest::newRow("taller than the room below: moved up")
            << wide << QRect(650, 600, 620, 400) << QSize(600, 560) << QPoint(1270, 520);
        QTest::newRow("main above the screen's top: moved down")
            << wide << QRect(650, -40, 620, 400) << QSize(600, 560) << QPoint(1270, 0);
        // Lining up the bottoms would give 500 - 560 = -60; the screen's top edge takes
        // precedence.
        QTest::newRow("taller than the screen: at its top")
            << QRect(0, 0, 1920, 500) << QRect(650, 50, 620, 400) << QSize(600, 560)
            << QPoint(1270, 0);
        QTest::newRow("second screen to the right of the first")
            << QRect(1920, 0, 1920, 1080) << QRect(2570, 250, 620, 590) << QSize(600, 560)
            << QPoint(3190, 250);
        // Room on the left counts from this screen's own edge: 2600 is not below 1920.
        QTest::newRow("second screen, main at its right edge")
            << QRect(1920, 0, 1920, 1080) << QRect(3200, 250, 620, 590) << QSize(600, 560)
            << QPoint(2600, 250);
    }

    // On a screen of 1920 by 1040.
    void placedBesideTheMainWindowOnA1040HighScreen_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("tool");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("room on the right")
            << QRect(100, 200, 620, 570) << QSize(560, 400) << QPoint(720, 200);
        QTest::newRow("right edge exactly")
            << QRect(760, 200, 600, 570) << QSize(560, 400) << QPoint(1360, 200);
        QTest::newRow("no room right: left")
            << QRect(1000, 200, 620, 570) << QSize(560, 400) << QPoint(440, 200);
        QTest::newRow("room on neither side: the wider")
            << QRect(700, 100, 620, 570) << QSize(800, 400) << QPoint(-100, 100);
        QTest::newRow("room on neither side, more on the right")
            << QRect(600, 100, 620, 570) << QSize(800, 400) << QPoint(1220, 100);
        QTest::newRow("moved up off the bottom")
            << QRect(100, 800, 620, 200) << QSize(560, 400) << QPoint(720, 640);
        QTest::newRow("taller than the screen: at its top")
            << QRect(100, 300, 620, 570) << QSize(560, 1200) << QPoint(720, 0);
    }

    void placedBesideTheMainWindowOnA1040HighScreen() {
        QFETCH(QRect, main);
        QFETCH(QSize, tool);
        QFETCH(QPoint, placed);
        const QRect screen(0, 0, 1920, 1040);
        const QPoint at = besideMainWindow(main, tool, screen);
        QCOMPARE(at, placed);
        // A QRect covers x to x + width - 1, so frames that only touch do not intersect.
        QVERIFY(!QRect(at, tool).intersects(main));
    }

    void placedBesideTheMainWindow() {
        QFETCH(QRect, screen);
        QFETCH(QRect, main);
        QFETCH(QSize, tool);
        QFETCH(QPoint, place);

        const QPoint at = besideMainWindow(main, tool, screen);
        QCOMPARE(at, place);
        QVERIFY(!QRect(at, tool).intersects(main));
    }
};

QTEST_GUILESS_MAIN(ToolWindowsTest)
#include "tool_windows_test.moc"
