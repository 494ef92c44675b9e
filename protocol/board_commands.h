#pragma once

// What a page may ask of the board session: one exchange that says what it sends and gives
// back what came, awaited; the board's queue for work started from the event loop; the
// connection's state and the poll cycle's clock. Pages hold this, never the session itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "hid/hid_device.h"
#include "hid/task.h"
#include "protocol/board_queue.h"
#include "protocol/layouts.h"

// Puts a request's bytes in place when the request leaves. The payload bytes it leaves alone go
// out as the previous request left them, as the board has always seen them. A write asked by a
// click carries what was applied at the click, not what the controls hold when it leaves.
using Request_Writer = std::function<void(std::span<std::uint8_t> request)>;

// A reply's payload (from payload byte 0), the caller's own copy.
using Reply_Payload = Hid_Device::Payload;

// How a part of the poll cycle ended: the cycle goes on, is cut short (an exchange failed or a
// quit is pending: the next cycle comes as usual), or stops for good (the board is not one
// this program serves).
enum class Cycle_Step : std::uint8_t { go_on, cut_short, stopped };

class Board_Commands {
public:
    virtual ~Board_Commands() = default;

    // One exchange that expects a reply: its payload; nothing when the exchange failed, the
    // board is away or a quit is pending. Awaited only inside a job of the board's queue.
    [[nodiscard]] Task<std::optional<Reply_Payload>> ask(std::uint8_t code,
                                                         Request_Writer write = {}) {
        return exchange(code, std::move(write), true);
    }
    // One exchange whose reply carries nothing but the echo: true when the board echoed it.
    [[nodiscard]] Task<bool> tell(std::uint8_t code, Request_Writer write = {}) {
        co_return (co_await exchange(code, std::move(write), false)).has_value();
    }

    // Board work started from the event loop (a click, a timer, a socket): it runs after the
    // work asked before it, a poll cycle under way included.
    void post(Board_Queue::Job job) { queue().post(std::move(job)); }

    // A board is open and answering.
    [[nodiscard]] virtual bool connected() const = 0;
    // The user or a signal asked the program to end: no further exchange goes out.
    [[nodiscard]] virtual bool quit_pending() const = 0;
    // The program is filling the controls from what it read: their change slots must not
    // take that for the user's edit.
    [[nodiscard]] virtual bool updating_controls() const = 0;
    // The poll cycle's clock in milliseconds, and when the cycle under way began.
    [[nodiscard]] virtual std::int64_t now_ms() const = 0;
    [[nodiscard]] virtual std::int64_t cycle_started_ms() const = 0;
    virtual Board_Queue& queue() = 0;

protected:
    // `write` empty: no request. `read_reply` false: an empty payload on success.
    virtual Task<std::optional<Reply_Payload>> exchange(std::uint8_t code, Request_Writer write,
                                                        bool read_reply) = 0;
};
