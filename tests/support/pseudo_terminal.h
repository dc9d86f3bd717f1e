#pragma once

#include <pty.h>
#include <unistd.h>

#include <climits>
#include <string>

// A pseudo-terminal pair held open for a test: its slave stands for a serial
// device (/dev/pts/N) until the pair is closed. openpty() lives in libutil.
class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[PATH_MAX] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = name;
        }
    }
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Both ends closed: the device node goes away.
    void close() {
        for (int* fd : {&master_, &slave_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
