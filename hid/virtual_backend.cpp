#include "hid/virtual_backend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Time the device has to send its attributes after the connect.
constexpr int attributes_timeout_ms = 3000;
constexpr std::size_t drain_chunk = 4 * hid_report_size;
constexpr int partial_report_grace_ms = 100;

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`. Returns the revents, 0 on time-out.
short wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0) {
            return p.revents;
        }
        if (n == 0 || errno != EINTR) {
            return 0;
        }
    }
}

class Virtual_Handle : public Hid_Handle {
public:
    // Every call but read_report_quickly asks not to wait (MSG_DONTWAIT); that one blocks, bounded
    // by the socket's receive time-out.
    Virtual_Handle(int fd, Hid_Attributes attrs) : fd(fd), attrs(attrs) {
        const int flags = ::fcntl(fd, F_GETFL);
        blocking_reads = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    ~Virtual_Handle() override { ::close(fd); }
    Virtual_Handle(const Virtual_Handle&) = delete;
    Virtual_Handle& operator=(const Virtual_Handle&) = delete;

    std::optional<Hid_Attributes> attributes() override {
        // The device going away shows as the connection closing.
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
            return std::nullopt;
        }
        return attrs;
    }

    int discard_input() override {
        std::array<std::uint8_t, drain_chunk> scratch{};
        for (;;) {
            const ssize_t got = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
            if (got <= 0) {
                break;
            }
            rx_offset = (rx_offset + static_cast<std::size_t>(got)) % hid_report_size;
        }
        if (rx_offset == 0) {
            return 0;
        }
        // A report caught while it arrives is complete within moments; one that stays cut
        // short means the device's framing is broken. The rest is awaited here, briefly: it
        // is a device that has already sent the report's first part.
        const auto deadline = Clock::now() + std::chrono::milliseconds(partial_report_grace_ms);
        while (rx_offset != 0) {
            const ssize_t got =
                ::recv(fd, scratch.data(), hid_report_size - rx_offset, MSG_DONTWAIT);
            if (got > 0) {
                rx_offset = (rx_offset + static_cast<std::size_t>(got)) % hid_report_size;
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                wait_for(fd, POLLIN, deadline) == 0) {
                return EPROTO;
            }
        }
        return 0;
    }

    int write_report(const Hid_Report& report) override {
        // A stream socket takes a whole report at once unless the device has stopped reading.
        std::size_t sent = 0;
        while (sent < report.size()) {
            const ssize_t n =
                ::send(fd, report.data() + sent, report.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return errno;
            }
            if (sent == 0) {
                return ETIMEDOUT;
            }
            // Part of a report went: its rest must follow, or the device reads out of step.
            if (wait_for(fd, POLLOUT,
                         Clock::now() + std::chrono::milliseconds(partial_report_grace_ms)) == 0) {
                return ETIMEDOUT;
            }
        }
        return 0;
    }

    int read_report(Hid_Report& report) override {
        for (;;) {
            const ssize_t n =
                ::recv(fd, pending.data() + rx_offset, hid_report_size - rx_offset, MSG_DONTWAIT);
            if (n > 0) {
                if (took(n, report) == 0) {
                    return 0;
                }
                continue; // perhaps the rest is there already
            }
            if (n == 0) {
                return ECONNRESET;
            }
            if (errno == EINTR) {
                continue;
            }
            return errno == EWOULDBLOCK ? EAGAIN : errno;
        }
    }

    // The board program answers within microseconds: its reply is taken by one blocking read.
    int read_report_quickly(Hid_Report& report, int within_ms) override {
        if (!blocking_reads || within_ms <= 0 || !bound_reads(within_ms)) {
            return read_report(report);
        }
        const ssize_t n =
            ::recv(fd, pending.data() + rx_offset, hid_report_size - rx_offset, MSG_WAITALL);
        if (n > 0) {
            return took(n, report); // a part: the event loop waits for the rest
        }
        if (n == 0) {
            return ECONNRESET;
        }
        return errno == EWOULDBLOCK || errno == EINTR ? EAGAIN : errno;
    }

    bool holds_part_of_report() const override { return rx_offset != 0; }
    int descriptor() const override { return fd; }

private:
    // `n` more bytes of the report now arriving: 0 with the report once it is whole, EAGAIN
    // while its rest is missing.
    int took(ssize_t n, Hid_Report& report) {
        rx_offset += static_cast<std::size_t>(n);
        if (rx_offset < hid_report_size) {
            return EAGAIN;
        }
        rx_offset = 0;
        report = pending;
        report[0] = 0;
        return 0;
    }

    // The socket's receive time-out, set only when it changes.
    bool bound_reads(int ms) {
        if (ms != read_bound_ms) {
            const timeval bound{ms / 1000, (ms % 1000) * 1000};
            if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0) {
                return false;
            }
            read_bound_ms = ms;
        }
        return true;
    }

    int fd;
    bool blocking_reads = false;
    int read_bound_ms = 0; // the socket's receive time-out; 0: none set
    Hid_Attributes attrs;
    Hid_Report pending{};      // the report now arriving
    std::size_t rx_offset = 0; // bytes of it taken already
};

} // namespace

Virtual_Backend::Virtual_Backend(std::string directory) : fixed_directory(std::move(directory)) {}

std::vector<std::string> Virtual_Backend::enumerate() {
    const std::string dir = fixed_directory.empty() ? virtual_hid_directory() : fixed_directory;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string_view name(entry->d_name);
            if (name.size() > virtual_hid_socket_suffix.size() &&
                name.ends_with(virtual_hid_socket_suffix)) {
                names.emplace_back(name);
            }
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
        name = dir + '/' + name;
    }
    return names;
}

Hid_Open_Result Virtual_Backend::open(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        return {};
    }
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return {};
    }
    // A socket file nobody listens on refuses at once: a device that is not present.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(attributes_timeout_ms);
    Virtual_Hid_Attributes ids{};
    std::size_t got = 0;
    while (got < ids.size()) {
        const ssize_t n = ::recv(fd, ids.data() + got, ids.size() - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                   wait_for(fd, POLLIN, deadline) == 0) {
            ::close(fd);
            return {};
        }
    }
    const Hid_Attributes attrs{static_cast<std::uint16_t>(ids[0] << 8 | ids[1]),
                               static_cast<std::uint16_t>(ids[2] << 8 | ids[3])};
    return {std::make_unique<Virtual_Handle>(fd, attrs), 0, std::nullopt};
}
