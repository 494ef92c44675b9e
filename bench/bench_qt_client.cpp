// The floor of a Qt Widgets program: the steady pass's four exchanges with the virtual board
// from a single-shot timer re-armed at the end of each pass, as the tool's poll is, with a
// window that is never shown, and nothing else. Beside bench_bare_client it tells what Qt's
// event loop and a program of Qt's size cost a wake-up here; bench/measure_idle_cpu runs it as
// the floor with MEASURE_FLOOR=qt.
//
//   bench_qt_client SOCKET SECONDS
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "hid/board_contract.h"
#include "protocol/commands.h"

namespace {

constexpr int poll_pause_ms = 50; // the tool's default interval
constexpr int ms_per_second = 1000;
constexpr std::size_t command_byte = 1;
constexpr timeval reply_bound{3, 0}; // the tool's reply bound
constexpr std::array<std::uint8_t, 4> steady_pass{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM,
                                                  CMD_CAN_STATUS};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_qt_client SOCKET SECONDS\n");
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    std::array<std::uint8_t, virtual_hid_attributes_size> attributes{};
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::recv(fd, attributes.data(), attributes.size(), MSG_WAITALL) !=
            static_cast<ssize_t>(attributes.size()) ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &reply_bound, sizeof reply_bound) != 0) {
        std::perror("bench_qt_client: the board");
        return 1;
    }
    const QWidget window; // a widget program, its window in no one's sight
    std::array<std::uint8_t, hid_report_size> request{};
    std::array<std::uint8_t, hid_report_size> reply{};
    QTimer poll;
    poll.setSingleShot(true);
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(poll_pause_ms);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const std::uint8_t code : steady_pass) {
            request[command_byte] = code;
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size()) ||
                ::recv(fd, reply.data(), reply.size(), MSG_WAITALL) !=
                    static_cast<ssize_t>(reply.size()) ||
                reply[command_byte] != code) {
                std::fprintf(stderr, "bench_qt_client: an exchange failed\n");
                QCoreApplication::exit(1);
                return;
            }
        }
        poll.start();
    });
    poll.start();
    QTimer::singleShot(std::atoi(argv[2]) * ms_per_second, &app, &QCoreApplication::quit);
    const int code = QApplication::exec();
    ::close(fd);
    return code;
}
