/*
 * Each test starts a simulated module and the program in a ToolSession of its own, presses buttons
 * by object name and compares the parameters window with the main window's fields, the form and
 * the line record. A button's handler runs inside the click, so status and table can be read as
 * soon as press returns. Where the state during an operation matters, a Probe timer samples it
 * from the event loop. Counters such as sent, decoded and RecvCount are taken before an action and
 * compared afterwards, which shows whether it touched the line.
 */
#include <QtTest>

#include <QApplication>
#include <QMenu>
#include <QProgressDialog>
#include <QTableWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "client/parameter_file.h"
#include "qt/parameters/parameters_window.h"
#include "qt/tools/tool_dialogs.h"
#include "record/line_record.h"
#include "sim_session.h"
#include "words/failure_words.h"

// 模块参数 beside the window against gasbench-sim, driven through its
// buttons: the program's own wiring.
class ParametersE2eTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs these private slots as separate tests, in this order. No state passes between
    // them, since each builds its own session.
    void savingNeedsAReadThenKeepsTheFieldsShown();
    void loadingFillsTheFieldsAndSendsNothing();
    void aBadFileChangesNothing();
    void writeAllVerifiesAndGivesTheLineBack();
    void aModuleThatKeepsItsValuesIsRolledBack();
    void findsTheModuleAndChoosesItsRateAndStation();
    void aCancelledSearchGivesTheLineBack();
    void opensBesideTheWindowFromItsMenuAndCtrlP();
};

namespace {

constexpr int kParameterWaitMs = 20000;  // a search tries every rate

// Looks at the program every few ms while an operation runs: the client's
// waits keep the event loop turning.
struct Probe {
    QTimer timer;
    // The callback runs only while some event loop turns, including one inside a button's handler.
    // The callers capture locals by reference, so the probe must not outlive them.
    explicit Probe(std::function<void()> look) {
        QObject::connect(&timer, &QTimer::timeout, std::move(look));
        timer.start(5);
    }
};

struct ToolSession {
    SimSession s;
    // Bound to a member of s, so s has to stay declared above it: members are initialised in
    // declaration order.
    ScriptedToolDialogs& dialogs = s.toolDialogs;
    QtParametersWindow* parameters = nullptr;

    bool start(const QStringList& simArguments = {}) {
        if (!s.start(simArguments)) {
            return false;
        }
        // Set only once the session has started; the helpers below that use the pointer need a
        // successful start() first.
        parameters = &s.program->parameters();
        return true;
    }

    const LineRecord& record() const { return s.program->record(); }

    // Opens the parameters window before looking for the button, so a test need not do so itself.
    // Returns false when no button has that object name, and otherwise only after the click's
    // handler has finished, however long the operation took.
    bool press(const char* button) {
        s.program->openParameters();
        auto* b = parameters->findChild<QPushButton*>(QLatin1String(button));
        if (!b) {
            return false;
        }
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }

    // One read of the ten registers by the window, waited for.
    bool readOnce() {
        // Counted before the click, so a reply decoded while the click is still being handled also
        // ends the wait.
        const std::uint64_t before = record().statistics().decoded();
        if (!s.click("comDoOnce")) {
            return false;
        }
        return QTest::qWaitFor([&] { return record().statistics().decoded() > before; },
                               kParameterWaitMs);
    }

    QString status() const { return parameters->findChild<QLabel*>("status")->text(); }
    QString cell(int row, int column) const {
        // A cell nothing has been put in has no item; it reads as an empty string.
        const QTableWidgetItem* item =
            parameters->findChild<QTableWidget*>("writeTable")->item(row, column);
        return item ? item->text() : QString();
    }
    // Parameters start at the third of the ten register fields: parameter 0 is txtValue(2),
    // parameter 6 is txtValue(8).
    QString field(std::size_t parameter) const {
        return s.text(QStringLiteral("txtValue(%1)").arg(parameter + 2));
    }
};

// Text that is empty or not a number becomes 0, so this cannot tell an unfilled field from one
// that shows 0.
ParameterValues fieldsOf(const ToolSession& t) {
    ParameterValues values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::uint16_t(t.field(i).toUInt());
    }
    return values;
}

// Numbered from 1 to match the table: as found 1, written 2, read back 3, result 4.
enum Column { AsFoundColumn = 1, WrittenColumn, ReadBackColumn, ResultColumn };

}  // namespace

