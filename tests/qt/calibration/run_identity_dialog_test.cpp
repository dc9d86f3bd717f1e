#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "qt/calibration/calibration_history.h"
#include "qt/calibration/run_identity_dialog.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"

namespace {

// Long enough for a pause in the typing on a loaded machine.
constexpr int kWaitMs = 10000;

}  // namespace

// The question before a calibration run: who, which module, and what the
// history knows of that module as its serial number is typed.
class RunIdentityDialogTest : public QObject {
    Q_OBJECT

    static QLineEdit* field(QDialog& dialog, const char* name) {
        return dialog.findChild<QLineEdit*>(QLatin1String(name));
    }
    static QLabel* past(QDialog& dialog) {
        return dialog.findChild<QLabel*>(QStringLiteral("past"));
    }
    static bool okEnabled(QDialog& dialog) {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
    }

private slots:
    void okOnlyWithAnOperatorAndASerial_data() {
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("ok");

        QTest::newRow("both") << "张三"
                              << "SN-1" << true;
        QTest::newRow("no serial") << "张三"
                                   << "" << false;
        QTest::newRow("a blank serial") << "张三"
                                        << "  " << false;
        QTest::newRow("no operator") << ""
                                     << "SN-1" << false;
        QTest::newRow("a blank operator") << " "
                                          << "SN-1" << false;
    }
    void okOnlyWithAnOperatorAndASerial() {
        QFETCH(QString, operatorName);
        QFETCH(QString, serial);
        QFETCH(bool, ok);

        RunIdentityDialog dialog({QStringLiteral("someone"), {}, {}, {}},
                                 [](const QString&) { return QString(); });
        QVERIFY(!okEnabled(dialog));  // no serial number proposed
        field(dialog, "operatorName")->setText(operatorName);
        QTest::keyClicks(field(dialog, "serial"), serial);
        QCOMPARE(okEnabled(dialog), ok);
    }

    // Typed as one types it, with blanks around that are not kept.
    void answersAreWhatIsTyped() {
        RunIdentityDialog dialog(
            {QStringLiteral("张三"), {}, QStringLiteral("GS-100"), QStringLiteral("CO")},
            [](const QString&) { return QString(); });
        QCOMPARE(field(dialog, "operatorName")->text(), QStringLiteral("张三"));
        QCOMPARE(field(dialog, "serial")->text(), QString());
        QTest::keyClicks(field(dialog, "serial"), QStringLiteral(" SN-17 "));
        field(dialog, "gas")->clear();
        QCOMPARE(dialog.identity(), (RunIdentity{QStringLiteral("张三"), QStringLiteral("SN-17"),
                                                 QStringLiteral("GS-100"), QString()}));
    }

    // What the history says of the serial number typed, once the typing
    // pauses: nothing of SN-10 when only SN-100 was seen, the last run of
    // SN-100 once typed.
    void showsTheLastRunOfTheSerialTyped() {
        QTemporaryDir folder;
        auto store = SqlHistoryStore::openSqlite(folder.filePath(QStringLiteral("h.sqlite")));
        QVERIFY(store.ok());
        for (const auto& [started, verdict] :
             {std::pair{"2024-03-01T02:00:00Z", Verdict::Passed},
              std::pair{"2024-03-05T10:45:00Z", Verdict::Failed}}) {
            Run run = sampleRun(0, "SN-100");
            run.key += started;
            run.startedUtc = started;
            run.verdict = verdict;
            QVERIFY((*store)->receiveRun(run).value());
        }
        Run longer = sampleRun(1, "SN-1000");
        longer.startedUtc = "2024-03-06T08:00:00Z";
        QVERIFY((*store)->receiveRun(longer).value());

        QStringList asked;
        RunIdentityDialog dialog({QStringLiteral("张三"), {}, {}, {}}, [&](const QString& serial) {
            asked << serial;
            return pastOfModule(**store, serial);
        });
        dialog.show();
        QVERIFY(!past(dialog)->isVisible());
        QTest::keyClicks(field(dialog, "serial"), QStringLiteral("SN-10"));
        QTRY_VERIFY_WITH_TIMEOUT(past(dialog)->isVisible(), kWaitMs);
        QCOMPARE(past(dialog)->text(), QStringLiteral("历史记录中没有这个序列号。"));
        QTest::keyClick(field(dialog, "serial"), Qt::Key_0);
        QVERIFY(!past(dialog)->isVisible());  // what it said of SN-10 is not of SN-100
        QTRY_VERIFY_WITH_TIMEOUT(past(dialog)->isVisible(), kWaitMs);
        const QString local =
            QDateTime::fromString(QStringLiteral("2024-03-05T10:45:00Z"), Qt::ISODate)
                .toLocalTime()
                .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(past(dialog)->text(), QStringLiteral("这个模块上次标定：%1，不合格").arg(local));
        // Each typed in one go: the history was asked once the typing paused.
        QCOMPARE(asked, (QStringList{"SN-10", "SN-100"}));
        field(dialog, "serial")->clear();
        QVERIFY(!past(dialog)->isVisible());
    }
};

QTEST_MAIN(RunIdentityDialogTest)
#include "run_identity_dialog_test.moc"
