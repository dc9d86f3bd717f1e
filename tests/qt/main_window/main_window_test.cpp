/*
 * Drives the main window from outside: mouse clicks, key events and port deliveries go in, and the
 * checks read the widgets, the window's Form, the fake port's record and the dialogs asked for.
 * Each test run gets a new window from init(), already past its start-up and with the port open.
 * Most tests take their dialogs from a recorder, so a click returns at once and the message is
 * checked afterwards. Three tests open real message boxes, where BoxCloser polls from the box's
 * nested event loop, looks at the box and ends it so that the test can go on.
 */
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "fake_comm_port.h"
#include "modbus/crc16.h"
#include "qt/main_window/label.h"
#include "qt/main_window/line.h"
#include "qt/main_window/main_window.h"
#include "qt/main_window/message_boxes.h"
#include "recording_dialogs.h"

namespace {

// Places in the tests are written in twips, as the window was designed.
int px(int twips) {
    // At 96 dots per inch a pixel is 15 twips. Each measure is rounded by itself: 2415 gives 161
    // exactly, while a height of 252 is 16.8 and becomes 17.
    return qRound(twips / 15.0);
}

const QColor kGrey(224, 224, 224);
const QColor kRedText(255, 0, 0);
const QString kLightTip = QStringLiteral("数据采集通讯状态指示");

// Finds the text a user would see by trying the widget types in turn. A widget of another type,
// such as the light's picture box, gives an empty string, which is what its row in placesAndTexts
// expects. A null widget also ends there, since qobject_cast of null is null.
QString shownText(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
        return edit->toPlainText();
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->currentText();
    }
    if (auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text();
    }
    if (auto* frame = qobject_cast<const QGroupBox*>(widget)) {
        return frame->title();
    }
    return {};
}

// Closes the message boxes a handler opens, after letting each stay open for
// a while, and notes what was seen while it was open.
class BoxCloser : public QObject {
public:
    // The timer starts here, but it can only fire once an event loop runs. For a modal box that is
    // the box's own nested loop, so the closer has to exist before the call that opens the box,
    // which does not return until the box is done.
    explicit BoxCloser(int openMs, std::function<void(QMessageBox*)> whileOpen = {})
        : openMs_(openMs), whileOpen_(std::move(whileOpen)) {
        connect(&poll_, &QTimer::timeout, this, &BoxCloser::look);
        poll_.start(10);
    }
    int boxes = 0;        // boxes seen in all
    int nestedBoxes = 0;  // boxes that opened while another was open
    QStringList titles;
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttons;

private:
    // Runs every 10 ms and compares the visible boxes with the one being followed. A newly seen
    // box is noted and handed to the callback; a box already followed is ended when its time is
    // up. Boxes are found among the application's top-level widgets, so the closer needs no
    // pointer from the code that opens them.
    void look() {
        QList<QMessageBox*> open;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                open.append(box);
            }
        }
        if (open.isEmpty()) {
            // With no box visible the closer forgets the last one, so the next box counts as new
            // and gets its own opening time.
            current_ = nullptr;
            return;
        }
        for (QMessageBox* box : open) {
            if (box == current_) {
                continue;
            }
            // Another box is still being followed, so this one opened on top of it. It is counted
            // and ended at once, without a note of its texts, so that a test expecting no nesting
            // fails on the count and does not hang.
            if (current_) {
                ++nestedBoxes;
                box->done(QMessageBox::Ok);
                continue;
            }
            current_ = box;
            ++boxes;
            titles.append(box->windowTitle());
            texts.append(box->text());
            icons.append(box->icon());
            buttons.append(box->standardButtons());
            // The clock starts before the callback, so time spent in the callback counts towards
            // openMs_. The callback runs once for each box followed, on the poll that first sees
            // it.
            opened_.start();
            if (whileOpen_) {
                whileOpen_(box);
            }
        }
        // Checked in the same poll that found the box: with openMs_ 0 the box is noted and ended
        // in one pass, with 50 it stays for about five more polls. done() hides the box and ends
        // its nested loop, which lets the waiting handler continue.
        if (current_ && opened_.elapsed() >= openMs_) {
            current_->done(QMessageBox::Ok);
        }
    }

    QTimer poll_;
    int openMs_;
    std::function<void(QMessageBox*)> whileOpen_;
    // The box being followed, or null. It is borrowed: the box belongs to the code that opened it,
    // and the pointer is followed only while the box is among the visible ones.
    QMessageBox* current_ = nullptr;
    QElapsedTimer opened_;
};

}  // namespace

