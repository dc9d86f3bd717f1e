/*
 * Sends text over a Unix stream socket and reads the replies back line by line, blocking the
 * caller. A successful connect() must come before send() and answer(), which share its descriptor;
 * the destructor closes it.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

// A client of the simulator's control socket.
class ControlClient {
public:
    ControlClient() = default;
    // A copy would close the same descriptor a second time.
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;
    ~ControlClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool connect(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()) + 1);
        return fd_ >= 0 &&
               ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    // A partial write counts as failure; MSG_NOSIGNAL makes a closed peer an error here instead of
    // a SIGPIPE that ends the process.
    bool send(const std::string& text) const {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }

    // The next answer line, without its end; empty when none comes.
    QString answer() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pending_.contains('\n') && std::chrono::steady_clock::now() < end) {
            pollfd readable{fd_, POLLIN, 0};
            // Waiting in 100 ms slices lets the loop recheck its ten-second limit.
            if (poll(&readable, 1, 100) <= 0) {
                continue;
            }
            char chunk[256];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero means the peer closed; an unfinished line then stays in pending_.
            if (count <= 0) {
                break;
            }
            pending_.append(chunk, qsizetype(count));
        }
        const qsizetype newline = pending_.indexOf('\n');
        if (newline < 0) {
            return {};
        }
        const QString line = QString::fromUtf8(pending_.left(newline));
        // Bytes after the newline wait for the next call: "ok\nab" returns "ok" and keeps "ab".
        pending_.remove(0, newline + 1);
        return line;
    }

private:
    int fd_ = -1;
    QByteArray pending_;
};
