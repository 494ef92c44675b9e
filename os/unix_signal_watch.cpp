/*
 * Turns watched Unix signals into Qt signals through one process-wide socket pair. The handler
 * sets signal_seen and writes the signal's number as one byte; the notifier on the read end calls
 * drain() in the event loop, and drain() emits termination_requested once per byte. The destructor
 * restores the default actions, closes both ends and sets them back to -1, so a later watch can
 * install.
 */
#include "os/unix_signal_watch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] is read by the event loop, [1] written by the handler. One watch per process.
int signal_pipe[2] = {-1, -1};

// Set by the handler, read on the watch's thread.
std::atomic<bool> signal_seen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_watched_signal(int number) {
    // write() may change errno under the interrupted code, so it is put back.
    const int saved_errno = errno;
    signal_seen.store(true, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(number);
    // The socket is non-blocking: when it is full the byte is dropped instead of stalling the
    // handler, and signal_seen still records the signal.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

} // namespace

Unix_Signal_Watch::Unix_Signal_Watch(std::span<const int> signal_numbers, QObject* parent)
    : QObject(parent) {
    // An open pair means another watch holds it: this one keeps no notifier, so installed() is
    // false and its destructor does nothing.
    if (signal_pipe[0] != -1 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0) {
        return;
    }
    watched.assign(signal_numbers.begin(), signal_numbers.end());
    struct sigaction action = {};
    action.sa_handler = on_watched_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : watched) {
        ::sigaction(number, &action, nullptr);
    }
    notifier = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &Unix_Signal_Watch::drain);
}

Unix_Signal_Watch::~Unix_Signal_Watch() {
    if (!notifier) {
        return;
    }
    notifier.reset();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : watched) {
        ::sigaction(number, &action, nullptr);
    }
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
}

bool Unix_Signal_Watch::signalled() {
    return signal_seen.load(std::memory_order_relaxed);
}

void Unix_Signal_Watch::drain() {
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop stops once no byte is left and emits every waiting
    // signal in one activation.
    while (::read(signal_pipe[0], &byte, 1) == 1) {
        emit termination_requested(byte);
    }
}
