/*
 * Turns each question into a signal followed by a wait in a nested event loop, which answer()
 * ends.
 */
#include "qt/calibration/button_operator.h"

#include <QEventLoop>

#include "qt/tools/failure_text.h"

bool ButtonOperator::perform(const Instruction& instruction) {
    emit instructed(instruction);
    return await();
}

bool ButtonOperator::confirm(const Proposal& proposal) {
    emit proposed(proposal);
    return await();
}

bool ButtonOperator::keepFailed(const Failure& why) {
    emit checkFailed(chineseText(why));
    return await();
}

void ButtonOperator::answer(bool yes) {
    if (!loop_) {
        return;
    }
    answer_ = yes;
    loop_->quit();
}

bool ButtonOperator::await() {
    QEventLoop loop;
    // The previous question's answer would otherwise end this wait at once.
    answer_.reset();
    loop_ = &loop;
    while (!answer_) {
        loop.exec();
    }
    // Cleared before the signal, so its handlers find waiting() false.
    loop_ = nullptr;
    emit answered();
    return *answer_;
}
