// The floor of an idle tool's cost: the steady pass's four exchanges with the virtual board, a
// pass and then the poll's pause, and nothing else. One write and one blocking read an exchange,
// over the same kind of socket the tool uses. bench/measure_idle_cpu runs it beside the tool.
//
//   bench_bare_client SOCKET SECONDS [RESIDENT_MB]
//
// RESIDENT_MB holds that much memory resident (written once, never read again) beside the
// exchanges: a floor of the tool's size, to see what a program's size alone costs a wake-up.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hid/board_contract.h"
#include "protocol/commands.h"

namespace {

constexpr auto poll_pause = std::chrono::milliseconds(50); // the tool's default interval
constexpr std::size_t command_byte = 1;
constexpr timeval reply_bound{3, 0}; // the tool's reply bound
constexpr std::array<std::uint8_t, 4> steady_pass{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM,
                                                  CMD_CAN_STATUS};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_bare_client SOCKET SECONDS [RESIDENT_MB]\n");
        return 2;
    }
    constexpr std::size_t bytes_per_mb = std::size_t{1} << 20;
    const std::vector<char> resident(
        argc == 4 ? static_cast<std::size_t>(std::atoi(argv[3])) * bytes_per_mb : 0, 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    std::array<std::uint8_t, virtual_hid_attributes_size> attributes{};
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::recv(fd, attributes.data(), attributes.size(), MSG_WAITALL) !=
            static_cast<ssize_t>(attributes.size()) ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reply_bound, sizeof reply_bound) != 0) {
        std::perror("bench_bare_client: the board");
        return 1;
    }
    std::array<std::uint8_t, hid_report_size> request{};
    std::array<std::uint8_t, hid_report_size> reply{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    long exchanges = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (const std::uint8_t code : steady_pass) {
            request[command_byte] = code;
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size()) ||
                ::recv(fd, reply.data(), reply.size(), MSG_WAITALL) !=
                    static_cast<ssize_t>(reply.size()) ||
                reply[command_byte] != code) {
                std::fprintf(stderr, "bench_bare_client: exchange %ld failed\n", exchanges);
                return 1;
            }
            ++exchanges;
        }
        std::this_thread::sleep_for(poll_pause);
    }
    std::printf("%ld exchanges\n", exchanges);
    ::close(fd);
    return 0;
}
