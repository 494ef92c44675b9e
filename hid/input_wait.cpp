#include "hid/input_wait.h"

#include <QSocketNotifier>
#include <QTimer>

Socket_Input_Wait::Socket_Input_Wait() {
    bound = new QTimer(this);
    bound->setSingleShot(true);
    // The bound decides when a board counts as not answering: a coarse timer may come 5 % late.
    bound->setTimerType(Qt::PreciseTimer);
    connect(bound, &QTimer::timeout, this, [this] { end(false); });
}

Socket_Input_Wait::~Socket_Input_Wait() = default;

std::optional<bool> Socket_Input_Wait::start(Hid_Handle& handle, int timeout_ms,
                                             std::function<void(bool input)> wake) {
    const int fd = handle.descriptor();
    if (fd < 0) {
        return false; // nothing to watch: only the bound could end it
    }
    if (!notifier || notifier->socket() != fd) {
        // A descriptor is watched from the connection's first wait to its last.
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] { end(true); });
    }
    woken = std::move(wake);
    notifier->setEnabled(true);
    bound->start(timeout_ms);
    return std::nullopt;
}

void Socket_Input_Wait::cancel() {
    bound->stop();
    if (notifier) {
        notifier->setEnabled(false);
    }
    woken = nullptr;
}

void Socket_Input_Wait::end(bool input) {
    const std::function<void(bool)> wake = std::move(woken);
    cancel();
    if (wake) {
        wake(input);
    }
}

void Socket_Input_Wait::handle_closing() {
    notifier.reset();
    if (woken) {
        bound->start(0);
    }
}
