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
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "bench/floor_client.h"

namespace {
constexpr int ms_per_second = 1000;
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_qt_client SOCKET SECONDS\n");
        return 2;
    }
    const int fd = floor_client::connect_board(argv[1]);
    if (fd < 0) {
        std::perror("bench_qt_client: the board");
        return 1;
    }
    const QWidget window; // a widget program, its window in no one's sight
    floor_client::Pass pass(fd);
    QTimer poll;
    poll.setSingleShot(true);
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(floor_client::poll_pause_ms);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!pass.run()) {
            std::fprintf(stderr, "bench_qt_client: an exchange failed\n");
            QCoreApplication::exit(1);
            return;
        }
        poll.start();
    });
    poll.start();
    QTimer::singleShot(std::atoi(argv[2]) * ms_per_second, &app, &QCoreApplication::quit);
    const int code = QApplication::exec();
    ::close(fd);
    return code;
}
