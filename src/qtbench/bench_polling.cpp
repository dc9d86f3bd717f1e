/*
 * Runs the rounds of each line that has modules on a thread of its own and turns what they report
 * into signals on the owner's thread. start() builds the rounds and threads, then sets them going;
 * their reports pass through post(), which queues them with the generation they were started
 * under. stop() moves the generation on, halts the rounds and joins the threads. lineEnded() marks
 * lines off until the last one brings finished().
 */
#include "qtbench/bench_polling.h"

#include <algorithm>
#include <utility>

#include "qtbench/line_rounds.h"

BenchPolling::BenchPolling(const Bench& bench, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), bench_(bench), interval_(interval) {}

BenchPolling::~BenchPolling() {
    stop();
}

template <typename Deliver>
void BenchPolling::post(unsigned generation, Deliver deliver) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, deliver = std::move(deliver)] {
            // Compared on delivery, not when posted: a report queued under generation 1 is dropped
            // if stop() has made it 2 by the time its turn comes.
            if (generation == generation_) {
                deliver();
            }
        },
        Qt::QueuedConnection);
}

void BenchPolling::start() {
    if (polling()) {
        return;
    }
    const unsigned generation = ++generation_;
    for (std::size_t index = 0; index < bench_.lines.size(); ++index) {
        const BenchLine& benchLine = bench_.lines[index];
        LineToPoll line{benchLine.port, benchLine.baud, {}, {}};
        for (std::size_t module = 0; module < bench_.modules.size(); ++module) {
            if (bench_.modules[module].port == benchLine.port) {
                line.stations.push_back(bench_.modules[module].station);
                line.modules.push_back(module);
            }
        }
        if (line.modules.empty()) {
            continue;  // nothing to read on it: it is not opened
        }
        LineReports reports{[this, generation](const BenchSample& sample) {
                                post(generation, [this, sample] { emit sampled(sample); });
                            },
                            [this, generation, index] {
                                post(generation, [this, index] { emit roundDone(index); });
                            },
                            [this, generation, index](const std::string& reason) {
                                post(generation,
                                     [this, index, why = QString::fromStdString(reason)] {
                                         emit lineFailed(index, why);
                                     });
                            }};
        auto rounds =
            std::make_unique<LineRounds>(std::move(line), interval_, rounds_, std::move(reports));
        // The raw pointer stays good when `rounds` is moved into lines_ below, since only the
        // owner changes and not the object. stop() joins the thread before that object is
        // destroyed.
        std::unique_ptr<QThread> thread(
            QThread::create([this, generation, index, lineRounds = rounds.get()] {
                lineRounds->run();
                post(generation, [this, index] { lineEnded(index); });
            }));
        thread->setObjectName(
            QStringLiteral("line %1").arg(QString::fromStdString(benchLine.port)));
        lines_.push_back({index, std::move(rounds), std::move(thread)});
    }
    for (Line& line : lines_) {
        line.thread->start();
    }
    // With no line to poll, finished() is still queued, so it reaches the caller after start() has
    // returned, and a stop() in between cancels it.
    if (lines_.empty()) {
        post(generation, [this] { emit finished(); });
    }
}

void BenchPolling::stop() {
    ++generation_;
    // All lines are told to halt before the first wait, so they wind down side by side rather than
    // one after another.
    for (Line& line : lines_) {
        line.rounds->halt();
    }
    for (Line& line : lines_) {
        line.thread->wait();
    }
    lines_.clear();
}

void BenchPolling::lineEnded(std::size_t line) {
    const auto ended = std::ranges::find(lines_, line, &Line::index);
    if (ended == lines_.end()) {
        return;
    }
    ended->ended = true;
    if (std::ranges::all_of(lines_, &Line::ended)) {
        // Stopping first joins the threads and empties lines_, so polling() is already false when
        // finished() is heard and a slot may call start() again.
        stop();
        emit finished();
    }
}
