#include <QtTest>

#include <atomic>
#include <istream>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cli/answer_input.h"
#include "qtserial/stop_signals.h"

// The technician's answers read through the stop signals: what was typed is
// read, and Ctrl+C ends the input whether it came before the question was
// read or while the read waited, with the writer still there.

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { QVERIFY(::pipe(ends) == 0); }
    ~Pipe() {
        for (const int end : ends) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }
    void write(const std::string& text) const {
        QCOMPARE(::write(ends[1], text.data(), text.size()), ssize_t(text.size()));
    }
};

QString inFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

enum class Stop { Never, BeforeTheRead, WhileItWaits };

}  // namespace

class CliAnswerInputTest : public QObject {
    Q_OBJECT

private slots:
    void answersUntilTheInputEnds_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stop");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("two answers, then the input closed")
            << "SN-1\nSN-2\n"
            << int(Stop::Never) << QStringList{"SN-1", "SN-2"};
        QTest::newRow("an empty line is an answer") << "\nSN-2\n"
                                                    << int(Stop::Never) << QStringList{"", "SN-2"};
        QTest::newRow("Ctrl+C before the question is read, nothing typed")
            << "" << int(Stop::BeforeTheRead) << QStringList{};
        QTest::newRow("Ctrl+C while the read waits, nothing typed")
            << "" << int(Stop::WhileItWaits) << QStringList{};
    }
    void answersUntilTheInputEnds() {
        QFETCH(QString, typed);
        QFETCH(int, stop);
        QFETCH(QStringList, read);
        StopSignals stops([] {});
        Pipe pipe;
        pipe.write(typed.toStdString());
        if (stop == int(Stop::Never)) {
            ::close(pipe.ends[1]);
            pipe.ends[1] = -1;
        }
        if (stop == int(Stop::BeforeTheRead)) {
            ::raise(SIGINT);
        }
        // The signal comes from elsewhere, at whatever point the read is.
        std::thread technician;
        if (stop == int(Stop::WhileItWaits)) {
            technician = std::thread([] { ::kill(::getpid(), SIGINT); });
        }
        AnswerInput input(pipe.ends[0],
                          [&stops](int descriptor) { return stops.awaitReadable(descriptor); });
        std::istream answers(&input);
        QStringList got;
        for (std::string line; std::getline(answers, line);) {
            got << QString::fromStdString(line);
        }
        if (technician.joinable()) {
            technician.join();
        }
        QCOMPARE(got, read);
        QCOMPARE(stops.stopAsked(), stop != int(Stop::Never));
    }

    // A bench's module asks on a thread of its own while the program's event
    // loop runs: Ctrl+C, taken by the event loop's thread, still ends that
    // thread's read.
    void ctrlCEndsAReadOnAnotherThread() {
        std::atomic<bool> stopped = false;
        StopSignals stops([&stopped] { stopped = true; });
        Pipe pipe;
        std::atomic<pid_t> reader = 0;
        std::atomic<bool> ended = false;
        std::thread module([&] {
            // The signal is the event loop's thread's to take, as it is
            // when a module's read has not taken it first.
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGINT);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
            reader = ::gettid();
            AnswerInput input(pipe.ends[0],
                              [&stops](int descriptor) { return stops.awaitReadable(descriptor); });
            std::istream answers(&input);
            std::string line;
            std::getline(answers, line);
            ended = true;
        });
        // Until the thread waits in poll (7) or ppoll (271), as the kernel says.
        QTRY_VERIFY(reader != 0);
        const QString call = QString("/proc/self/task/%1/syscall").arg(reader.load());
        QTRY_VERIFY(QRegularExpression("^(7|271) ").match(inFile(call)).hasMatch());
        ::kill(::getpid(), SIGINT);
        QTRY_VERIFY(stopped);
        // The event loop has had the signal; the read still ends, with no answer.
        const bool readEnded = QTest::qWaitFor([&] { return ended.load(); }, 20'000);
        if (!readEnded) {
            pipe.write("\n");  // lets the thread go, so that the test can end
        }
        module.join();
        QVERIFY(readEnded);
    }
};

QTEST_GUILESS_MAIN(CliAnswerInputTest)
#include "cli_answer_input_test.moc"
