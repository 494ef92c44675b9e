#include "hid/input_wait.h"

#include <QSocketNotifier>
#include <QTimer>
#include <poll.h>

Socket_Input_Wait::Socket_Input_Wait() {
    bound = new QTimer(this);
    bound->setSingleShot(true);
    // The bound decides when a board counts as not answering: a coarse timer may come 5 % late.
    bound->setTimerType(Qt::PreciseTimer);
    connect(bound, &QTimer::timeout, this, [this] { end(false); });
}

Socket_Input_Wait::~Socket_Input_Wait() = default;

// The descriptor is watched from the connection's first wait to its end, never switched off
// between exchanges: each switch would wake the event loop once more.
std::optional<bool> Socket_Input_Wait::start(Hid_Handle& handle, int timeout_ms,
                                             std::function<void(bool input)> wake) {
    const int fd = handle.descriptor();
    if (fd < 0) {
        return false; // nothing to watch: only the bound could end it
    }
    if (!notifier || notifier->socket() != fd || watched != &handle) {
        watched = &handle;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
            if (woken) {
                end(true);
            } else {
                stray_input();
            }
        });
    } else if (!notifier->isEnabled()) {
        notifier->setEnabled(true);
    }
    woken = std::move(wake);
    bound->start(timeout_ms);
    return std::nullopt;
}

void Socket_Input_Wait::cancel() {
    bound->stop();
    woken = nullptr;
}

void Socket_Input_Wait::end(bool input) {
    const std::function<void(bool)> wake = std::move(woken);
    cancel();
    if (wake) {
        wake(input);
    }
}

// Input while no exchange waits: a reply that came after its bound, dropped as the next
// exchange would drop it. What stays readable after that is the device's end (a hang-up): the
// notifier rests until the next wait, and the presence check closes the device.
void Socket_Input_Wait::stray_input() {
    static_cast<void>(watched->discard_input());
    pollfd p{static_cast<int>(notifier->socket()), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
        notifier->setEnabled(false);
    }
}

void Socket_Input_Wait::handle_closing() {
    notifier.reset();
    watched = nullptr;
    if (woken) {
        bound->start(0);
    }
}
