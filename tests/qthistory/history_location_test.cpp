/*
 * Checks how postgresTarget takes a PostgreSQL address apart or refuses it, and where the history
 * file and the settings are looked for. One table pairs addresses with the user, host, port,
 * database and options expected from them. A second pairs faulty options with words that the
 * refusal must hold in Chinese and in English. The last test turns the XDG folders to temporary
 * ones and reads a setting back from a file it writes there.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "qthistory/history_location.h"
#include "words/failure_words.h"

class HistoryLocationTest : public QObject {
    Q_OBJECT

private slots:
    // Rows with taken false fill the columns after it with blanks that are not compared, as
    // postgresUrls returns once the refusal is checked.
    void postgresUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("options");
        // Without a port in the address, 5432 is expected, PostgreSQL's usual one.
        QTest::newRow("plain") << "postgresql://lab@db.example/history" << true << "lab"
                               << "db.example" << 5432 << "history" << QStringList{};
        QTest::newRow("port") << "postgres://lab@10.0.0.5:5433/h" << true << "lab"
                              << "10.0.0.5" << 5433 << "h" << QStringList{};
        // The host option wins over localhost, and libpq takes a host that begins with a slash as
        // a socket folder. It becomes the target's host and does not stay among the options.
        QTest::newRow("socket folder")
            << "postgresql://lab@localhost/h?host=/run/postgresql" << true << "lab"
            << "/run/postgresql" << 5432 << "h" << QStringList{};
        // The address may leave its host empty as long as the query gives one.
        QTest::newRow("socket folder and port, no authority host")
            << "postgresql://lab@/h?host=/run/sock&port=55432" << true << "lab"
            << "/run/sock" << 55432 << "h" << QStringList{};
        QTest::newRow("query port over the URL's")
            << "postgresql://lab@db:5433/h?port=6543" << true << "lab"
            << "db" << 6543 << "h" << QStringList{};
        QTest::newRow("query user and dbname over the URL's")
            << "postgresql://lab@db/h?user=line2&dbname=shared" << true << "line2"
            << "db" << 5432 << "shared" << QStringList{};
        // The options are expected in the order of their names, not of the address:
        // connect_timeout comes before sslmode here.
        QTest::newRow("TLS and timeout")
            << "postgresql://lab@db/h?sslmode=require&connect_timeout=10" << true << "lab"
            << "db" << 5432 << "h" << QStringList{"connect_timeout=10", "sslmode=require"};
        // The %20 in the certificate's path has become a space. By name, sslmode comes before
        // sslrootcert.
        QTest::newRow("certificates, decoded")
            << "postgresql://lab@db/h?sslmode=verify-full&sslrootcert=/etc/ssl/our%20ca.pem"
               "&sslcert=/home/lab/.postgresql/bench.crt&sslkey=/home/lab/.postgresql/bench.key"
            << true << "lab"
            << "db" << 5432 << "h"
            << QStringList{"sslcert=/home/lab/.postgresql/bench.crt",
                           "sslkey=/home/lab/.postgresql/bench.key", "sslmode=verify-full",
                           "sslrootcert=/etc/ssl/our ca.pem"};
        QTest::newRow("quote and backslash as written")
            << "postgresql://lab@db/h?application_name=bench%203's%20%5C%20line" << true << "lab"
            << "db" << 5432 << "h" << QStringList{"application_name=bench 3's \\ line"};
        // The value of options has an equals sign of its own, 5s after statement_timeout, so a
        // name ends at the first one only.
        QTest::newRow("keepalives, sessions, service")
            << "postgresql://lab@db/h?keepalives=1&keepalives_idle=30&tcp_user_timeout=9000"
               "&target_session_attrs=read-write&service=lab&options=-c%20statement_timeout=5s"
            << true << "lab"
            << "db" << 5432 << "h"
            << QStringList{"keepalives=1",
                           "keepalives_idle=30",
                           "options=-c statement_timeout=5s",
                           "service=lab",
                           "target_session_attrs=read-write",
                           "tcp_user_timeout=9000"};
        QTest::newRow("a password") << "postgresql://lab:secret@db/h" << false << ""
                                    << "" << 0 << "" << QStringList{};
        QTest::newRow("no user") << "postgresql://db/h" << false << ""
                                 << "" << 0 << "" << QStringList{};
        QTest::newRow("no database") << "postgresql://lab@db" << false << ""
                                     << "" << 0 << "" << QStringList{};
        QTest::newRow("another scheme") << "mysql://lab@db/h" << false << ""
                                        << "" << 0 << "" << QStringList{};
        // A port in the query does not make up for the missing host.
        QTest::newRow("no host anywhere") << "postgresql://lab@/h?port=5433" << false << ""
                                          << "" << 0 << "" << QStringList{};
    }
    void postgresUrls() {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        const auto target = postgresTarget(url);
        QVERIFY2(target.ok() == taken, target.ok() ? "taken" : inChinese(target.failure()).c_str());
        if (!taken) {
            // The refusal never repeats the password it refuses.
            QVERIFY(!QString::fromStdString(inChinese(target.failure())).contains("secret"));
            // A refused address has no target to read, so the comparisons below must not be
            // reached.
            return;
        }
        // QTEST compares with the column of that name in the current data row.
        QTEST(target->user, "user");
        QTEST(target->host, "host");
        QTEST(target->port, "port");
        QTEST(target->database, "database");
        QStringList options;
        // Joined back into name=value in the order the target holds them, so that order is checked
        // too.
        for (const auto& [name, value] : target->options) {
            options << name + '=' + value;
        }
        QTEST(options, "options");
    }

    // Every option that cannot reach libpq as written is refused by its
    // name, never dropped on the way.
    void refusalsNameTheOption_data() {
        // The expected words may be just a part of the message, long enough to hold the option's
        // name and what is wrong with it.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("english");  // gasbench-cli's words
        QTest::newRow("unknown") << "postgresql://lab@db/h?sslmod=require"
                                 << "选项 sslmod 不是 PostgreSQL 的连接选项"
                                 << "the option sslmod is not a PostgreSQL connection option";
        // The name is not folded to lower case: SSLMODE is refused although sslmode is an option.
        QTest::newRow("libpq's names are lower case") << "postgresql://lab@db/h?SSLMODE=require"
                                                      << "选项 SSLMODE 不是"
                                                      << "the option SSLMODE is not";
        QTest::newRow("a password as an option")
            << "postgresql://lab@db/h?sslmode=require&password=secret"
            << "地址中不能含密码（选项 password），密码请放在 ~/.pgpass"
            << "(the option password); put the password in ~/.pgpass";
        // The password of a key file counts as a password too, not only the one for the database.
        QTest::newRow("the key's password")
            << "postgresql://lab@db/h?sslkey=/k.pem&sslpassword=secret"
            << "地址中不能含密码（选项 sslpassword）"
            << "must not hold a password (the option sslpassword)";
        // The whole value has to be a number; reading its leading digits would give port 54.
        QTest::newRow("a port that is not a number")
            << "postgresql://lab@/h?host=/run/sock&port=54x32"
            << "选项 port 的值 54x32 不是 1 到 65535 的端口号"
            << "the option port's value 54x32 is not a port number from 1 to 65535";
        // Together with 65536 below, the nearest values outside the range of 1 to 65535.
        QTest::newRow("port 0") << "postgresql://lab@db/h?port=0"
                                << "选项 port 的值 0 不是"
                                << "the option port's value 0 is not";
        QTest::newRow("a port too large") << "postgresql://lab@db/h?port=65536"
                                          << "选项 port 的值 65536 不是"
                                          << "the option port's value 65536 is not";
        QTest::newRow("no value") << "postgresql://lab@db/h?sslmode="
                                  << "选项 sslmode 没有值"
                                  << "the option sslmode has no value";
        // A bare name is refused in the same words as a name with an empty value.
        QTest::newRow("no '='") << "postgresql://lab@db/h?sslmode"
                                << "选项 sslmode 没有值"
                                << "the option sslmode has no value";
        // Qt's PostgreSQL driver takes its options as one text split at semicolons, so the b would
        // arrive as an option of its own.
        QTest::newRow("QPSQL's separator in a value")
            << "postgresql://lab@db/h?application_name=a;b"
            << "选项 application_name 的值不能含分号或空字符"
            << "the option application_name's value must not hold a semicolon or a NUL";
        // %00 decodes to a NUL, where a C string such as libpq reads would end.
        QTest::newRow("a NUL in a value")
            << "postgresql://lab@db/h?application_name=a%00b"
            << "选项 application_name 的值不能含分号或空字符"
            << "the option application_name's value must not hold a semicolon or a NUL";
        // The two values contradict each other, and neither is chosen.
        QTest::newRow("given twice") << "postgresql://lab@db/h?sslmode=require&sslmode=disable"
                                     << "选项 sslmode 出现了不止一次"
                                     << "the option sslmode is given more than once";
        // Holds as well for host, which goes into a field of the target and not into its options.
        QTest::newRow("host given twice") << "postgresql://lab@db/h?host=/a&host=/b"
                                          << "选项 host 出现了不止一次"
                                          << "the option host is given more than once";
    }
    void refusalsNameTheOption() {
        QFETCH(QString, url);
        QFETCH(QString, named);
        const auto target = postgresTarget(url);
        QVERIFY(!target.ok());
        const QString message = QString::fromStdString(inChinese(target.failure()));
        QVERIFY2(message.startsWith("历史数据库地址 postgresql://lab@"), qPrintable(message));
        QVERIFY2(message.contains(named), qPrintable(message));
        QVERIFY2(!message.contains("secret"), qPrintable(message));
        QFETCH(QString, english);
        const QString said = QString::fromStdString(inEnglish(target.failure()));
        QVERIFY2(said.startsWith("the history address postgresql://lab@"), qPrintable(said));
        QVERIFY2(said.contains(english), qPrintable(said));
        QVERIFY2(!said.contains("secret"), qPrintable(said));
    }

    // The tables above do not ask for a hint when the password stands before the @. This does: the
    // message has to name .pgpass, the file where libpq looks for passwords.
    void aPasswordIsRefusedSayingWhy() {
        const auto target = postgresTarget("postgresql://lab:secret@db/h");
        QVERIFY(!target.ok());
        QVERIFY2(QString::fromStdString(inChinese(target.failure())).contains(".pgpass"),
                 inChinese(target.failure()).c_str());
    }

    void placesFollowTheXdgFolders() {
        QTemporaryDir data, config;
        // Set before the first path is asked for, so the user's own history and settings are not
        // touched. The variables stay set for the rest of the process.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QCOMPARE(defaultHistoryPath(), data.filePath("gasbench/history.sqlite"));
        QCOMPARE(settingsPath(), config.filePath("gasbench/gasbench.conf"));
        // No settings file exists yet, which gives an empty setting.
        QCOMPARE(historySetting(), QString());
        // Opening a file for writing does not create its folder.
        QVERIFY(QDir().mkpath(config.filePath("gasbench")));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("history = postgresql://lab@db/h\n");
        // Closing writes out what QFile still buffers, before the setting is read from the same
        // file.
        file.close();
        // The spaces around the equals sign in the file are not part of the value.
        QCOMPARE(historySetting(), QString("postgresql://lab@db/h"));
    }
};

QTEST_GUILESS_MAIN(HistoryLocationTest)
#include "history_location_test.moc"
