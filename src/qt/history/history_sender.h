#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

// Sends the bench's closed runs not yet sent to the shared history, on a
// thread of its own: a server that is slow or gone (5 s to give up on a
// connection, longer when the network goes in the middle of a query) holds
// no window up. One push at a time; one asked for meanwhile follows it.
// Each push opens both histories afresh, so that a server back since the
// last one is found.
class HistorySender : public QObject {
    Q_OBJECT
public:
    // `localPath`: the bench's own SQLite file; `sharedUrl`: postgresql://…
    HistorySender(QString localPath, QString sharedUrl, QObject* parent = nullptr);
    // Waits for a push under way, so that both connections close on the
    // thread that opened them.
    ~HistorySender() override;

    void send();
    bool sending() const { return thread_ != nullptr; }

signals:
    // A push ended: how many runs went, and why the rest did not (empty
    // when none is left).
    void sent(int runs, const QString& failure);

private:
    void push();
    void ended(int runs, const QString& failure);

    QString localPath_;
    QString sharedUrl_;
    std::unique_ptr<QThread> thread_;
    bool again_ = false;
};
