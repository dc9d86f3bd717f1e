/*
 * Checks toolWindowPlace, which looks for a place beside, below or above the main window and also
 * takes the tool windows already open into account. The first table leaves that list empty and
 * varies the screen and the main window; the second fixes those and varies the list. Unlike a rule
 * that may push a window off the screen to keep it clear, the one expected here keeps it on the
 * screen and accepts covering the main window when no side has room.
 */
#include <QtTest>

#include "qt/tools/tool_windows.h"

// Where a tool window goes beside the main window, on screens of every shape.
class ToolWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void placedBesideTheMainWindow_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("main");  // the main window's frame
        QTest::addColumn<QSize>("tool");  // the tool window's frame
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<bool>("clear");  // clear of the main window

        const QRect wide(0, 0, 1920, 1080);
        const QRect main(650, 250, 620, 590);  // centred on it
        QTest::newRow("room on the right")
            << wide << main << QSize(600, 560) << QPoint(1270, 250) << true;
        QTest::newRow("just room on the right")
            << wide << main << QSize(650, 560) << QPoint(1270, 250) << true;
        QTest::newRow("main moved right: room only on the left")
            << wide << QRect(1200, 250, 620, 590) << QSize(600, 560) << QPoint(600, 250) << true;
        // The tool needs 700 by 560, but 360 are free on the right, 300 on the left, 234 below and
        // 200 above. It keeps the main window's top and is pulled back to x = 1280 - 700 = 580.
        QTest::newRow("room on no side: over the main window, on the screen")
            << QRect(0, 0, 1280, 1024) << QRect(300, 200, 620, 590) << QSize(700, 560)
            << QPoint(580, 200) << false;
        // Below the main window 1024 - 400 = 624 pixels are free, enough for 560, and the left
        // edges line up.
        QTest::newRow("room below only") << QRect(0, 0, 1280, 1024) << QRect(300, 0, 620, 400)
                                         << QSize(700, 560) << QPoint(300, 400) << true;
        // Lined up at 660 the tool would end at 1360, so x is held at 1280 - 700 = 580; it stays
        // below, hence still clear.
        QTest::newRow("room below only, moved left along the main window's bottom")
            << QRect(0, 0, 1280, 1024) << QRect(660, 0, 620, 400) << QSize(700, 560)
            << QPoint(580, 400) << true;
        // The tool's bottom meets the main window's top: 600 - 560 = 40.
        QTest::newRow("room above only") << QRect(0, 0, 1280, 1024) << QRect(300, 600, 620, 424)
                                         << QSize(700, 560) << QPoint(300, 40) << true;
        QTest::newRow("taller than the room below: moved up")
            << wide << QRect(650, 600, 620, 400) << QSize(600, 560) << QPoint(1270, 520) << true;
        QTest::newRow("main above the screen's top: moved down")
            << wide << QRect(650, -40, 620, 400) << QSize(600, 560) << QPoint(1270, 0) << true;
        QTest::newRow("taller than the screen: at its top")
            << QRect(0, 0, 1920, 500) << QRect(650, 50, 620, 400) << QSize(600, 560)
            << QPoint(1270, 0) << true;
        QTest::newRow("second screen to the right of the first")
            << QRect(1920, 0, 1920, 1080) << QRect(2570, 250, 620, 590) << QSize(600, 560)
            << QPoint(3190, 250) << true;
        QTest::newRow("second screen, main at its right edge")
            << QRect(1920, 0, 1920, 1080) << QRect(3200, 250, 620, 590) << QSize(600, 560)
            << QPoint(2600, 250) << true;
        // 1600 by 1000 with the main window centred: a window wider than
        // either side stays on the screen, over the main window.
        QTest::newRow("wider than either side of a 1600 wide screen")
            << QRect(0, 0, 1600, 1000) << QRect(490, 205, 620, 590) << QSize(868, 720)
            << QPoint(732, 205) << false;
    }

    void placedBesideTheMainWindow() {
        QFETCH(QRect, screen);
        QFETCH(QRect, main);
        QFETCH(QSize, tool);
        QFETCH(QPoint, place);
        QFETCH(bool, clear);

        // The empty list means no other tool window is open.
        const QPoint at = toolWindowPlace(main, tool, screen, {});
        QCOMPARE(at, place);
        // Compared both ways: a row marked false fails if the place turns out clear after all.
        QCOMPARE(!QRect(at, tool).intersects(main), clear);
        // A tool taller than the screen cannot be contained in it, so only that case is excused.
        QVERIFY(screen.contains(QRect(at, tool)) || tool.height() > screen.height());
    }

    void clearOfTheToolWindowsOpen_data() {
        QTest::addColumn<QList<QRect>>("open");
        QTest::addColumn<QPoint>("place");

        // A 1920 by 1080 screen, the main window centred, a tool of 600 by 500.
        QTest::newRow("none open: right") << QList<QRect>{} << QPoint(1270, 245);
        QTest::newRow("right taken: left")
            << QList<QRect>{QRect(1270, 245, 640, 700)} << QPoint(50, 245);
        // The tool would cover y from 245 to 744 and the open window starts at 800, so being on
        // the same side does not make the place taken.
        QTest::newRow("a small window on the right, lower: still clear beside it")
            << QList<QRect>{QRect(1270, 800, 300, 200)} << QPoint(1270, 245);
        const QRect left(0, 245, 640, 700);
        // Above and below have only 245 pixels each for a tool 500 high, so no side is left. The
        // cascade starts at the right's place although a window overlaps it, since none has its
        // corner there.
        QTest::newRow("both sides taken: cascade from the right's place")
            << QList<QRect>{QRect(1300, 300, 600, 700), left} << QPoint(1270, 245);
        // One step is 32 pixels each way: 1270 + 32 and 245 + 32.
        QTest::newRow("the right's place taken too: a step down and right")
            << QList<QRect>{QRect(1270, 245, 640, 700), left} << QPoint(1302, 277);
        // Two steps would give x = 1334, but 1920 - 600 = 1320 is the furthest that fits; y still
        // goes on to 309.
        QTest::newRow("a second step, kept on the screen")
            << QList<QRect>{QRect(1270, 245, 640, 700), QRect(1302, 277, 600, 500), left}
            << QPoint(1320, 309);
    }

    // Tool windows open at once never open one on top of the other while a
    // side is free.
    void clearOfTheToolWindowsOpen() {
        QFETCH(QList<QRect>, open);
        QFETCH(QPoint, place);

        const QRect screen(0, 0, 1920, 1080);
        const QRect main(650, 245, 620, 590);
        const QSize tool(600, 500);
        const QPoint at = toolWindowPlace(main, tool, screen, {open.begin(), open.end()});
        QCOMPARE(at, place);
        QVERIFY(screen.contains(QRect(at, tool)));
    }
};

QTEST_GUILESS_MAIN(ToolWindowsTest)
#include "tool_windows_test.moc"
