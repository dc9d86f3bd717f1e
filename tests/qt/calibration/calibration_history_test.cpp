#include <QtTest>

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "calibration_bench.h"
#include "english_failure.h"
#include "history/report_json.h"
#include "postgres_cluster.h"
#include "qt/calibration/calibration_memory.h"
#include "qthistory/history_location.h"
#include "qthistory/sql_history_store.h"
#include "words/failure_words.h"

// 标定与测试 against gasbench-sim, its runs kept in the program's history in
// a temporary folder (XDG_DATA_HOME), its reports saved, and its runs sent on
// to a shared history on a throwaway PostgreSQL server.
class CalibrationHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void theRunIsKeptWithTheAnswers_data();
    void theRunIsKeptWithTheAnswers();
    void cancellingTheQuestionStartsNothing();
    void theAnswersAreRememberedButTheSerial();
    void aSerialSeenBeforeShowsItsLastVerdictAndDate();
    void theReportIsSavedAndGoesToTheReportFolder_data();
    void theReportIsSavedAndGoesToTheReportFolder();
    void aReadOnlyHistoryIsSaidAndTheReportStillSaves();
    void runsGoToTheSharedHistoryOnceEnded();
};

namespace {

// A quick sensor and a short stability window: a whole run takes seconds.
bool startQuick(CalibrationBench& t) {
    if (!t.start(0.1)) {
        return false;
    }
    t.input<QSpinBox>("stabilityWindow")->setValue(2);
    t.input<QDoubleSpinBox>("slopeLimit")->setValue(5);
    return true;
}

RunIdentity answers(const char* operatorName, const char* serial, const char* model = "",
                    const char* gas = "") {
    return {QString::fromUtf8(operatorName), QString::fromUtf8(serial), QString::fromUtf8(model),
            QString::fromUtf8(gas)};
}

// A whole run, passed.
bool runThrough(CalibrationBench& t) {
    Technician technician(t);
    technician.marksGasOn = false;
    if (!t.run()) {
        return false;
    }
    const RunResult& result = *t.window->lastResult();
    if (result.verdict != Verdict::Passed) {
        qWarning() << "the run did not pass:" << englishOf(result.reason).c_str();
        return false;
    }
    return true;
}

// A run cancelled at the zero gas: quick, and kept like any other.
bool runCancelled(CalibrationBench& t) {
    Technician technician(t);
    technician.cancelAt = ProcedureStep::Zero;
    return t.run() && t.window->lastResult()->verdict == Verdict::Cancelled;
}

std::unique_ptr<SqlHistoryStore> openHistory(const QString& path) {
    auto store = SqlHistoryStore::openSqlite(path);
    if (!store) {
        qWarning() << inChinese(store.failure()).c_str();
        return nullptr;
    }
    return std::move(store.value());
}

std::vector<RunSummary> listed(HistoryStore& store) {
    auto runs = store.listRuns({});
    if (!runs) {
        qWarning() << inChinese(runs.failure()).c_str();
        return {};
    }
    return *runs;
}

QString localMinute(const std::string& utc, const QString& format) {
    return QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate)
        .toLocalTime()
        .toString(format);
}

QString pdfText(const QString& path) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(-1) || pdftotext.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

QString summaryOf(const CalibrationBench& t) {
    return t.input<QLabel>("summary")->text();
}