void ParametersE2eTest::savingNeedsAReadThenKeepsTheFieldsShown() {
    ToolSession t;
    QVERIFY(t.start());
    QTemporaryDir dir;
    t.dialogs.savePath = dir.filePath("module.json");

    // Nothing has been read yet, so this save must end in one message and leave no file.
    QVERIFY(t.press("save"));
    QCOMPARE(t.dialogs.told.size(), 1);
    QVERIFY2(t.dialogs.told[0].contains(QStringLiteral("请先读取")), qPrintable(t.dialogs.told[0]));
    QVERIFY(!QFile::exists(t.dialogs.savePath));

    QVERIFY(t.readOnce());
    QCOMPARE(t.field(6), QStringLiteral("2"));  // the module's decimals, as it sent them
    t.parameters->findChild<QLineEdit*>("note")->setText(QStringLiteral("SN 42, CO"));
    QVERIFY(t.press("save"));
    // Still the one message from the refused save: the second save added none.
    QCOMPARE(t.dialogs.told.size(), 1);
    const Result<ParameterSet> saved = loadParameterSet(t.dialogs.savePath.toStdString());
    QVERIFY2(saved, saved ? "" : inChinese(saved.failure()).c_str());
    QVERIFY(saved->values == fieldsOf(t));
    QCOMPARE(saved->unit, std::string("ppm"));
    QCOMPARE(int(saved->station), 1);
    QCOMPARE(saved->note, std::string("SN 42, CO"));
    QVERIFY(t.status().contains(t.dialogs.savePath));
}

void ParametersE2eTest::loadingFillsTheFieldsAndSendsNothing() {
    ToolSession t;
    QVERIFY(t.start());
    QTemporaryDir dir;
    ParameterSet set;
    // Eight different values, so two parameters put in each other's fields would fail the
    // comparison.
    set.values = {9000, 5000, 11000, 10, 2000, 1010, 1, 0};
    set.note = "from the last module";
    t.dialogs.openPath = dir.filePath("module.json");
    QVERIFY(saveParameterSet(t.dialogs.openPath.toStdString(), set));

    // Both counts are taken before loading; the equal counts at the end show that no request went
    // out and no receive event came in.
    const std::uint64_t sent = t.record().statistics().sent();
    const std::int32_t events = t.s.form().RecvCount;
    QVERIFY(t.press("load"));
    QVERIFY(t.dialogs.told.isEmpty());
    QVERIFY(fieldsOf(t) == set.values);
    for (std::size_t i = 0; i < set.values.size(); ++i) {
        // The window heard them as typed: its handlers would send these.
        QCOMPARE(t.s.form().txtValue[i + 2], std::to_string(set.values[i]));
    }
    QCOMPARE(t.parameters->findChild<QLineEdit*>("note")->text(),
             QStringLiteral("from the last module"));
    QCOMPARE(t.record().statistics().sent(), sent);
    QCOMPARE(t.s.form().RecvCount, events);
}

