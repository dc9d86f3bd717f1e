#pragma once

#include <QApplication>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <optional>

#include "qt/calibration/calibration_window.h"
#include "sim_session.h"

// The calibration bench: the program against gasbench-sim with a sensor in
// gas whose zero reads 30.94 mV high (5 % of the range, well inside the zero
// band) and whose gain is 10 % high on what the module's preset assumes; the
// test opens the valve through the module's control socket and works
// 标定与测试 through its buttons. Tests that use it link Qt6::Network.
struct CalibrationBench {
    // The preset shows 2 decimals over a range of 0 to 10000 raw units.
    static constexpr double kRawPerShown = 100;
    static constexpr double kRangeRaw = 10000;
    // How long a whole run may take.
    static constexpr int kRunMs = 300000;

    SimSession s;
    QString valvePath;
    QLocalSocket valve;
    double valveShown = 0;  // the gas the valve lets through, in the unit shown
    QtCalibrationWindow* window = nullptr;
    ParameterValues fieldsFirstRead{};

    // The module with a sensor of time constant `tauSeconds` (and `extra`
    // options), the valve shut. The technician reads the module once from the
    // main window when `readFirst`, so that it shows the module's unit and
    // range, then opens 标定与测试 beside it and fills in a cylinder of 50.
    bool start(double tauSeconds, const QStringList& extra = {}, bool readFirst = true) {
        valvePath = s.config.filePath(QStringLiteral("valve"));
        const QStringList arguments = QStringList{"--gas",         "0@0",
                                                  "--control",     valvePath,
                                                  "--tau",         QString::number(tauSeconds),
                                                  "--sensor-zero", "30.94",
                                                  "--sensor-gain", "1.1"} +
                                      extra;
        if (!s.start(arguments)) {
            return false;
        }
        valve.connectToServer(valvePath);
        if (!valve.waitForConnected(kWaitMs)) {
            qWarning() << "no control socket:" << valve.errorString();
            return false;
        }
        if (readFirst) {
            if (!readOnce()) {
                return false;
            }
            fieldsFirstRead = fieldsShown();
        }
        s.program->openCalibration();
        window = &s.program->calibration();
        input<QDoubleSpinBox>("spanGas")->setValue(50);
        input<QLineEdit>("cylinder")->setText(QStringLiteral("CY-0042"));
        input<QDateEdit>("expiry")->setDate(QDate::currentDate().addDays(30));
        // Short enough for a quick run, long enough that the last 10 s of a
        // settled step lie past the lag.
        input<QSpinBox>("stabilityWindow")->setValue(12);
        input<QDoubleSpinBox>("slopeLimit")->setValue(0.5);
        return true;
    }

    template <typename T>
    T* input(const char* name) const {
        return window->findChild<T*>(QLatin1String(name));
    }

    // One read of the ten registers by the main window, waited for until the
    // window has handled its reply.
    bool readOnce() {
        const int received = s.number("lblErrCounter");
        const int sent = s.repliesSent();
        return s.click("comDoOnce") && s.waitForRepliesSent(sent + 1) &&
               s.waitForReceived(received + 1);
    }

    // The eight parameters as the main window shows them after a read.
    ParameterValues fieldsShown() const {
        ParameterValues values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = std::uint16_t(s.text(QStringLiteral("txtValue(%1)").arg(i + 2)).toUInt());
        }
        return values;
    }

    // Opens the valve to `shown` and waits for the module's "ok".
    bool setGas(double shown) {
        valve.write(QStringLiteral("gas %1\n").arg(std::lround(shown * kRawPerShown)).toUtf8());
        while (!valve.canReadLine()) {
            if (!valve.waitForReadyRead(kWaitMs)) {
                return false;
            }
        }
        valveShown = shown;
        return valve.readLine().trimmed() == "ok";
    }

    // A click on one of the window's buttons. The run goes on inside the
    // click on 开始, so the answers are clicks within that click: given as
    // the button's own click, not as synthesised mouse events, whose
    // press-and-release state the test library would carry past the run.
    void press(const char* name) { input<QPushButton>(name)->click(); }

    // The rows under the header of a CSV file the program wrote, each as its
    // cells (the calibration's and the line's files quote none).
    static QList<QStringList> csvRows(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning() << "cannot read" << path;
            return {};
        }
        QList<QStringList> rows;
        file.readLine();  // the header
        while (!file.atEnd()) {
            rows << QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(','));
        }
        return rows;
    }

    // 开始, then the run to its end; false when it does not end.
    bool run() {
        press("start");
        return QTest::qWaitFor([&] { return window->lastResult().has_value(); }, kRunMs);
    }
};

// The technician: does what each instruction says (opens the valve and, when
// `marksGasOn`, marks 通气 when the gas changes), answers a proposal with `proposals` and a
// failed check with 取消 (put the values found back). A question's answer
// goes in once its wait has begun.
struct Technician {
    CalibrationBench& t;
    bool proposals = true;
    bool marksGasOn = true;
    std::optional<ProcedureStep> cancelAt;  // 取消 at this step's instruction
    bool valveFailed = false;
    bool aloneAtFirstQuestion = false;
    QList<Instruction> instructions;  // as they came

    explicit Technician(CalibrationBench& bench) : t(bench) {
        ButtonOperator& questions = t.window->questions();
        QObject::connect(&questions, &ButtonOperator::instructed, t.window,
                         [this](const Instruction& instruction) { follow(instruction); });
        QObject::connect(&questions, &ButtonOperator::proposed, t.window,
                         [this](const Proposal&) { later(proposals ? "confirm" : "cancel"); });
        QObject::connect(&questions, &ButtonOperator::checkFailed, t.window,
                         [this](const QString&) { later("cancel"); });
    }

    void later(const char* button) {
        QTimer::singleShot(0, t.window, [this, button] { t.press(button); });
    }

    void follow(const Instruction& instruction) {
        instructions << instruction;
        const Instruction wanted = instruction;
        QTimer::singleShot(0, t.window, [this, wanted] {
            if (!aloneAtFirstQuestion) {
                auto* progress = t.s.window->findChild<QProgressDialog*>("lineLoanProgress");
                aloneAtFirstQuestion = QApplication::activeModalWidget() == t.window &&
                                       !(progress && progress->isVisible());
            }
            if (cancelAt == wanted.step) {
                t.press("cancel");
                return;
            }
            if (wanted.concentration != t.valveShown) {
                valveFailed = valveFailed || !t.setGas(wanted.concentration);
                if (marksGasOn) {
                    t.press("markGasOn");
                }
            }
            t.press("confirm");
        });
    }
};