// A folder the program cannot write: a read-only mount where the user is
// root, whom permissions do not stop; else a folder without write permission.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        if (!QDir().mkpath(path)) {
            return;
        }
        if (::geteuid() == 0) {
            mounted_ = QProcess::execute(QStringLiteral("mount"),
                                         {"-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", path}) == 0;
            made_ = mounted_;
        } else {
            made_ = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    ~ReadOnlyFolder() {
        if (mounted_) {
            QProcess::execute(QStringLiteral("umount"), {path_});
        } else {
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    bool made() const { return made_; }

private:
    QString path_;
    bool mounted_ = false;
    bool made_ = false;
};

}  // namespace

void CalibrationHistoryTest::theRunIsKeptWithTheAnswers_data() {
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("gas");
    QTest::newRow("operator and serial number") << "张三"
                                                << "SN-17"
                                                << ""
                                                << "";
    QTest::newRow("model and gas too") << "Li Si"
                                       << "GS-100/0042"
                                       << "GS-100"
                                       << "CO";
}

// What the window ran is what the history holds, step by step, under the
// operator's answers and the bench's port, gas cylinder and version.
void CalibrationHistoryTest::theRunIsKeptWithTheAnswers() {
    QFETCH(QString, operatorName);
    QFETCH(QString, serial);
    QFETCH(QString, model);
    QFETCH(QString, gas);
    const RunIdentity identity{operatorName, serial, model, gas};

    CalibrationBench t;
    QVERIFY(startQuick(t));
    t.s.toolDialogs.identity = identity;
    QVERIFY(runThrough(t));
    const RunResult& result = *t.window->lastResult();

    const auto store = openHistory(SimSession::historyPath());
    QVERIFY(store);
    const std::vector<RunSummary> runs = listed(*store);
    QCOMPARE(runs.size(), std::size_t(1));
    const Result<Run> kept = store->loadRun(runs.front().number);
    QVERIFY(kept.ok());
    const Run& run = *kept;
    // The run held for its report is the one stored, but for the span's
    // trace, which the history keeps to the module's hundredths.
    Run stored = run;
    Run held = *t.window->lastRun();
    QCOMPARE(stored.steps.size(), held.steps.size());
    for (std::size_t i = 0; i < held.steps.size(); ++i) {
        QCOMPARE(stored.steps[i].trace.size(), held.steps[i].trace.size());
        stored.steps[i].trace.clear();
        held.steps[i].trace.clear();
    }
    QCOMPARE(stored, held);

    QCOMPARE(QString::fromStdString(run.operatorName), identity.operatorName);
    QCOMPARE(QString::fromStdString(run.serial), identity.serial);
    QCOMPARE(QString::fromStdString(run.model), identity.model);
    QCOMPARE(QString::fromStdString(run.gas), identity.gas);
    QCOMPARE(run.port, std::string("COM1"));
    QCOMPARE(run.baud, 9600);
    QCOMPARE(run.station, int(result.plan.station));
    QCOMPARE(run.softwareVersion, std::string(GASBENCH_VERSION));
    QCOMPARE(run.cylinder, std::string("CY-0042"));
    QCOMPARE(run.cylinderConcentration, std::optional<double>(50));
    QCOMPARE(QString::fromStdString(run.cylinderExpiry),
             QDate::currentDate().addDays(30).toString(Qt::ISODate));
    QCOMPARE(run.unit, result.unit);

    QCOMPARE(run.verdict, Verdict::Passed);
    QVERIFY(!run.endedUtc.empty());
    std::vector<std::string> ran;
    for (const StepSummary& step : result.steps) {
        const std::string name(stepName(step.step));
        if (ran.empty() || ran.back() != name) {
            ran.push_back(name);
        }
    }
    std::vector<std::string> steps;
    for (const RunStep& step : run.steps) {
        steps.push_back(step.name);
    }
    QCOMPARE(steps, ran);
    QCOMPARE(run.asFound(), result.asFound);
    QCOMPARE(run.asLeft(), result.asLeft);
    QVERIFY(result.check);
    const auto check = std::find_if(run.steps.begin(), run.steps.end(),
                                    [](const RunStep& step) { return step.name == "check"; });
    QVERIFY(check != run.steps.end());
    QCOMPARE(check->checks.size(), std::size_t(1));
    QCOMPARE(check->checks.front().read, result.check->read);
    QCOMPARE(check->checks.front().passed, result.check->passed);

    QVERIFY2(summaryOf(t).contains(QStringLiteral("已保存到历史记录（运行 %1）。").arg(run.number)),
             qPrintable(summaryOf(t)));
    QVERIFY(t.s.toolDialogs.told.isEmpty());
}

void CalibrationHistoryTest::cancellingTheQuestionStartsNothing() {
    CalibrationBench t;
    QVERIFY(startQuick(t));
    t.s.toolDialogs.identity.reset();
    const int sent = t.s.repliesSent();
    t.press("start");
    QCOMPARE(t.s.toolDialogs.identitiesProposed.size(), 1);
    QVERIFY(!t.window->running());
    QVERIFY(!t.window->lastResult());
    QVERIFY(!t.window->lastRun());
    QVERIFY(t.input<QPushButton>("start")->isEnabled());
    const auto store = openHistory(SimSession::historyPath());
    QVERIFY(store);
    QVERIFY(listed(*store).empty());
    // Nothing went to the module; the main window has its line.
    QVERIFY(t.readOnce());
    QCOMPARE(t.s.repliesSent(), sent + 1);
}

// The operator, model and gas of the last run are proposed for the next,
// also after the program starts again; the serial number is typed afresh.
void CalibrationHistoryTest::theAnswersAreRememberedButTheSerial() {
    CalibrationBench t;
    QVERIFY(startQuick(t));
    t.s.toolDialogs.identity = answers("王五", "SN-1", "GS-100", "CO");
    QVERIFY(runCancelled(t));
    t.s.toolDialogs.identity = answers("赵六", "SN-2");
    QVERIFY(runCancelled(t));
    QVERIFY(runCancelled(t));

    const QList<RunIdentity> proposed = t.s.toolDialogs.identitiesProposed;
    QCOMPARE(proposed.size(), 3);
    QCOMPARE(proposed[0], RunIdentity{});
    QCOMPARE(proposed[1], answers("王五", "", "GS-100", "CO"));
    QCOMPARE(proposed[2], answers("赵六", ""));
    const CalibrationMemory remembered = recalledCalibration();
    QCOMPARE(remembered.operatorName, QStringLiteral("赵六"));
    QVERIFY(QFile::exists(t.s.config.filePath("gasbench/calibration.conf")));
}

// Asked for its serial number, a module seen before shows its last verdict
// and when that run started, in local time; a serial number that only
// starts like it shows nothing of it.
void CalibrationHistoryTest::aSerialSeenBeforeShowsItsLastVerdictAndDate() {
    CalibrationBench t;
    QVERIFY(startQuick(t));
    t.s.toolDialogs.identity = answers("张三", "SN-77");
    QVERIFY(runCancelled(t));
    const std::string started = t.window->lastRun()->startedUtc;
    QVERIFY(runCancelled(t));
    t.s.toolDialogs.identity = answers("张三", "SN-7");
    QVERIFY(runCancelled(t));

    const QString never = QStringLiteral("历史记录中没有这个序列号。");
    QCOMPARE(t.s.toolDialogs.pastShown,
             (QStringList{never,
                          QStringLiteral("这个模块上次标定：%1，已取消")
                              .arg(localMinute(started, QStringLiteral("yyyy-MM-dd HH:mm"))),
                          never}));
}

void CalibrationHistoryTest::theReportIsSavedAndGoesToTheReportFolder_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("stem");  // of the report in the folder, before the date
    QTest::newRow("plain") << QStringLiteral("SN-17") << QStringLiteral("SN-17");
    QTest::newRow("a path in it") << QStringLiteral("../SN/17") << QStringLiteral("___SN_17");
}

