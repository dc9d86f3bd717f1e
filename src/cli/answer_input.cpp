/*
 * Feeds a stream buffer from a descriptor, asking awaitReadable_ before each read so that a
 * refusal ends the input instead of leaving the program blocked in it.
 */
#include "cli/answer_input.h"

#include <cerrno>

#include <unistd.h>

AnswerInput::AnswerInput(int descriptor, std::function<bool(int)> awaitReadable)
    : descriptor_(descriptor), awaitReadable_(std::move(awaitReadable)) {}

AnswerInput::int_type AnswerInput::underflow() {
    while (awaitReadable_(descriptor_)) {
        const ssize_t got = ::read(descriptor_, buffer_.data(), buffer_.size());
        if (got > 0) {
            setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
            return traits_type::to_int_type(buffer_[0]);
        }
        // A read interrupted by a signal goes back to awaitReadable_, which may now refuse; end of
        // file and other errors end the input.
        if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return traits_type::eof();
}