// Takes a valid file's text and puts one value out of range: 70000 does not fit the 16 bits of a
// register, whose highest value is 65535. The message has to name the key, and no field may
// change, including those whose values were good.
void ParametersE2eTest::aBadFileChangesNothing() {
    ToolSession t;
    QVERIFY(t.start());
    QTemporaryDir dir;
    ParameterSet set;
    set.values = {1, 2, 3, 4, 5, 6, 7, 8};
    QString text = QString::fromStdString(parameterSetText(set));
    text.replace(QStringLiteral("\"range-high\": 5"), QStringLiteral("\"range-high\": 70000"));
    // replace() does nothing when the text does not match, and the file would then be valid. This
    // check makes sure the bad value is really there.
    QVERIFY(text.contains(QStringLiteral("70000")));
    t.dialogs.openPath = dir.filePath("bad.json");
    QFile file(t.dialogs.openPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closing flushes the text to disk before the program opens the same path.
    file.close();

    const ParameterValues before = fieldsOf(t);
    QVERIFY(t.press("load"));
    QCOMPARE(t.dialogs.told.size(), 1);
    QVERIFY2(t.dialogs.told[0].contains(QStringLiteral("range-high")),
             qPrintable(t.dialogs.told[0]));
    QVERIFY(fieldsOf(t) == before);
}

void ParametersE2eTest::writeAllVerifiesAndGivesTheLineBack() {
    ToolSession t;
    QVERIFY(t.start());
    QVERIFY(t.s.type("txtTimerSet", "200") && t.s.click("cmdOneM"));
    // Waits until polling has brought values, so the fields hold the module's own registers when
    // they are copied as the expected starting point.
    QVERIFY(
        QTest::qWaitFor([&] { return t.record().statistics().decoded() >= 2; }, kParameterWaitMs));
    const ParameterValues found = fieldsOf(t);

    // New values typed over two fields; the others stay as the module has them.
    QVERIFY(t.s.type("txtValue(6)", "9000"));
    QVERIFY(t.s.type("txtValue(7)", "1100"));
    // txtValue(6) and txtValue(7) are parameters 4 and 5, two less than the field numbers.
    ParameterValues wanted = found;
    wanted[4] = 9000;
    wanted[5] = 1100;

    const std::uint64_t sent = t.record().statistics().sent();
    const std::int32_t events = t.s.form().RecvCount;
    // The flags only ever go from false to true. One sighting is enough to prove modal, while a
    // single bad sample is enough to fail windowHeard or polling.
    bool modal = false;
    bool windowHeard = false;
    bool polling = false;
    Probe probe([&] {
        auto* progress = t.parameters->findChild<QProgressDialog*>("lineLoanProgress");
        // Samples count only while the progress dialog is visible, so polling before and after the
        // operation does not set the flags.
        if (progress && progress->isVisible()) {
            modal = modal || QApplication::activeModalWidget() == progress;
            windowHeard = windowHeard || t.s.form().RecvCount != events;
            polling = polling || t.s.window->timer2().isActive();
        }
    });
    QVERIFY(t.press("writeAll"));
    probe.timer.stop();

    QCOMPARE(t.status(), QStringLiteral("全部写入并校验成功。"));
    QVERIFY(modal);
    QVERIFY(!windowHeard);
    QVERIFY(!polling);
    // Polling was on when the button was pressed and stays off afterwards; getting the line back
    // does not restart it.
    QVERIFY(!t.s.window->timer2().isActive());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    for (int row = 0; row < 8; ++row) {
        const auto i = std::size_t(row);
        QCOMPARE(t.cell(row, AsFoundColumn), QString::number(found[i]));
        QCOMPARE(t.cell(row, WrittenColumn), QString::number(wanted[i]));
        QCOMPARE(t.cell(row, ReadBackColumn), QString::number(wanted[i]));
        // Row and parameter numbers agree, so only rows 4 and 5 were written; the other six
        // already matched.
        QCOMPARE(t.cell(row, ResultColumn), row == 4 || row == 5
                                                ? QStringLiteral("已写入，读回一致")
                                                : QStringLiteral("与模块相同，无需写入"));
    }
    // A read as found, two writes and a read back, in the record beside the window's.
    QVERIFY(t.record().statistics().sent() >= sent + 4);

    // The window has the line back, and the module holds what was written.
    QVERIFY(t.s.type("txtValue(6)", "0") && t.s.type("txtValue(7)", "0"));
    // The two fields were just set to 0, so 9000 and 1100 can reappear only from the module's
    // reply.
    QVERIFY(t.readOnce());
    QVERIFY(fieldsOf(t) == wanted);
}

void ParametersE2eTest::aModuleThatKeepsItsValuesIsRolledBack() {
    ToolSession t;
    QVERIFY(t.start({"--ignore-writes", "1"}));
    QVERIFY(t.readOnce());
    const ParameterValues found = fieldsOf(t);
    // This is parameter 0, the only one that differs from the module, so the write fails at row 0
    // and row 1 is reported as unchanged.
    QVERIFY(t.s.type("txtValue(2)", "9999"));

    QVERIFY(t.press("writeAll"));
    QVERIFY2(t.status().startsWith(QStringLiteral("写入未完成：")), qPrintable(t.status()));
    QVERIFY2(t.status().contains(QStringLiteral("读回值不一致")), qPrintable(t.status()));
    QCOMPARE(t.cell(0, WrittenColumn), QStringLiteral("9999"));
    // The read back shows the value found at the start, not 9999, and that mismatch is what makes
    // the operation fail.
    QCOMPARE(t.cell(0, ReadBackColumn), QString::number(found[0]));
    QCOMPARE(t.cell(0, ResultColumn), QStringLiteral("已恢复原值"));
    QCOMPARE(t.cell(1, ResultColumn), QStringLiteral("未改动"));
    QVERIFY(t.readOnce());
    QCOMPARE(t.field(0), QString::number(found[0]));
}

void ParametersE2eTest::findsTheModuleAndChoosesItsRateAndStation() {
    ToolSession t;
    QVERIFY(t.start({"--baud", "19200", "--address", "7"}));
    // Confirms that the form starts at another rate than the module's 19200, so the later check
    // proves a change.
    QCOMPARE(t.s.form().CommRate, std::int16_t(9600));
    QVERIFY(t.press("find"));
    QVERIFY2(t.status().contains(QStringLiteral("19200 波特、站号 7")), qPrintable(t.status()));
    QCOMPARE(t.dialogs.asked.size(), 1);

    // Chosen as the user chooses: the list's entry and the station typed.
    QCOMPARE(t.s.widget<QComboBox>("Combo2")->currentText(), QStringLiteral("19200"));
    QCOMPARE(t.s.form().CommRate, std::int16_t(19200));
    QCOMPARE(t.s.text("txtStationID"), QStringLiteral("7"));
    QCOMPARE(t.s.form().txtStationID, std::string("7"));
    // A read with the chosen settings has to be decoded, which needs both the rate and the station
    // to be right.
    QVERIFY(t.readOnce());
    QCOMPARE(t.s.form().light, StatusLight::Green);
}

void ParametersE2eTest::aCancelledSearchGivesTheLineBack() {
    ToolSession t;
    QVERIFY(t.start({"--baud", "2400", "--address", "7"}));
    t.dialogs.yes = false;
    int stepsSeen = 0;
    Probe probe([&] {
        auto* progress = t.parameters->findChild<QProgressDialog*>("lineLoanProgress");
        // Waits for step 2 so that the search is under way, and skips a dialog already cancelled
        // so that cancel() is called once.
        if (progress && progress->isVisible() && progress->value() >= 2 &&
            !progress->wasCanceled()) {
            // Kept before cancelling, because cancel() resets the dialog and its value.
            stepsSeen = progress->value();
            progress->cancel();
        }
    });
    QVERIFY(t.press("find"));
    probe.timer.stop();
    QVERIFY(stepsSeen >= 2);
    QCOMPARE(t.status(), QStringLiteral("查找已取消。"));
    QVERIFY(t.dialogs.asked.isEmpty());
    QVERIFY(!t.s.program->line().lent());
    // The search may have left the port at another rate; the settings from before it must be back,
    // matching the form's unchanged 9600.
    QCOMPARE(t.s.port->settings(), std::string("9600,N,8,1"));
    QCOMPARE(t.s.form().CommRate, std::int16_t(9600));

    // The window's own read goes out again and its event comes to it.
    const std::uint64_t sent = t.record().statistics().sent();
    QVERIFY(t.s.click("comDoOnce"));
    QCOMPARE(t.record().statistics().sent(), sent + 1);
}

void ParametersE2eTest::opensBesideTheWindowFromItsMenuAndCtrlP() {
    ToolSession t;
    QVERIFY(t.start());
    // Compared at the end: opening the second window must not resize the first.
    const QSize size = t.s.window->size();
    QVERIFY(!t.parameters->isVisible());

    QMenu* menu = t.s.window->findChild<QMenu*>("toolMenu");
    QVERIFY(menu);
    QAction* entry = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("模块参数")) {
            entry = action;
        }
    }
    QVERIFY(entry);
    // Triggers the action directly, without popping up the menu.
    entry->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(t.parameters));
    QCOMPARE(t.parameters->windowTitle(), QStringLiteral("模块参数"));
    QVERIFY(!t.parameters->frameGeometry().intersects(t.s.window->frameGeometry()));

    t.parameters->close();
    t.s.window->activateWindow();
    // A shortcut is matched against the active window, so Ctrl+P sent before activation could be
    // lost.
    QVERIFY(QTest::qWaitForWindowActive(t.s.window));
    QTest::keyClick(t.s.window, Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(t.parameters->isVisible(), kParameterWaitMs);
    QVERIFY(!t.parameters->frameGeometry().intersects(t.s.window->frameGeometry()));
    QCOMPARE(t.s.window->size(), size);
}

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(ParametersE2eTest)
#include "qt_parameters_e2e_test.moc"
