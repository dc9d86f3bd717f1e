#pragma once

#include <poll.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// A Unix stream socket that takes commands one line at a time from any
// number of clients and answers each line with one line. It only does I/O:
// the serving loop polls its descriptors beside the line's and hands every
// whole line to a runner.
class ControlSocket {
public:
    ControlSocket() = default;
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;
    ~ControlSocket();

    // Listens at `path`. A socket left there by a run that was killed is
    // replaced; anything else at the path is left alone and refused.
    bool open(const std::string& path, std::string& error);

    // Adds the descriptors to poll for reading.
    void watch(std::vector<pollfd>& fds) const;

    // Serves what poll found on the descriptors that `watch` added, in the
    // same order. `run` gets each whole line and returns the answer line.
    void serve(std::span<const pollfd> polled,
               const std::function<std::string(const std::string&)>& run);

private:
    struct Client {
        int fd;
        std::string pending;  // bytes of a line not yet ended
    };
    void accept();
    // False when the client has gone or broke the rules and is to be closed.
    bool read(Client& client, const std::function<std::string(const std::string&)>& run);

    int listen_ = -1;
    std::string path_;
    std::vector<Client> clients_;
};

}  // namespace sim
