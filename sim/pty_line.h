#pragma once

#include <filesystem>
#include <string>

namespace sim {

// A pseudo-terminal for the module. The module reads and writes the master;
// the tool opens the device (the slave). One slave descriptor stays open for
// the pseudo-terminal's whole life, so that the tool can close and reopen the
// device without the master seeing a hang-up, and so that the line settings
// the tool made survive until it sets others.
class PtyLine {
public:
    PtyLine() = default;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
    ~PtyLine();

    // Makes the pseudo-terminal, raw and at `baud`; false with `error` set when
    // the system refuses.
    bool open(int baud, std::string& error);

    int masterFd() const { return master_; }
    const std::string& devicePath() const { return device_; }

    // The speed the tool has set on its side of the line, in baud; 0 when it
    // cannot be read or the input and output speeds differ.
    int toolBaud() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

// The link COMn in the port folder, pointing at the pseudo-terminal. A link
// left behind by a module that was killed (pointing nowhere) is replaced; a
// link to a device that is there is someone's adapter and is left alone.
class PortLink {
public:
    PortLink() = default;
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;
    ~PortLink();

    bool create(int port, const std::string& target, std::string& error);
    const std::filesystem::path& path() const { return link_; }

private:
    std::filesystem::path link_;
    std::string target_;
};

// The speed set on a terminal, in baud, read with TCGETS2 so that any rate is
// seen; 0 when it cannot be read or input and output differ.
int terminalBaud(int fd);

}  // namespace sim
