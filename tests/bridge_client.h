#pragma once

// A client of the tool's CAN bridge for the tests: a plain TCP socket to loopback that sends
// text and collects the messages the bridge writes.

#include <QByteArray>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

// A loopback port no one listens on at the moment of asking, for a bridge the test starts next.
inline std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    return ntohs(at.sin_port);
}

class Bridge_Client {
public:
    // Connects to 127.0.0.1:`port`; a receive buffer this small (bytes) when above 0, set before
    // connecting so the window it offers stays small.
    explicit Bridge_Client(std::uint16_t port, int receive_buffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        if (receive_buffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        is_connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~Bridge_Client() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Bridge_Client(const Bridge_Client&) = delete;
    Bridge_Client& operator=(const Bridge_Client&) = delete;

    bool connected() const { return is_connected; }

    bool send(std::string_view text) const {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // Reads what has arrived, waiting at most `wait_ms` for the first bytes. False once the
    // bridge has closed the connection.
    bool read(int wait_ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) {
            return true;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            received.append(chunk, static_cast<qsizetype>(got));
            return true;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }

    // The next message up to its '>', waiting at most `wait_ms`; empty when none came.
    QByteArray message(int wait_ms) {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            const qsizetype end = received.indexOf('>');
            if (end >= 0) {
                const QByteArray m = received.left(end + 1);
                received.remove(0, end + 1);
                return m;
            }
            const qint64 left = wait_ms - clock.elapsed();
            if (left <= 0 || !read(static_cast<int>(left))) {
                return {};
            }
        }
    }

    // True when the bridge closes the connection within `wait_ms`.
    bool closed_by_bridge(int wait_ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < wait_ms) {
            if (!read(static_cast<int>(wait_ms - clock.elapsed()))) {
                return true;
            }
        }
        return false;
    }

    int fd = -1;
    QByteArray received; // bytes read and not yet handed out as messages

private:
    bool is_connected = false;
};
