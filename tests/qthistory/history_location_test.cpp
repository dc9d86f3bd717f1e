#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "qthistory/history_location.h"

class HistoryLocationTest : public QObject {
    Q_OBJECT

private slots:
    void postgresUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::newRow("plain") << "postgresql://lab@db.example/history" << true << "lab"
                               << "db.example" << 5432 << "history";
        QTest::newRow("port") << "postgres://lab@10.0.0.5:5433/h" << true << "lab"
                              << "10.0.0.5" << 5433 << "h";
        QTest::newRow("socket folder")
            << "postgresql://lab@localhost/h?host=/run/postgresql" << true << "lab"
            << "/run/postgresql" << 5432 << "h";
        QTest::newRow("a password") << "postgresql://lab:secret@db/h" << false << ""
                                    << "" << 0 << "";
        QTest::newRow("no user") << "postgresql://db/h" << false << ""
                                 << "" << 0 << "";
        QTest::newRow("no database") << "postgresql://lab@db" << false << ""
                                     << "" << 0 << "";
        QTest::newRow("another scheme") << "mysql://lab@db/h" << false << ""
                                        << "" << 0 << "";
    }
    void postgresUrls() {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        const auto target = postgresTarget(url);
        QCOMPARE(target.ok(), taken);
        if (!taken) {
            // The refusal never repeats the password it refuses.
            QVERIFY(!QString::fromStdString(target.error()).contains("secret"));
            return;
        }
        QTEST(target->user, "user");
        QTEST(target->host, "host");
        QTEST(target->port, "port");
        QTEST(target->database, "database");
    }

    void aPasswordIsRefusedSayingWhy() {
        const auto target = postgresTarget("postgresql://lab:secret@db/h");
        QVERIFY(!target.ok());
        QVERIFY2(QString::fromStdString(target.error()).contains(".pgpass"),
                 target.error().c_str());
    }

    void placesFollowTheXdgFolders() {
        QTemporaryDir data, config;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QCOMPARE(defaultHistoryPath(), data.filePath("gasbench/history.sqlite"));
        QCOMPARE(settingsPath(), config.filePath("gasbench/gasbench.conf"));
        QCOMPARE(historySetting(), QString());
        QVERIFY(QDir().mkpath(config.filePath("gasbench")));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("history = postgresql://lab@db/h\n");
        file.close();
        QCOMPARE(historySetting(), QString("postgresql://lab@db/h"));
    }
};

QTEST_GUILESS_MAIN(HistoryLocationTest)
#include "history_location_test.moc"
