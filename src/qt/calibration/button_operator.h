#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "procedures/operator.h"

class QEventLoop;

// The person at the bench as a window's buttons stand for them: each
// question is announced, then waits in a local event loop (so readings,
// marks and a cancel keep coming in) until answer() is called.
class ButtonOperator : public QObject, public Operator {
    Q_OBJECT
public:
    bool perform(const Instruction& instruction) override;
    bool confirm(const Proposal& proposal) override;
    bool keepFailed(const Failure& why) override;

    // Ends the question waiting; nothing when none waits.
    void answer(bool yes);
    bool waiting() const { return loop_ != nullptr; }

signals:
    void instructed(const Instruction& instruction);
    void proposed(const Proposal& proposal);
    void checkFailed(const QString& why);
    void answered();

private:
    bool await();

    QEventLoop* loop_ = nullptr;
    std::optional<bool> answer_;
};
