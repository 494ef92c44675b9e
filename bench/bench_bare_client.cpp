// The floor of an idle tool's cost: the steady pass's four exchanges with the virtual board, a
// pass and then the poll's pause, and nothing else. One write and one blocking read an exchange,
// over the same kind of socket the tool uses. bench/measure_idle_cpu runs it beside the tool.
//
//   bench_bare_client SOCKET SECONDS [RESIDENT_MB]
//
// RESIDENT_MB holds that much memory resident (written once, never read again) beside the
// exchanges: a floor of the tool's size, to see what a program's size alone costs a wake-up.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/floor_client.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_bare_client SOCKET SECONDS [RESIDENT_MB]\n");
        return 2;
    }
    constexpr std::size_t bytes_per_mb = std::size_t{1} << 20;
    const std::vector<char> resident(
        argc == 4 ? static_cast<std::size_t>(std::atoi(argv[3])) * bytes_per_mb : 0, 1);
    const int fd = floor_client::connect_board(argv[1]);
    if (fd < 0) {
        std::perror("bench_bare_client: the board");
        return 1;
    }
    floor_client::Pass pass(fd);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    long passes = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (!pass.run()) {
            std::fprintf(stderr, "bench_bare_client: pass %ld failed\n", passes);
            return 1;
        }
        ++passes;
        std::this_thread::sleep_for(std::chrono::milliseconds(floor_client::poll_pause_ms));
    }
    std::printf("%ld exchanges\n", passes * static_cast<long>(floor_client::steady_pass.size()));
    ::close(fd);
    return 0;
}
