/*
 * Runs each push on a new worker thread and brings its result back to the object's own thread as a
 * queued call. send() starts a push or, while thread_ is set, only raises again_; ended() clears
 * thread_ and emits the result. Both members are touched on the object's thread alone, so send()
 * has to be called there.
 */
#include "qt/history/history_sender.h"

#include <QStringList>

#include <utility>

#include "history/outbox.h"
#include "qt/tools/failure_text.h"
#include "qthistory/history_location.h"

namespace {

struct Pushed {
    int runs = 0;
    QString failure;
};

// On the push's own thread: the stores are opened, used and closed there.
Pushed pushOnce(const QString& localPath, const QString& sharedUrl) {
    auto local = SqlHistoryStore::openSqlite(localPath);
    if (!local) {
        return {0, chineseText(local.failure())};
    }
    auto shared = openSharedHistory(sharedUrl);
    if (!shared) {
        return {0, chineseText(shared.failure())};
    }
    const PushResult result = pushUnsent(**local, **shared);
    QStringList failures;
    for (const Failure& failure : result.failures) {
        failures << chineseText(failure);
    }
    // Runs the shared history already held count too: 3 sent and 2 already there give 5.
    return {result.sent + result.alreadyThere, failures.join(QStringLiteral("；"))};
}

}  // namespace

HistorySender::HistorySender(QString localPath, QString sharedUrl, QObject* parent)
    : QObject(parent), localPath_(std::move(localPath)), sharedUrl_(std::move(sharedUrl)) {}

// A result still queued for this object is dropped with it.
HistorySender::~HistorySender() {
    if (thread_) {
        thread_->wait();
    }
}

void HistorySender::send() {
    if (thread_) {
        again_ = true;
        return;
    }
    push();
}

void HistorySender::push() {
    thread_.reset(QThread::create([this, local = localPath_, url = sharedUrl_] {
        const Pushed pushed = pushOnce(local, url);
        QMetaObject::invokeMethod(
            this, [this, pushed] { ended(pushed.runs, pushed.failure); }, Qt::QueuedConnection);
    }));
    thread_->start();
}

void HistorySender::ended(int runs, const QString& failure) {
    // The worker may still be finishing after it posted this call, and a QThread must not be
    // destroyed while it runs.
    thread_->wait();
    thread_.reset();
    emit sent(runs, failure);
    if (again_) {
        again_ = false;
        push();
    }
}