// 保存报告… saves the run's report as PDF with its JSON beside it; a report
// folder set in the window gets each ended run's report by itself, named by
// serial number and start. Both are the one report of the run in the history.
void CalibrationHistoryTest::theReportIsSavedAndGoesToTheReportFolder() {
    QFETCH(QString, serial);
    QFETCH(QString, stem);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QSKIP("pdftotext (Debian's poppler-utils) is not installed");
    }
    QTemporaryDir folder;
    QTemporaryDir chosen;
    QVERIFY(folder.isValid() && chosen.isValid());

    CalibrationBench t;
    QVERIFY(startQuick(t));
    QVERIFY(!t.input<QPushButton>("saveReport")->isEnabled());
    t.s.toolDialogs.folderPath = folder.path();
    t.press("chooseReportFolder");
    QCOMPARE(t.input<QLineEdit>("reportFolder")->text(), folder.path());
    QCOMPARE(recalledCalibration().reportFolder, folder.path());
    t.s.toolDialogs.identity = answers("张三", serial.toUtf8().constData());
    QVERIFY(runThrough(t));
    QVERIFY(t.input<QPushButton>("saveReport")->isEnabled());

    const Run& run = *t.window->lastRun();
    const QString name =
        stem + QLatin1Char('_') + localMinute(run.startedUtc, QStringLiteral("yyyy-MM-dd_HHmm"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             (QStringList{name + ".json", name + ".pdf"}));
    const QString inFolder = folder.filePath(name + ".pdf");
    QVERIFY2(summaryOf(t).contains(QStringLiteral("报告已保存：%1").arg(inFolder)),
             qPrintable(summaryOf(t)));

    t.s.toolDialogs.savePath = chosen.filePath(QStringLiteral("report"));
    t.press("saveReport");
    QVERIFY2(t.s.toolDialogs.told.isEmpty(), qPrintable(t.s.toolDialogs.told.join('\n')));
    const QString saved = chosen.filePath(QStringLiteral("report.pdf"));
    const QString text = pdfText(saved);
    for (const QString& shown : {serial, QStringLiteral("张三"), QStringLiteral("CY-0042"),
                                 QStringLiteral("气体传感器模块标定报告"),
                                 QStringLiteral("量程标定"), QStringLiteral("合格")}) {
        QVERIFY2(text.contains(shown), qPrintable(shown + " not in:\n" + text));
    }
    QCOMPARE(pdfText(inFolder), text);

    const auto store = openHistory(SimSession::historyPath());
    QVERIFY(store);
    const QByteArray json =
        QByteArray::fromStdString(reportJson(store->loadRun(run.number).value(), inEnglish));
    for (const QString& path :
         {chosen.filePath(QStringLiteral("report.json")), folder.filePath(name + ".json")}) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(file.readAll(), json);
    }
}

