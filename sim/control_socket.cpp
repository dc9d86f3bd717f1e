/*
 * Serves text commands over a Unix stream socket from inside the caller's poll loop. After open(),
 * each round calls watch() to append the listening descriptor and then the clients in list order,
 * and hands serve() that same stretch of entries once poll has filled it in. Entries and clients
 * are matched by position alone, so the client list must stay unchanged between the two calls.
 * Received bytes gather per client until a newline completes a command, whose answer is sent
 * before the next command runs.
 */
#include "control_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// A command is a word and a number or two; a longer line is someone else's
// data.
constexpr std::size_t kLongestLine = 256;

// Reads errno, so it has to run before any call that may change it, such as the close() after a
// failed bind.
std::string socketError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating null needs a byte too: with Linux's 108-byte sun_path, a path of 107 bytes
    // fits and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a program is listening at the socket `address` names.
bool someoneListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    // A socket file whose program has died still exists but refuses the connection, which tells a
    // leftover from a live server.
    const bool answered =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answered;
}

void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a departed client into an error return instead of a
        // SIGPIPE.
        const ssize_t count = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return;  // a client that does not read its answers loses them
        }
        sent += std::size_t(count);
    }
}

}  // namespace

ControlSocket::~ControlSocket() {
    for (const Client& client : clients_) {
        ::close(client.fd);
    }
    if (listen_ >= 0) {
        ::close(listen_);
        ::unlink(path_.c_str());
    }
}

bool ControlSocket::open(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        error = "the control socket's path is longer than " +
                std::to_string(sizeof address.sun_path - 1) + " bytes: " + path;
        return false;
    }
    struct stat existing {};
    // lstat does not follow a symbolic link, so a link counts as something other than a socket and
    // is refused.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || someoneListens(address)) {
            error = "cannot make the control socket: " + path + " is in use";
            return false;
        }
        ::unlink(path.c_str());
    }
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        error = socketError("cannot make the control socket");
        return false;
    }
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = socketError("cannot make the control socket " + path);
        ::close(listen_);
        // With -1 here the destructor leaves the path alone, as this object made no file there.
        listen_ = -1;
        return false;
    }
    // The socket file exists from the bind on, so the destructor can remove it even when listen()
    // fails.
    path_ = path;
    if (::listen(listen_, 8) != 0) {
        error = socketError("cannot listen at " + path);
        return false;
    }
    return true;
}

void ControlSocket::watch(std::vector<pollfd>& fds) const {
    fds.push_back({listen_, POLLIN, 0});
    for (const Client& client : clients_) {
        fds.push_back({client.fd, POLLIN, 0});
    }
}

void ControlSocket::serve(std::span<const pollfd> polled,
                          const std::function<std::string(const std::string&)>& run) {
    // The clients polled are the first ones of the list: any accepted now
    // come after them.
    std::vector<int> gone;
    for (std::size_t i = 1; i < polled.size(); ++i) {
        // Hang-ups and errors go through read() as well. Clients to drop are only noted here,
        // because erasing one would shift the positions the loop relies on.
        if (polled[i].revents != 0 && !read(clients_[i - 1], run)) {
            gone.push_back(clients_[i - 1].fd);
        }
    }
    for (const int fd : gone) {
        ::close(fd);
        std::erase_if(clients_, [fd](const Client& client) { return client.fd == fd; });
    }
    if (!polled.empty() && (polled[0].revents & POLLIN)) {
        accept();
    }
}

void ControlSocket::accept() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        clients_.push_back({fd, {}});
    }
}

bool ControlSocket::read(Client& client,
                         const std::function<std::string(const std::string&)>& run) {
    char bytes[512];
    const ssize_t count = ::recv(client.fd, bytes, sizeof bytes, 0);
    if (count == 0) {
        return false;
    }
    if (count < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    client.pending.append(bytes, std::size_t(count));
    std::size_t end = 0;
    // One chunk may hold several commands: "gas 5\ntau 2\nga" runs two and keeps "ga" for the next
    // read.
    while ((end = client.pending.find('\n')) != std::string::npos) {
        const std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        sendAll(client.fd, run(line) + "\n");
    }
    // Measured on the unfinished rest only: 256 bytes without a newline may wait for more, 257 end
    // the connection.
    if (client.pending.size() > kLongestLine) {
        sendAll(client.fd, "error: line too long\n");
        return false;
    }
    return true;
}

}  // namespace sim
