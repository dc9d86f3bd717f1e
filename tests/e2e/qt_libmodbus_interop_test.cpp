#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <modbus/modbus.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qt/program.h"
#include "qtserial/serial_port.h"
#include "recording_dialogs.h"
#include "scripted_tool_dialogs.h"

namespace {

using Registers = QList<quint16>;

// The module's ten registers as a bench module would hold them: concentration
// 123 with one decimal, 20000 mV, then the calibration parameters. Every value
// differs from the "0" that the value fields show at first.
const Registers kModule{123, 20000, 10, 2000, 19000, 7, 5000, 1000, 1, 1};
constexpr int kStation = 7;

// How long a check that no event comes watches for one: far more than a
// reply at 9600 baud takes.
constexpr int kQuietMs = 300;

// How long a wait for a state may take before the test gives up: the
// machine's cores are shared, so be generous.
constexpr int kWaitMs = 10000;

// A sensor module served by libmodbus: an RTU server on one end of a
// pseudo-terminal pair that socat joins, answering from its holding registers.
// The tool's serial port opens the other end.
class LibmodbusModule {
public:
    LibmodbusModule() = default;
    LibmodbusModule(const LibmodbusModule&) = delete;
    LibmodbusModule& operator=(const LibmodbusModule&) = delete;
    ~LibmodbusModule() {
        stop_ = true;
        if (server_.joinable()) {
            server_.join();
        }
        if (context_ != nullptr) {
            modbus_close(context_);
            modbus_free(context_);
        }
        if (registers_ != nullptr) {
            modbus_mapping_free(registers_);
        }
        if (socat_.state() != QProcess::NotRunning) {
            socat_.terminate();
            if (!socat_.waitForFinished(3000)) {
                socat_.kill();
                socat_.waitForFinished(3000);
            }
        }
    }

    // Joins the pair, serves `held` as holding registers 0, 1, … at station
    // `station`. Empty when running, else why not.
    QString start(int station, const Registers& held) {
        if (!dir_.isValid()) {
            return "no temporary folder";
        }
        const QString serverEnd = dir_.filePath("module");
        socat_.start(SOCAT,
                     {"pty,raw,echo=0,link=" + serverEnd, "pty,raw,echo=0,link=" + toolEnd()});
        if (!socat_.waitForStarted(kWaitMs)) {
            return "socat did not start: " + socat_.errorString();
        }
        const bool linked = QTest::qWaitFor(
            [&] {
                return socat_.state() == QProcess::NotRunning ||
                       (QFileInfo::exists(serverEnd) && QFileInfo::exists(toolEnd()));
            },
            kWaitMs);
        if (!linked || socat_.state() == QProcess::NotRunning) {
            return "socat made no links: " + QString::fromLocal8Bit(socat_.readAllStandardError());
        }

        registers_ = modbus_mapping_new(0, 0, int(held.size()), 0);
        if (registers_ == nullptr) {
            return "no register map";
        }
        for (qsizetype i = 0; i < held.size(); ++i) {
            registers_->tab_registers[i] = held[i];
        }
        context_ = modbus_new_rtu(serverEnd.toLocal8Bit().constData(), 9600, 'N', 8, 1);
        if (context_ == nullptr || modbus_set_slave(context_, station) != 0 ||
            modbus_connect(context_) != 0) {
            return QString("libmodbus could not serve the line: ") + modbus_strerror(errno);
        }
        // The server looks at the stop flag whenever no request came for a while.
        modbus_set_indication_timeout(context_, 0, 50000);
        server_ = std::thread([this] { serve(); });
        return {};
    }

    // The device the tool's COM1 links to.
    QString toolEnd() const { return dir_.filePath("tool"); }

    // The request that libmodbus took in last, as it received it.
    std::vector<std::uint8_t> lastRequest() const {
        std::lock_guard lock(mutex_);
        return lastRequest_;
    }

private:
    void serve() {
        std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int length = modbus_receive(context_, request);
            if (length <= 0) {
                continue;  // no request within the time-out, or one for another station
            }
            {
                std::lock_guard lock(mutex_);
                lastRequest_.assign(request, request + length);
            }
            modbus_reply(context_, request, length, registers_);
        }
    }

    QTemporaryDir dir_;
    QProcess socat_;
    modbus_t* context_ = nullptr;
    modbus_mapping_t* registers_ = nullptr;
    std::thread server_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> lastRequest_;
};

QString hexText(const std::vector<std::uint8_t>& bytes, const QString& before,
                const QString& after) {
    QString text;
    for (const std::uint8_t byte : bytes) {
        text += before + QString("%1").arg(uint(byte), 2, 16, QChar('0')).toUpper() + after;
    }
    return text;
}

}  // namespace

class LibmodbusInteropTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    std::unique_ptr<LibmodbusModule> module_;
    std::unique_ptr<QtCommPort> port_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    ScriptedToolDialogs toolDialogs_;
    std::unique_ptr<Program> program_;
    QtMainWindow* window_ = nullptr;  // the program's

    // Serves `held`, links COM1 to the tool's end and starts the program,
    // whose start-up opens COM1.
    void openWindowOn(const Registers& held) {
        module_ = std::make_unique<LibmodbusModule>();
        const QString why = module_->start(kStation, held);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        const QString ports = config_.filePath("gasbench/ports");
        QVERIFY(QDir().mkpath(ports));
        QFile::remove(ports + "/COM1");
        QVERIFY(QFile::link(module_->toolEnd(), ports + "/COM1"));

        port_ = std::make_unique<QtCommPort>();
        dialogs_ = std::make_unique<RecordingDialogs>();
        program_ = std::make_unique<Program>(
            *port_, [port = port_.get()](bool held) { port->setEventsHeld(held); }, *dialogs_,
            toolDialogs_, [] { return std::chrono::system_clock::now(); },
            HistoryPlaces{config_.filePath("history.sqlite"), {}});
        window_ = &program_->window();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QVERIFY2(port_->portOpen(), "start-up did not open COM1");
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        T* widget = window_->findChild<T*>(name);
        if (widget == nullptr) {
            qWarning() << "no control" << name;
        }
        return widget;
    }

    QString valueField(int index) const {
        return find<QLineEdit>(QString("txtValue(%1)").arg(index))->text();
    }
    QStringList valueFields() const {
        QStringList values;
        for (int i = 0; i < 10; ++i) {
            values << valueField(i);
        }
        return values;
    }
    QString label(const char* name) const { return find<QLabel>(name)->text(); }
    QString box(const char* name) const { return find<QPlainTextEdit>(name)->toPlainText(); }

    // The light whose picture lies in front of the other two.
    QString frontLight() const {
        QString front;
        for (QObject* child : find("Picture2")->children()) {
            if (qobject_cast<QLabel*>(child)) {
                front = child->objectName();  // later children lie on top
            }
        }
        return front;
    }

    // Types over a field's text, as the user does.
    void retype(const QString& name, const QString& text) {
        auto* edit = find<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QCOMPARE(edit->text(), text);
    }

    void readOnce(const QString& station, const QString& start, const QString& length) {
        retype("txtStationID", station);
        retype("txtStartID", start);
        retype("txtDataLength", length);
        QTest::mouseClick(find<QPushButton>("comDoOnce"), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // The port folder lives in a configuration folder of the test's own.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }

    void cleanup() {
        window_ = nullptr;
        program_.reset();
        port_.reset();
        dialogs_.reset();
        module_.reset();
    }

    void readShowsTheRegistersTheServerHolds_data() {
        QTest::addColumn<Registers>("held");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("decimals");  // typed into txtValue(8) first; empty: left at "0"
        QTest::addColumn<QStringList>("values");

        QTest::newRow("all ten, one decimal")
            << kModule << "0"
            << "10"
            << "1"
            << QStringList{"12.3", "20000", "10", "2000", "19000", "7", "5000", "1000", "1", "1"};
        // The decimals register comes later in the same reply than the
        // concentration, so the concentration is scaled by the field as it was.
        QTest::newRow("all ten, decimals field still 0")
            << kModule << "0"
            << "10"
            << ""
            << QStringList{"123", "20000", "10", "2000", "19000", "7", "5000", "1000", "1", "1"};
        QTest::newRow("concentration alone, two decimals")
            << kModule << "0"
            << "1"
            << "2" << QStringList{"1.23", "0", "0", "0", "0", "0", "0", "0", "2", "0"};
        QTest::newRow("concentration with two decimals below 1")
            << Registers{5, 0, 0, 0, 0, 0, 0, 0, 2, 0} << "0"
            << "2"
            << "2" << QStringList{"0.05", "0", "0", "0", "0", "0", "0", "0", "2", "0"};
        QTest::newRow("start 2: registers 2 to 5 in their own rows")
            << kModule << "2"
            << "4"
            << "" << QStringList{"0", "0", "10", "2000", "19000", "7", "0", "0", "0", "0"};
        QTest::newRow("start 3: registers 3 to 5 two rows on")
            << kModule << "3"
            << "3"
            << "" << QStringList{"0", "0", "0", "0", "2000", "19000", "7", "0", "0", "0"};
        QTest::newRow("start 1: register 1 lands on the concentration")
            << kModule << "1"
            << "2"
            << "1" << QStringList{"2000", "10", "0", "0", "0", "0", "0", "0", "1", "0"};
        // FFFF is the one value shown as 0; the decimals field held 1 before.
        QTest::newRow("FFFF shows 0, FFFE shows 65534")
            << Registers{500, 0xFFFE, 0, 0, 0, 0, 0, 0, 0xFFFF, 0} << "0"
            << "9"
            << "1" << QStringList{"50", "65534", "0", "0", "0", "0", "0", "0", "0", "0"};
        QTest::newRow("ten from start 2: the last two have no field")
            << Registers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << "2"
            << "10"
            << "" << QStringList{"0", "0", "3", "4", "5", "6", "7", "8", "9", "10"};
    }

    void readShowsTheRegistersTheServerHolds() {
        QFETCH(Registers, held);
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QString, decimals);
        QFETCH(QStringList, values);

        openWindowOn(held);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (!decimals.isEmpty()) {
            retype("txtValue(8)", decimals);
        }
        readOnce(QString::number(kStation), start, length);

        QTRY_COMPARE_WITH_TIMEOUT(label("lblErrCounter"), QStringLiteral("1"), kWaitMs);
        QCOMPARE(valueFields(), values);
        QCOMPARE(frontLight(), QStringLiteral("imgConnected"));
        QCOMPARE(label("lblCounter"), QStringLiteral("1"));
        QVERIFY(dialogs_->shown.empty());

        // What libmodbus took in is what the window shows it sent.
        QCOMPARE(box("txtCommand"), hexText(module_->lastRequest(), "", " "));
        // Its answer: station, function, byte count and the registers asked
        // for, high byte first, then two bytes of CRC.
        const int first = start.toInt();
        const int count = length.toInt();
        std::vector<std::uint8_t> answer{std::uint8_t(kStation), 0x03, std::uint8_t(2 * count)};
        for (int i = first; i < first + count; ++i) {
            answer.push_back(std::uint8_t(held[i] >> 8));
            answer.push_back(std::uint8_t(held[i] & 0xFF));
        }
        const QString shown = box("txtState");
        QVERIFY2(shown.startsWith(hexText(answer, " ", "")), qPrintable(shown));
        QCOMPARE(shown.size(), 3 * (int(answer.size()) + 2));
    }

    void answersWithoutRegistersLeaveTheValues_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("buffered");   // bytes left waiting; -1: they raised an event
        QTest::addColumn<QString>("reply");  // what txtState begins with
        QTest::addColumn<QString>("light");
        const auto row = [](const char* name, const char* station, const char* start,
                            const char* length, int buffered, const char* reply,
                            const char* light) {
            QTest::newRow(name) << QString(station) << QString(start) << QString(length) << buffered
                                << QString(reply) << QString(light);
        };

        // libmodbus answers an exception of 5 bytes: short of the 2n + 5 that
        // a read of n registers waits for, so it is never taken as registers.
        row("start beyond the map", "7", "20", "2", 5, "", "ImgYellow");
        row("run past the map's end", "7", "8", "4", 5, "", "ImgYellow");
        // A read of no registers waits for exactly 5 bytes, and the exception
        // (illegal data value) fills them: it is shown and refused.
        row("no registers", "7", "0", "0", -1, " 07 83 03", "imgNotConnected");
        row("another station: no answer", "8", "0", "10", 0, "", "ImgYellow");
    }

    void answersWithoutRegistersLeaveTheValues() {
        QFETCH(QString, station);
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(int, buffered);
        QFETCH(QString, reply);
        QFETCH(QString, light);

        openWindowOn(kModule);
        if (QTest::currentTestFailed()) {
            return;
        }
        retype("txtValue(8)", "1");
        readOnce(QString::number(kStation), "0", "10");
        QTRY_COMPARE_WITH_TIMEOUT(label("lblErrCounter"), QStringLiteral("1"), kWaitMs);
        const QStringList before = valueFields();
        QCOMPARE(before.first(), QStringLiteral("12.3"));

        readOnce(station, start, length);
        if (buffered < 0) {
            QTRY_COMPARE_WITH_TIMEOUT(label("lblErrCounter"), QStringLiteral("2"), kWaitMs);
            QCOMPARE(box("txtState").size(), 3 * 5);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(port_->inBufferCount(), buffered, kWaitMs);
            // Where an event should not come, give it the time it would take.
            QTest::qWait(kQuietMs);
            QCOMPARE(port_->inBufferCount(), buffered);
            QCOMPARE(label("lblErrCounter"), QStringLiteral("1"));
        }
        QVERIFY2(box("txtState").startsWith(reply), qPrintable(box("txtState")));
        QCOMPARE(valueFields(), before);
        QCOMPARE(frontLight(), light);
        QCOMPARE(label("lblCounter"), QStringLiteral("2"));
        QVERIFY(dialogs_->shown.empty());
    }

    void aReadAfterARefusedAnswerShowsTheRegistersAgain() {
        openWindowOn(kModule);
        if (QTest::currentTestFailed()) {
            return;
        }
        readOnce(QString::number(kStation), "20", "2");
        QTRY_COMPARE_WITH_TIMEOUT(port_->inBufferCount(), 5, kWaitMs);
        // The next request throws the stale exception away before it asks.
        readOnce(QString::number(kStation), "2", "4");
        QTRY_COMPARE_WITH_TIMEOUT(label("lblErrCounter"), QStringLiteral("1"), kWaitMs);
        QCOMPARE(valueFields(),
                 (QStringList{"0", "0", "10", "2000", "19000", "7", "0", "0", "0", "0"}));
        QCOMPARE(frontLight(), QStringLiteral("imgConnected"));
    }
};

QTEST_MAIN(LibmodbusInteropTest)
#include "qt_libmodbus_interop_test.moc"