// Qt Test calls a "_data" slot before init(), when f is still empty. Those slots may therefore
// list names and expected values but must not touch the window. For a test with rows, init() and
// cleanup() run around each row, so no row sees what another one typed or clicked.
class WindowTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // The order of these members matters: the window is built from the port and the dialogs,
        // so they are declared first and, as members are destroyed in reverse, outlive it.
        FakeCommPort port;
        RecordingDialogs dialogs;
        QtMainWindow window{port, dialogs};
    };
    std::unique_ptr<Fixture> f;

    // Searches the whole tree below the window by object name, so a control is found whichever
    // frame holds it. The result is null both when the name is missing and when the widget is not
    // a T, so the tests check it before relying on it.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        return f->window.findChild<T*>(name);
    }
    // The window's live state, not a copy: a value read after a click is what the handler left
    // there. The reference ends with the fixture in cleanup().
    Form& form() const { return f->window.window().form; }

    // The light whose picture lies in front of the other two.
    QString frontLight() const {
        // Qt keeps a parent's children in stacking order and moves a raised widget to the end of
        // the list. The last label found is thus the visible light. Asking isVisible() would not
        // tell, since the three pictures stay visible while they cover one another.
        QWidget* picture2 = find("Picture2");
        QString front;
        for (QObject* child : picture2->children()) {
            if (qobject_cast<QLabel*>(child)) {
                front = child->objectName();  // later children lie on top
            }
        }
        return front;
    }

    // Sends a real press and release to the middle of the button, so the window's own connections
    // are tested too. If the button is missing, the check marks the test as failed but returns
    // from this helper only; the lines after the call still run.
    void click(const QString& button) {
        auto* widget = find<QPushButton>(button);
        QVERIFY2(widget, qPrintable(button));
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // Replaces a field's text through key events, as typing does, so that the edit signals fire.
    // Ctrl+A selects the old text and the first character overwrites it: "1" retyped as "25"
    // passes through "2". An empty text would send no character and leave the old one in place. A
    // list must be editable, because its inner line edit takes the keys.
    static void retype(QWidget* widget, const QString& text) {
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            widget = combo->lineEdit();
        }
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        for (const QChar ch : text) {
            // keyClicks takes Latin-1 only; the text of a key event can be anything.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

private slots:
    // If this check fails, Qt Test skips the test function that was to follow. Waiting for the
    // exposed window matters for the tests that send mouse and key events or ask for the place on
    // the screen.
    void init() {
        f = std::make_unique<Fixture>();
        f->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->window));
    }
    // Destroys the window first and then its dialogs and port, so a timer still running from one
    // test cannot fire in the next.
    void cleanup() { f.reset(); }

    void placesAndTexts_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("holder");  // empty: the window's client area
        QTest::addColumn<QRect>("place");     // in pixels
        QTest::addColumn<QString>("text");    // as shown after start-up

        // One row per control, with the object name also serving as the row's name in the test
        // report. Places are given relative to the holder in twips and turned into pixels here,
        // each number rounded separately, so the expected right edge is the rounded left plus the
        // rounded width.
        auto row = [](const char* control, const char* holder, int left, int top, int width,
                      int height, const char* text) {
            QTest::newRow(control)
                << QString::fromUtf8(control) << QString::fromUtf8(holder)
                << QRect(px(left), px(top), px(width), px(height)) << QString::fromUtf8(text);
        };
        row("Frame5", "", 120, 120, 2415, 6015, "串口设置");
        row("Frame10", "", 2640, 120, 6375, 735, "MODBUS设置");
        row("Frame12", "", 2640, 960, 6375, 1215, "设备地址修改操作");
        row("Frame3", "", 2640, 2280, 6375, 6015, "数据及参数查询");

        row("Label3", "Frame5", 360, 240, 1092, 252, "串口号");
        row("Combo1", "Frame5", 1080, 240, 855, 300, "COM1");
        row("Label5(2)", "Frame5", 360, 600, 612, 252, "波特率");
        row("Combo2", "Frame5", 1080, 600, 855, 300, "9600");
        row("Label5(0)", "Frame5", 360, 960, 612, 252, "校验位");
        row("Combo3", "Frame5", 1080, 960, 855, 300, "无校验");
        row("Label5(1)", "Frame5", 360, 1320, 612, 252, "数据位");
        row("Combo4", "Frame5", 1080, 1320, 855, 300, "8");
        row("Label5(3)", "Frame5", 360, 1680, 612, 252, "停止位");
        row("Combo5", "Frame5", 1080, 1680, 855, 300, "1");
        row("Picture2", "Frame5", 600, 2160, 900, 255, "");
        row("imgConnected", "Picture2", 360, 0, 240, 240, "");
        row("ImgYellow", "Picture2", 360, 0, 240, 240, "");
        row("imgNotConnected", "Picture2", 360, 0, 225, 240, "");
        row("cmdCom", "Frame5", 120, 2520, 975, 375, "打开串口");
        row("Command1", "Frame5", 1320, 2520, 975, 375, "关闭串口");
        row("Label7", "Frame5", 120, 3000, 1335, 255, "串口发送数据");
        row("txtCommand", "Frame5", 120, 3360, 2175, 315, "");
        row("Label1(0)", "Frame5", 120, 3720, 1335, 255, "串口接收数据");
        row("txtState", "Frame5", 120, 3960, 2175, 735, "");
        // The caption says what the two numbers below it count: successful receptions on the left,
        // in lblErrCounter, and cycles on the right, in lblCounter.
        row("Label1(1)", "Frame5", 120, 4800, 1935, 255, "成功接收/循环 计数");
        row("lblErrCounter", "Frame5", 120, 5040, 975, 255, "0");
        row("lblCounter", "Frame5", 1320, 5040, 975, 255, "0");
        row("Label1(2)", "Frame5", 120, 5400, 1935, 255, "适用产品型号");
        row("Label1(3)", "Frame5", 120, 5640, 2055, 255, "KR7460");

        row("Label8(0)", "Frame10", 120, 360, 855, 255, "设备地址");
        row("txtStationID", "Frame10", 840, 360, 495, 270, "1");
        row("Label8(3)", "Frame10", 1560, 360, 855, 255, "功 能 码");
        row("txtFunID", "Frame10", 2280, 360, 495, 270, "3");
        row("Label8(1)", "Frame10", 2880, 360, 855, 255, "超始地址");
        row("txtStartID", "Frame10", 3600, 360, 495, 270, "0");
        row("Label8(2)", "Frame10", 4320, 360, 735, 255, "数据长度");
        row("txtDataLength", "Frame10", 5040, 360, 495, 270, "10");

        row("Label2(7)", "Frame12", 240, 390, 1815, 255, "将地址      修改为  ");
        row("txtSetID(0)", "Frame12", 840, 360, 435, 270, "1");
        row("txtSetID(1)", "Frame12", 1920, 360, 555, 270, "1");
        row("cmdChangeID", "Frame12", 2760, 240, 1215, 375, "执行");
        row("cmdReadAdd", "Frame12", 4560, 240, 1215, 375, "读地址");
        row("Label2(13)", "Frame12", 240, 840, 5895, 255,
            "RB41及RB57系列通过产品内部拔码开关修改地址，软件修改仅限RB40系列");

        // The grid: row k at top 360 + 360 k.
        struct GridRow {
            const char* name;
            const char* nameText;
            const char* value;
            // Null for the two measured rows, which have no button to set them. The loop below
            // uses this to choose between the layouts: with a button the hint starts at 3240,
            // without one it moves left to 2640.
            const char* set;
            const char* hint;
            const char* hintText;
        };
        const GridRow grid[] = {
            {"lblDanWei(2)", "气体浓度", "txtValue(0)", nullptr, "lblDanWei(0)", "ppm"},
            {"lblDanWei(1)", "电压值", "txtValue(1)", nullptr, "lblDanWei(3)", "0-20000对应0-2V"},
            {"lblDanWei(6)", "量程系数", "txtValue(2)", "cmdSet(0)", "Label2(4)",
             "值范围为：0.2到6.0，默认值1.0"},
            {"lblDanWei(5)", "量程电压下限", "txtValue(3)", "cmdSet(1)", "Label2(1)",
             "值范围为：0-20000，默认为0"},
            {"lblDanWei(7)", "量程电压上限", "txtValue(4)", "cmdSet(2)", "Label2(0)",
             "值范围为：0-20000，默认为20000"},
            {"lblDanWei(12)", "量程范围下限", "txtValue(5)", "cmdSet(3)", "Label2(2)",
             "值范围为：0-20000，默认为0"},
            {"lblDanWei(9)", "量程范围上限", "txtValue(6)", "cmdSet(4)", "Label2(3)",
             "值范围为：0-20000，默认为5000"},
            {"lblDanWei(11)", "显示值校准", "txtValue(7)", "cmdSet(5)", "Label2(5)",
             "值范围为：0-2000，默认为1000"},
            {"lblDanWei(4)", "小数点数", "txtValue(8)", "cmdSet(6)", "Label2(6)",
             "值范围为：0，1，2"},
            {"lblDanWei(8)", "单位类型", "txtValue(9)", "cmdSet(7)", "Label2(8)",
             "值范围为： 0-ppm  1- %"},
        };
        // The index k ties the parts of a row together: the value box is txtValue(k) and, from row
        // 2 on, the button is cmdSet(k - 2). The label numbers follow no such order, so they are
        // spelled out in the table. Row 3, for example, has its top at 360 + 3 * 360 = 1440 twips,
        // which is 96 pixels, and its name is narrower, at 1155 twips or 77 pixels.
        for (int k = 0; k < 10; ++k) {
            const GridRow& g = grid[k];
            const int top = 360 + 360 * k;
            row(g.name, "Frame3", 240, top, k == 3 ? 1155 : 1395, 300, g.nameText);
            row(g.value, "Frame3", 1560, top, k < 2 ? 1000 : 645, 270, "0");
            if (g.set) {
                row(g.set, "Frame3", 2280, top, 855, 275, "设置");
                // Hint widths are ours to choose between 2415 and 3015.
                row(g.hint, "Frame3", 3240, top, k < 8 ? 3015 : 2415, 255, g.hintText);
            } else {
                row(g.hint, "Frame3", 2640, top, 2415, 300, g.hintText);
            }
        }

        row("cmdDefault(0)", "Frame3", 480, 4080, 975, 375, "CO默认值");
        row("cmdDefault(1)", "Frame3", 1680, 4080, 975, 375, "NH3默认值");
        row("cmdDefault(2)", "Frame3", 2760, 4080, 975, 375, "H2S默认值");
        row("cmdDefault(3)", "Frame3", 3840, 4080, 975, 375, "CO2默认值");
        row("cmdDefault(4)", "Frame3", 4920, 4080, 975, 375, "O2默认值");
        row("Label8(4)", "Frame3", 240, 5400, 1215, 255, "定时时长(ms)");
        row("txtTimerSet", "Frame3", 1680, 5400, 615, 270, "1000");
        row("comDoOnce", "Frame3", 2640, 5280, 975, 375, "单次");
        row("cmdOneM", "Frame3", 3960, 5280, 975, 375, "循环");
        row("cmdStopOnce", "Frame3", 5280, 5280, 855, 375, "停止");
    }
    void placesAndTexts() {
        QFETCH(QString, control);
        QFETCH(QString, holder);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QWidget* widget = find(control);
        QVERIFY(widget);
        // An empty holder stands for the window itself. The ancestor check comes before mapTo(),
        // which needs its target to be an ancestor of the widget.
        QWidget* in = holder.isEmpty() ? &f->window : find(holder);
        QVERIFY(in);
        QVERIFY(in->isAncestorOf(widget));
        // Mapping the widget's own corner into the holder gives the right place even when other
        // widgets lie between the two; pos() would be relative to the direct parent.
        QCOMPARE(QRect(widget->mapTo(in, QPoint(0, 0)), widget->size()), place);
        QVERIFY(widget->isVisible());
        QCOMPARE(shownText(widget), text);
    }

    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        // A slash between the two counters, running down to the left: from (80, 336) to (72, 352)
        // in pixels. Its start is to the right of its end, so the widget's rectangle cannot simply
        // be spanned from the first point to the second.
        QTest::newRow("Line1(0)") << "Line1(0)"
                                  << "Frame5" << QPoint(px(1200), px(5040))
                                  << QPoint(px(1080), px(5280));
        // A level line: both ends are at 4800 / 15 = 320 pixels. The widget must still be at least
        // a pixel high, or the containment checks in lines() fail.
        QTest::newRow("Line2") << "Line2"
                               << "Frame3" << QPoint(px(120), px(4800))
                               << QPoint(px(6120), px(4800));
    }
    void lines() {
        QFETCH(QString, line);
        QFETCH(QString, frame);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        auto* widget = find<QtLine>(line);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), find(frame));
        QCOMPARE(widget->from(), from);
        QCOMPARE(widget->to(), to);
        // The widget covers both ends, so the whole line is drawn.
        QVERIFY(widget->geometry().contains(from));
        // The ends are in the frame's coordinates, as is geometry(), so they compare directly.
        // QRect counts its last column and row as inside, so an end on the border passes and one a
        // pixel beyond it does not.
        QVERIFY(widget->geometry().contains(to));
    }

    // "将地址      修改为  ": the two address fields lie over its blanks.
    void addressFieldsLieOverTheBlanks() {
        auto* label = find<QtLabel>("Label2(7)");
        QVERIFY(label);
        // Three characters and six blanks come before the second word, so it starts at index 9 and
        // ends at 12. The indexes given to textX() below rest on this count, and a changed caption
        // fails here first.
        QCOMPARE(label->text().indexOf(QStringLiteral("修改为")), 9);
        // The fields and the label are siblings in the frame.
        const auto inLabel = [label](const char* field) {
            QWidget* widget = label->parentWidget()->findChild<QWidget*>(field);
            // Moves the field's rectangle into the label's coordinates, where textX() measures.
            // The first field is at 56 and the label at 16, so it starts at 40 in the label. A
            // missing field gives an empty rectangle, which the isValid() check catches.
            return widget ? widget->geometry().translated(-label->pos()) : QRect();
        };
        const QRect present = inLabel("txtSetID(0)");
        const QRect next = inLabel("txtSetID(1)");
        QVERIFY(present.isValid() && next.isValid());
        QVERIFY2(label->textX(3) <= present.left(), "将地址 runs under the first field");
        // QRect::right() is the last column inside the rectangle. With a left of 40 and a width of
        // 29 it is 68, so the text may start from 69 on.
        QVERIFY2(label->textX(9) >= present.right() + 1, "修改为 starts under the first field");
        QVERIFY2(label->textX(12) <= next.left(), "修改为 runs under the second field");
    }

    void captionsAreNotCut() {
        const QList<QtLabel*> labels = f->window.findChildren<QtLabel*>();
        // Guards the loop: were the labels no longer found as QtLabel, it would have nothing to
        // look at and the test would pass without checking a caption.
        QVERIFY(labels.size() > 30);
        for (const QtLabel* label : labels) {
            // The position after the last character is where the drawn text ends. Half a pixel of
            // excess is let through, as text widths are fractional while label widths are whole
            // pixels.
            const qreal end = label->textX(label->text().size());
            QVERIFY2(label->textX(0) >= 0 && end <= label->width() + 0.5,
                     qPrintable(label->objectName() + QStringLiteral(" ends at ") +
                                QString::number(end)));
        }
    }

    void theWindow() {
        QtMainWindow& window = f->window;
        QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
        QCOMPARE(window.windowTitle(), QStringLiteral("KV7460P-O2气体传感器工具软件"));
        // Equal size, minimum and maximum keep the user from resizing the window, which the fixed
        // places of the controls depend on.
        QCOMPARE(window.size(), QSize(617, 568));
        QCOMPARE(window.minimumSize(), QSize(617, 568));
        QCOMPARE(window.maximumSize(), QSize(617, 568));
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(window.autoFillBackground());
        QCOMPARE(window.palette().color(QPalette::Window), kGrey);
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(!window.windowIcon().pixmap(32, 32).isNull());
    }

    void centredOnTheScreen() {
        const QRect area = f->window.screen()->availableGeometry();
        // The window with its frame, as the window system places it.
        const QPoint offset = f->window.frameGeometry().center() - area.center();
        // One pixel is allowed either way because QRect::center() rounds to whole pixels: a frame
        // and a screen area whose sizes differ by an odd number cannot share an exact centre.
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void backgrounds_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("grey");  // opaque grey, or no background of its own
        QTest::newRow("frame") << "Frame5" << true;
        QTest::newRow("another frame") << "Frame3" << true;
        QTest::newRow("light's picture box") << "Picture2" << true;
        QTest::newRow("plain label") << "Label3" << true;
        QTest::newRow("counter") << "lblCounter" << true;
        QTest::newRow("hint") << "Label2(4)" << true;
        QTest::newRow("label under the address fields") << "Label2(7)" << true;
        QTest::newRow("row name") << "lblDanWei(2)" << false;
        QTest::newRow("short row name") << "lblDanWei(5)" << false;
        QTest::newRow("unit") << "lblDanWei(0)" << false;
        QTest::newRow("voltage hint") << "lblDanWei(3)" << false;
    }
    void backgrounds() {
        QFETCH(QString, control);
        QFETCH(bool, grey);
        QWidget* widget = find(control);
        QVERIFY(widget);
        // The flag tells whether the widget paints its own background. The colour is checked for
        // both kinds, so even a label that paints none must resolve to the window's grey.
        QCOMPARE(widget->autoFillBackground(), grey);
        QCOMPARE(widget->palette().color(widget->backgroundRole()), kGrey);
    }

    void textColours_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("red");
        QTest::newRow("Label1(2)") << "Label1(2)" << true;
        for (const char* hint :
             {"Label2(0)", "Label2(1)", "Label2(2)", "Label2(3)", "Label2(4)", "Label2(5)",
              "Label2(6)", "Label2(8)", "lblDanWei(0)", "lblDanWei(3)"}) {
            QTest::newRow(hint) << hint << true;
        }
        for (const char* plain : {"Label3", "Label1(3)", "Label2(7)", "Label2(13)", "lblDanWei(2)",
                                  "lblCounter", "Label8(4)"}) {
            QTest::newRow(plain) << plain << false;
        }
    }
    void textColours() {
        QFETCH(QString, control);
        QFETCH(bool, red);
        auto* label = find<QLabel>(control);
        QVERIFY(label);
        // Compares two truth values, so the rows marked false are tested as well: a plain label
        // that turned red fails just as a hint that lost its colour does.
        QCOMPARE(label->palette().color(QPalette::WindowText) == kRedText, red);
    }

    void alignment_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("centred");
        for (const char* centred :
             {"txtStationID", "txtFunID", "txtStartID", "txtDataLength", "txtValue(0)",
              "txtValue(1)", "txtValue(5)", "txtValue(9)", "lblErrCounter", "lblCounter"}) {
            QTest::newRow(centred) << centred << true;
        }
        for (const char* left :
             {"txtSetID(0)", "txtSetID(1)", "txtTimerSet", "Label3", "lblDanWei(2)", "Label2(4)"}) {
            QTest::newRow(left) << left << false;
        }
    }
    void alignment() {
        QFETCH(QString, control);
        QFETCH(bool, centred);
        QWidget* widget = find(control);
        QVERIFY(widget);
        Qt::Alignment alignment;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            alignment = edit->alignment();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            alignment = label->alignment();
        } else {
            // A row that names some other kind of widget must fail here; otherwise an empty
            // alignment would be compared and would pass as "not centred".
            QFAIL("not a text box or label");
        }
        // Looks at the horizontal centring bit alone, so the vertical alignment may change without
        // failing this test.
        QCOMPARE(bool(alignment & Qt::AlignHCenter), centred);
    }

    void fonts_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("arial");
        QTest::newRow("unit") << "lblDanWei(0)" << true;
        QTest::newRow("voltage hint") << "lblDanWei(3)" << true;
        QTest::newRow("row name") << "lblDanWei(2)" << false;
        QTest::newRow("hint") << "Label2(4)" << false;
        QTest::newRow("button") << "cmdCom" << false;
        QTest::newRow("field") << "txtValue(0)" << false;
    }
    void fonts() {
        QFETCH(QString, control);
        QFETCH(bool, arial);
        QWidget* widget = find(control);
        QVERIFY(widget);
        if (arial) {
            // family() gives the family that was asked for, not the one the system found in its
            // place, so the check does not depend on Arial being installed.
            QCOMPARE(widget->font().family(), QStringLiteral("Arial"));
            QCOMPARE(widget->font().pointSizeF(), 10.5);
        } else {
            QCOMPARE(widget->font().family(), QApplication::font().family());
            QCOMPARE(widget->font().pointSizeF(), QApplication::font().pointSizeF());
        }
    }

    void lightPictures_data() {
        QTest::addColumn<QString>("picture");
        QTest::newRow("green") << "imgConnected";
        QTest::newRow("yellow") << "ImgYellow";
        QTest::newRow("red") << "imgNotConnected";
    }
    void lightPictures() {
        QFETCH(QString, picture);
        auto* label = find<QLabel>(picture);
        QVERIFY(label);
        QCOMPARE(label->toolTip(), kLightTip);
        // Scaling is needed because the labels differ in size while the pictures do not: the red
        // light's label is 225 twips or 15 pixels wide, and its picture is 16.
        QVERIFY(label->hasScaledContents());
        const QPixmap pixmap = label->pixmap();
        QCOMPARE(pixmap.size(), QSize(16, 16));
        // Round: the corners are clear, the middle is not.
        const QImage image = pixmap.toImage();
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(15, 15)), 0);
        QCOMPARE(qAlpha(image.pixel(8, 10)), 255);
    }

    void lightColours() {
        // Each light is mostly its own colour below the highlight.
        const auto middle = [this](const char* picture) {
            return find<QLabel>(picture)->pixmap().toImage().pixelColor(8, 10);
        };
        const QColor green = middle("imgConnected");
        const QColor yellow = middle("ImgYellow");
        const QColor red = middle("imgNotConnected");
        // A colour counts as green or red when that channel is more than twice each of the others.
        // This leaves room for shading but not for a swapped picture.
        QVERIFY(green.green() > 2 * green.red() && green.green() > 2 * green.blue());
        QVERIFY(red.red() > 2 * red.green() && red.red() > 2 * red.blue());
        QVERIFY(yellow.red() > 2 * yellow.blue() && yellow.green() > 2 * yellow.blue());
        // Yellow needs red and green together. The line before compares both with blue only, which
        // an orange leaning far to red could pass; here green must also exceed half of red.
        QVERIFY(yellow.green() > yellow.red() / 2);
    }

    void afterStartUp() {
        QCOMPARE(find<QLineEdit>("txtStationID")->text(), QStringLiteral("1"));
        QCOMPARE(find<QLineEdit>("txtDataLength")->text(), QStringLiteral("10"));
        auto* combo1 = find<QComboBox>("Combo1");
        // The counts and texts are what the user can choose from, and the selections must agree
        // with the port: index 2 of the rates is 9600, the rate in the settings string below.
        QCOMPARE(combo1->count(), 25);
        QCOMPARE(combo1->itemText(0), QStringLiteral("COM1"));
        QCOMPARE(combo1->itemText(24), QStringLiteral("COM25"));
        QCOMPARE(combo1->currentIndex(), 0);
        QCOMPARE(combo1->currentText(), QStringLiteral("COM1"));
        auto* combo2 = find<QComboBox>("Combo2");
        QStringList rates;
        for (int i = 0; i < combo2->count(); ++i) {
            rates << combo2->itemText(i);
        }
        QCOMPARE(rates, QStringList({"2400", "4800", "9600", "19200"}));
        QCOMPARE(combo2->currentIndex(), 2);
        QCOMPARE(combo2->currentText(), QStringLiteral("9600"));
        QVERIFY(f->port.portOpen());
        QCOMPARE(f->port.settings(), std::string("9600,N,8,1"));
        QCOMPARE(frontLight(), QStringLiteral("imgConnected"));
        QVERIFY(f->dialogs.shown.empty());
        // Polling must wait for the user: start-up opens the port but leaves the timer stopped.
        QVERIFY(!f->window.timer2().isActive());
    }

    void openAndCloseButtonsRunAndChangeTheLight() {
        // Start-up has already opened the port, so the test counts from here and expects one more
        // opening.
        const int opensBefore = f->port.opens;
        click("Command1");
        QVERIFY(!f->port.portOpen());
        QCOMPARE(frontLight(), QStringLiteral("imgNotConnected"));

        click("cmdCom");
        QVERIFY(f->port.portOpen());
        QCOMPARE(f->port.opens, opensBefore + 1);
        QCOMPARE(frontLight(), QStringLiteral("imgConnected"));

        click("Command1");
        QCOMPARE(frontLight(), QStringLiteral("imgNotConnected"));
        // The pictures are brought forward, never hidden or moved.
        for (const char* picture : {"imgConnected", "ImgYellow", "imgNotConnected"}) {
            QVERIFY(find(picture)->isVisible());
            QCOMPARE(find(picture)->pos(), QPoint(px(360), 0));
        }
    }

    void openButtonFailureShowsRedAndTheMessage() {
        // The port is open after start-up, so it is closed first. Failure is switched on after
        // that, and the attempt under test is the one made by the next click.
        click("Command1");
        f->port.openFails = true;
        click("cmdCom");
        QCOMPARE(frontLight(), QStringLiteral("imgNotConnected"));
        QCOMPARE(f->dialogs.shown.size(), std::size_t(1));
        QCOMPARE(f->dialogs.shown[0].text, std::string("串口已打开或被占用！"));
    }

    void readButtonShowsTheRequest() {
        click("comDoOnce");
        QCOMPARE(f->port.written.size(), std::size_t(1));
        const QString request = find<QPlainTextEdit>("txtCommand")->toPlainText();
        // The request built from the start-up values: station 1, function 3, start address 0, ten
        // registers (00 0A), then the CRC with its low byte first. Only the beginning is compared,
        // so what follows the frame in the box is left open.
        QVERIFY2(request.startsWith(QStringLiteral("01 03 00 00 00 0A C5 CD")),
                 qPrintable(request));
        QCOMPARE(frontLight(), QStringLiteral("ImgYellow"));
        QCOMPARE(find<QLabel>("lblCounter")->text(), QString::fromStdString(form().lblCounter));
    }

    void listSelectionsRunTheirHandlers() {
        auto* combo1 = find<QComboBox>("Combo1");
        // The Down key makes the list emit activated(), as a user's choice does; setting the index
        // from code would not.
        QTest::keyClick(combo1, Qt::Key_Down);  // COM1 -> COM2, as a user would
        QCOMPARE(combo1->currentText(), QStringLiteral("COM2"));
        QCOMPARE(form().Combo1.listIndex, 1);
        // The port number is the list index plus one: COM2 is at index 1.
        QCOMPARE(form().CommNum, std::int16_t(2));
        QCOMPARE(f->port.commPort(), std::int16_t(2));

        auto* combo2 = find<QComboBox>("Combo2");
        QTest::keyClick(combo2, Qt::Key_Down);  // 9600 -> 19200
        QCOMPARE(combo2->currentText(), QStringLiteral("19200"));
        // 19200 is the highest rate in the list and fits a signed 16-bit number, whose limit is
        // 32767.
        QCOMPARE(form().CommRate, std::int16_t(19200));
        QCOMPARE(f->port.settings(), std::string("19200,N,8,1"));
    }

    void displayOnlyListsRunNothing_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("Combo3") << "Combo3";
        QTest::newRow("Combo4") << "Combo4";
        QTest::newRow("Combo5") << "Combo5";
    }
    void displayOnlyListsRunNothing() {
        QFETCH(QString, list);
        auto* combo = find<QComboBox>(list);
        const auto calls = f->port.calls;
        retype(combo, "xyz");
        // Emitting the signal imitates the choice of the first item without changing the list by
        // itself. The typed "xyz" must therefore be replaced by the window's own reaction to the
        // signal, as the last check demands.
        emit combo->activated(0);
        QCOMPARE(f->port.calls, calls);
        QCOMPARE(f->port.settings(), std::string("9600,N,8,1"));
        QVERIFY(f->dialogs.shown.empty());
        QCOMPARE(combo->currentText(), combo->itemText(0));
    }

    void typedEditsLandInForm_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");
        QTest::newRow("station") << "txtStationID"
                                 << "25";
        QTest::newRow("data length") << "txtDataLength"
                                     << "3";
        QTest::newRow("grid value") << "txtValue(3)"
                                    << "1234.5";
        QTest::newRow("concentration") << "txtValue(0)"
                                       << "7";
        QTest::newRow("new address") << "txtSetID(1)"
                                     << "9";
        QTest::newRow("interval") << "txtTimerSet"
                                  << "abc";
        QTest::newRow("request text") << "txtCommand"
                                      << "hello";
        QTest::newRow("reply text") << "txtState"
                                    << "FF";
        QTest::newRow("Chinese") << "txtFunID"
                                 << "三";
    }
    void typedEditsLandInForm() {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        // Maps a control's name to its field in Form, so that one test body serves all rows. A new
        // row needs a branch here as well: without one it gets "?", which differs from the typed
        // text and fails.
        const auto read = [this, &control]() -> std::string {
            const Form& fm = form();
            if (control == "txtStationID")
                return fm.txtStationID;
            if (control == "txtDataLength")
                return fm.txtDataLength;
            if (control == "txtValue(3)")
                return fm.txtValue[3];
            if (control == "txtValue(0)")
                return fm.txtValue[0];
            if (control == "txtSetID(1)")
                return fm.txtSetID[1];
            if (control == "txtTimerSet")
                return fm.txtTimerSet;
            if (control == "txtCommand")
                return fm.txtCommand;
            if (control == "txtState")
                return fm.txtState;
            if (control == "txtFunID")
                return fm.txtFunID;
            return "?";
        };
        const auto calls = f->port.calls;
        QWidget* widget = find(control);
        QVERIFY(widget);
        retype(widget, typed);
        // Form holds UTF-8 text exactly as typed. "abc" as an interval and a Chinese character as
        // a function code are both kept, so checking a value is left to the handler that uses it.
        QCOMPARE(QString::fromStdString(read()), typed);
        QCOMPARE(shownText(widget), typed);
        // Typing runs nothing.
        QCOMPARE(f->port.calls, calls);
        QVERIFY(f->dialogs.shown.empty());
    }

    void typedListTextRunsNothing() {
        auto* combo1 = find<QComboBox>("Combo1");
        const auto calls = f->port.calls;
        retype(combo1, "COM3");
        // By default an editable QComboBox reacts to Return by selecting a matching item or adding
        // the text as a new one. COM3 is in the list, so a default list would select it here and
        // emit activated().
        QTest::keyClick(combo1, Qt::Key_Return);
        combo1->clearFocus();  // leaving the field must not choose "COM3" either
        QApplication::processEvents();
        QCOMPARE(form().Combo1.text, std::string("COM3"));
        // Typed text is no selection, so the index is -1 although the list has an item with this
        // very text. The port number therefore stays at the last real choice, 1.
        QCOMPARE(form().Combo1.listIndex, -1);
        QCOMPARE(form().CommNum, std::int16_t(1));
        QCOMPARE(f->port.calls, calls);
        QCOMPARE(combo1->count(), 25);  // nothing was added to the list
    }

    void handlersSeeTypedValues() {
        retype(find("txtStationID"), "2");
        click("comDoOnce");
        QCOMPARE(f->port.written.size(), std::size_t(1));
        // The first byte of a request is the station address, so it shows that the handler read
        // the typed 2 and not the 1 from start-up. The cast to int makes a failure print a number.
        QCOMPARE(int(f->port.written[0][0]), 2);
    }

    void serialEventShowsTheReply() {
        // The read comes first because it asks for ten registers, which is what the reply below
        // answers.
        click("comDoOnce");
        QCOMPARE(frontLight(), QStringLiteral("ImgYellow"));
        // 25 bytes are address, function and byte count, then 10 * 2 data bytes, then two for the
        // CRC. The byte count is 0x14, or 20, and the data fill indexes 3 to 22.
        std::vector<std::uint8_t> reply(25, 0x00);  // ten registers
        reply[0] = 0x01;
        reply[1] = 0x03;
        reply[2] = 0x14;
        reply[22] = 0xFA;  // the last register's low byte
        // The CRC covers the 23 bytes before it and goes out low byte first, as Modbus RTU has it.
        // It must be computed after the bytes above are set, or it would not match the frame.
        const std::uint16_t crc = crc16Modbus(std::span(reply).first(23));
        reply[23] = std::uint8_t(crc & 0xFF);
        reply[24] = std::uint8_t(crc >> 8);
        f->port.deliver(reply);
        const QString shown = find<QPlainTextEdit>("txtState")->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("01 03 14 00")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("00 FA ")), qPrintable(shown));
        QCOMPARE(shown, QString::fromStdString(form().txtState));
        // Despite its name this counter goes up on a good reply, in line with the caption above
        // it.
        QCOMPARE(find<QLabel>("lblErrCounter")->text(), QStringLiteral("1"));
        QCOMPARE(frontLight(), QStringLiteral("imgConnected"));
    }

    void timer2FollowsForm() {
        const QTimer& timer = f->window.timer2();
        retype(find("txtTimerSet"), "1000");
        click("cmdOneM");
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 1000);
        QCOMPARE(timer.timerType(), Qt::PreciseTimer);

        // Another event with the same interval leaves the running timer alone.
        QTRY_VERIFY(timer.remainingTime() <= 900);
        click("cmdOneM");
        // Checked before the remaining time because a stopped timer reports -1, which would also
        // pass as "900 or less".
        QVERIFY(timer.isActive());
        QVERIFY2(timer.remainingTime() <= 900, qPrintable(QString::number(timer.remainingTime())));

        retype(find("txtTimerSet"), "500");
        click("cmdOneM");
        QCOMPARE(timer.interval(), 500);

        click("cmdStopOnce");
        QVERIFY(!timer.isActive());
    }

    void ticksRunTheRead() {
        retype(find("txtTimerSet"), "50");
        click("cmdOneM");
        QTRY_VERIFY(f->port.written.size() >= 2);
        click("cmdStopOnce");
        const std::size_t sent = f->port.written.size();
        // With an interval of 50 ms about four ticks would fall into this wait, so a timer that
        // was still running would show up as further requests.
        QTest::qWait(200);  // a quiet window: several intervals without a send
        QCOMPARE(f->port.written.size(), sent);
    }

    // A tick that fell due as "停止" was clicked sends nothing after it.
    void aTickDueAsPollingStopsSendsNothing() {
        retype(find("txtTimerSet"), "50");
        click("cmdOneM");
        QTRY_VERIFY(!f->port.written.empty());
        const QTimer& timer = f->window.timer2();
        std::size_t sentAtStop = 0;
        // Told after the window has heard the same tick.
        const QMetaObject::Connection stopper = connect(&timer, &QTimer::timeout, this, [&] {
            click("cmdStopOnce");
            sentAtStop = f->port.written.size();
        });
        QTRY_VERIFY(!timer.isActive());
        disconnect(stopper);
        // Delivers whatever the window posted for later, so a read left over from the last tick
        // would be sent now, before the comparison.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f->port.written.size(), sentAtStop);
    }

    // One handler at a time: while a box is open, ticks are dropped and serial
    // events wait for the handler to end.
    void nothingRunsWhileABoxIsOpen() {
        // Real boxes are needed here, since a recorder opens no nested event loop in which ticks
        // and replies could arrive. The port and the boxes are declared before the window because
        // they must outlive it.
        QtDialogs boxes;
        FakeCommPort port;
        QtMainWindow window(port, boxes);
        boxes.setHost(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto field = [&window](const char* name) { return window.findChild<QWidget*>(name); };

        retype(field("txtTimerSet"), "50");
        QTest::mouseClick(window.findChild<QPushButton*>("cmdOneM"), Qt::LeftButton);
        QTRY_VERIFY(port.written.size() >= 2);  // polling sends

        std::size_t sentWhenOpened = 0;
        // Starting values that no correct run produces: if the timer below never fires while the
        // box is open, the comparisons at the end fail and do not pass by default.
        std::size_t sentWhileOpen = 99;
        std::int32_t receivedWhileOpen = -1;
        std::int32_t receivedBefore = -1;
        // The times fit together: the probe reads at 300 ms, when about six ticks of 50 ms have
        // fallen due, and the box closes at 400 ms or later, so the probe still sees it open.
        BoxCloser closer(400, [&](QMessageBox*) {
            sentWhenOpened = port.written.size();
            receivedBefore = window.window().form.RecvCount;
            // A whole reply to the last tick's read arrives while the box is open.
            port.deliver(std::vector<std::uint8_t>(25, 0x11));
            // A quiet window with the box open: several ticks fall due and
            // the reply waits, and none of it may run.
            QTimer::singleShot(300, &closer, [&] {
                sentWhileOpen = port.written.size() - sentWhenOpened;
                receivedWhileOpen = window.window().form.RecvCount;
            });
        });
        // Text that is no number makes the handler of this button open its message box.
        retype(field("txtValue(2)"), "abc");
        // This call returns only when the box has been closed and the handler has ended.
        // Everything the closer records has therefore happened by the next line.
        QTest::mouseClick(window.findChild<QPushButton*>("cmdSet(0)"), Qt::LeftButton);

        QCOMPARE(closer.boxes, 1);
        QCOMPARE(closer.nestedBoxes, 0);
        QCOMPARE(sentWhileOpen, std::size_t(0));
        QCOMPARE(receivedWhileOpen, receivedBefore);
        // The waiting reply is handled once the handler has ended, and polling goes on.
        QTRY_COMPARE(window.window().form.RecvCount, receivedBefore + 1);
        QTRY_VERIFY(port.written.size() > sentWhenOpened);
        QTest::mouseClick(window.findChild<QPushButton*>("cmdStopOnce"), Qt::LeftButton);
    }

    void boxShowsTheStateReached() {
        QtDialogs boxes;
        FakeCommPort port;
        // Set before the window exists, so the opening at start-up fails too. The closer is made
        // after that, so the one box it counts comes from the click.
        port.openFails = true;
        QtMainWindow window(port, boxes);
        boxes.setHost(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QString frontWhileOpen;
        QWidget* parentWhileOpen = nullptr;
        // Reads the stacking of the lights while the box is still open: the window must already
        // show the failure behind the message, not just after the user has answered it.
        BoxCloser closer(50, [&](QMessageBox* box) {
            parentWhileOpen = box->parentWidget();
            for (QObject* child : window.findChild<QWidget*>("Picture2")->children()) {
                if (qobject_cast<QLabel*>(child)) {
                    frontWhileOpen = child->objectName();
                }
            }
        });
        QTest::mouseClick(window.findChild<QPushButton*>("cmdCom"), Qt::LeftButton);
        QCOMPARE(closer.boxes, 1);
        QCOMPARE(frontWhileOpen, QStringLiteral("imgNotConnected"));
        // The parent is the window given to setHost(), which ties the box to it.
        QCOMPARE(parentWhileOpen, &window);
        QCOMPARE(closer.texts.value(0), QStringLiteral("串口已打开或被占用！"));
        QCOMPARE(closer.titles.value(0), QStringLiteral("出错提示"));
        QCOMPARE(closer.icons.value(0), QMessageBox::Warning);
    }

    void messageBoxes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<int>("shownIcon");
        // Icons travel through the table as int, a type Qt Test can store without registration,
        // and are cast back where they are used.
        QTest::newRow("own title, warning")
            << "出错提示" << int(MessageIcon::Warning) << "出错提示" << int(QMessageBox::Warning);
        // An empty title stands for the application's own, the same text as the window's title.
        QTest::newRow("application's title")
            << "" << int(MessageIcon::None) << "KV7460P-O2气体传感器工具软件"
            << int(QMessageBox::NoIcon);
        QTest::newRow("application's title, warning")
            << "" << int(MessageIcon::Warning) << "KV7460P-O2气体传感器工具软件"
            << int(QMessageBox::Warning);
    }
    void messageBoxes() {
        QFETCH(QString, title);
        QFETCH(int, icon);
        QFETCH(QString, shownTitle);
        QFETCH(int, shownIcon);
        QtDialogs boxes;
        // With 0 ms the box is noted and closed on the first poll that sees it, so message()
        // returns quickly. No host is set, so this also covers a box without a window given to it.
        BoxCloser closer(0);
        boxes.message("请选择端口", title.toStdString(), MessageIcon(icon));
        QCOMPARE(closer.boxes, 1);
        QCOMPARE(closer.texts.value(0), QStringLiteral("请选择端口"));
        QCOMPARE(closer.titles.value(0), shownTitle);
        QCOMPARE(int(closer.icons.value(0)), shownIcon);
        QCOMPARE(closer.buttons.value(0), QMessageBox::StandardButtons(QMessageBox::Ok));
    }
};

// Creates the QApplication that widgets need before the test object, then runs the private slots.
// The moc file follows because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(WindowTest)
#include "main_window_test.moc"
