#pragma once

#include <array>
#include <functional>
#include <streambuf>

// The technician's answers (serial numbers, a yes to write) read from a
// descriptor as a stream, each read first waiting on `awaitReadable`: when
// that says no (Ctrl+C came, before the question or while it waited), the
// input ends there, and the missing answer is a no.
class AnswerInput : public std::streambuf {
public:
    AnswerInput(int descriptor, std::function<bool(int)> awaitReadable);

protected:
    int_type underflow() override;

private:
    int descriptor_;
    std::function<bool(int)> awaitReadable_;
    std::array<char, 4096> buffer_{};
};
