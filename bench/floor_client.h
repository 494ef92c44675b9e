#pragma once

// What the floors of the idle cost share (bench_bare_client, bench_qt_client): the board's socket
// and the steady pass's four exchanges over it, one write and one blocking read each.
#include <array>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "hid/board_contract.h"
#include "protocol/commands.h"

namespace floor_client {

constexpr int poll_pause_ms = 50; // the tool's default interval
constexpr std::size_t command_byte = 1;
constexpr timeval reply_bound{3, 0}; // the tool's reply bound
constexpr std::array<std::uint8_t, 4> steady_pass{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM,
                                                  CMD_CAN_STATUS};

// Connects to the board at `path` and takes its attributes; -1 when it does not serve.
inline int connect_board(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    std::array<std::uint8_t, virtual_hid_attributes_size> attributes{};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::recv(fd, attributes.data(), attributes.size(), MSG_WAITALL) !=
            static_cast<ssize_t>(attributes.size()) ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reply_bound, sizeof reply_bound) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One steady pass; false at the first exchange that fails or is answered with another command.
class Pass {
public:
    explicit Pass(int fd) : fd(fd) {}

    bool run() {
        for (const std::uint8_t code : steady_pass) {
            request[command_byte] = code;
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size()) ||
                ::recv(fd, reply.data(), reply.size(), MSG_WAITALL) !=
                    static_cast<ssize_t>(reply.size()) ||
                reply[command_byte] != code) {
                return false;
            }
        }
        return true;
    }

private:
    int fd;
    std::array<std::uint8_t, hid_report_size> request{};
    std::array<std::uint8_t, hid_report_size> reply{};
};

} // namespace floor_client
