#pragma once

// How an exchange waits for its reply without holding the thread: the event loop runs on, and
// the device's input or the bound wakes the exchange. The program's own wait watches the
// handle's descriptor with a socket notifier and bounds it with a timer; the tests' board
// plays its simulated time through the same interface.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "hid/hid_backend.h"

class QSocketNotifier;
class QTimer;

class Input_Wait {
public:
    virtual ~Input_Wait() = default;

    // Waits for input on `handle` for at most `timeout_ms`: `woken(true)` when input came,
    // `woken(false)` when the bound passed, called once from the event loop. A result known at
    // once is returned instead, and `woken` is not called. One wait at a time.
    [[nodiscard]] virtual std::optional<bool> start(Hid_Handle& handle, int timeout_ms,
                                                    std::function<void(bool input)> woken) = 0;
    // Ends the wait under way without calling its `woken`.
    virtual void cancel() = 0;
    // The handle is about to close: nothing may watch its descriptor any longer, and the wait
    // under way, if any, ends as one that timed out, from the event loop.
    virtual void handle_closing() = 0;
};

// The wait on the event loop of the thread it was made on.
class Socket_Input_Wait final : public QObject, public Input_Wait {
public:
    Socket_Input_Wait();
    ~Socket_Input_Wait() override;

    std::optional<bool> start(Hid_Handle& handle, int timeout_ms,
                              std::function<void(bool input)> woken) override;
    void cancel() override;
    void handle_closing() override;

private:
    void end(bool input);
    void stray_input();

    Hid_Handle* watched = nullptr;             // the open handle, until it closes
    std::unique_ptr<QSocketNotifier> notifier; // its descriptor, watched while it is open
    QTimer* bound = nullptr;
    std::function<void(bool)> woken;
};