// A history the program cannot write is one line in the summary, not a
// message box; the run goes on and its report is saved from memory.
void CalibrationHistoryTest::aReadOnlyHistoryIsSaidAndTheReportStillSaves() {
    QTemporaryDir chosen;
    CalibrationBench t;
    // The history's folder, as the program finds it once the module is up.
    const QString historyFolder = t.s.config.filePath(QStringLiteral("data/gasbench"));
    ReadOnlyFolder readOnly(historyFolder);
    QVERIFY(readOnly.made());
    QVERIFY(startQuick(t));
    t.s.toolDialogs.identity = answers("张三", "SN-RO");
    QVERIFY(runThrough(t));

    QVERIFY2(summaryOf(t).contains(QStringLiteral("未能保存到历史记录：")) &&
                 summaryOf(t).contains(QStringLiteral("报告仍可保存。")),
             qPrintable(summaryOf(t)));
    QVERIFY(t.s.toolDialogs.told.isEmpty());
    QCOMPARE(QDir(historyFolder).entryList(QDir::Files), QStringList());
    // Asked for the module, the operator learnt it before the run.
    QCOMPARE(t.s.toolDialogs.pastShown.size(), 1);
    QVERIFY2(t.s.toolDialogs.pastShown.first().startsWith(QStringLiteral("历史数据库无法使用：")),
             qPrintable(t.s.toolDialogs.pastShown.first()));

    const Run& run = *t.window->lastRun();
    QCOMPARE(run.serial, std::string("SN-RO"));
    QCOMPARE(run.verdict, Verdict::Passed);
    QVERIFY(run.steps.size() >= 4);
    t.s.toolDialogs.savePath = chosen.filePath(QStringLiteral("report.pdf"));
    t.press("saveReport");
    QVERIFY2(t.s.toolDialogs.told.isEmpty(), qPrintable(t.s.toolDialogs.told.join('\n')));
    QFile json(chosen.filePath(QStringLiteral("report.json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    QCOMPARE(json.readAll(), QByteArray::fromStdString(reportJson(run, inEnglish)));
    QVERIFY(QFileInfo(t.s.toolDialogs.savePath).size() > 0);
}

// Runs are kept here first and sent once they end: a run that could not go
// (the server stopped) is said once in the window and kept here unsent, and
// goes with the next push, once.
void CalibrationHistoryTest::runsGoToTheSharedHistoryOnceEnded() {
    if (PostgresCluster::binaries().isEmpty()) {
        QSKIP("Debian's postgresql package is not installed");
    }
    PostgresCluster cluster;
    QVERIFY2(cluster.create(), qPrintable(cluster.error));
    qputenv("PGPASSWORD", PostgresCluster::kPassword);

    CalibrationBench t;
    t.s.sharedHistory = cluster.url();
    QVERIFY(startQuick(t));
    HistorySender* sender = t.s.program->sender();
    QVERIFY(sender);
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !sender->sending(); }, kWaitMs);
    };
    QVERIFY(settled());
    const QLabel* status = t.input<QLabel>("sharingStatus");
    QCOMPARE(status->text(), QString());  // nothing to send at start

    t.s.toolDialogs.identity = answers("张三", "SN-PG1");
    QVERIFY(runCancelled(t));
    QVERIFY(settled());
    QCOMPARE(status->text(), QStringLiteral("已发送到共享历史数据库：1 次运行。"));
    auto shared = openSharedHistory(cluster.url());
    QVERIFY2(shared.ok(), shared.ok() ? "" : inChinese(shared.failure()).c_str());
    const std::vector<RunSummary> there = listed(**shared);
    QCOMPARE(there.size(), std::size_t(1));
    Run arrived = (*shared)->loadRun(there.front().number).value();
    Run here = *t.window->lastRun();
    QCOMPARE(arrived.key, here.key);
    QCOMPARE(arrived.steps, here.steps);
    QCOMPARE(arrived.serial, std::string("SN-PG1"));
    shared.value().reset();

    QVERIFY2(cluster.stop(), qPrintable(cluster.error));
    t.s.toolDialogs.identity = answers("张三", "SN-PG2");
    QVERIFY(runCancelled(t));
    QVERIFY(settled());
    QVERIFY2(status->text().startsWith(QStringLiteral("未能发送到共享历史数据库：")),
             qPrintable(status->text()));
    QVERIFY(t.s.toolDialogs.told.isEmpty());
    const auto local = openHistory(SimSession::historyPath());
    QVERIFY(local);
    QCOMPARE(local->unsentRuns().value(), std::vector<std::int64_t>{t.window->lastRun()->number});

    // At the next start, as the program sends it.
    QVERIFY2(cluster.start(), qPrintable(cluster.error));
    HistorySender atStart(SimSession::historyPath(), cluster.url());
    QSignalSpy sent(&atStart, &HistorySender::sent);
    atStart.send();
    atStart.send();  // as a run ends while the push goes on: another follows it
    QVERIFY(QTest::qWaitFor([&] { return sent.size() == 2; }, kWaitMs));
    QCOMPARE(sent.takeFirst(), (QVariantList{1, QString()}));
    QCOMPARE(sent.takeFirst(), (QVariantList{0, QString()}));
    QVERIFY(!atStart.sending());
    QVERIFY(local->unsentRuns().value().empty());
    shared = openSharedHistory(cluster.url());
    QVERIFY(shared.ok());
    QCOMPARE(listed(**shared).size(), std::size_t(2));
}

QTEST_MAIN(CalibrationHistoryTest)
#include "calibration_history_test.moc"
