#pragma once

// The one way to the board for everything that sends: the poll cycle, the pages' writes, the
// CAN senders, the bridge's clients. Before every exchange it looks for a quit request, so
// the program ends within one exchange's bound whatever is being sent; and once a stretch of
// work has held the window for slow_work_ms (a slow board), it lets the window work before
// each further exchange, so the window, the tray and the signals get their turn.
//
// GUI thread only. Time comes from `clock`; tests give the in-process board's.

#include <cstdint>
#include <functional>

#include "hid/hid_device.h"

class Board_Link {
public:
    // A stretch that has run this long is held up by a slow board.
    static constexpr std::int64_t slow_work_ms = 100;

    explicit Board_Link(Hid_Device& hid) : hid(hid) {}

    Board_Link(const Board_Link&) = delete;
    Board_Link& operator=(const Board_Link&) = delete;

    // Milliseconds of a monotonic clock.
    std::function<std::int64_t()> clock = [] { return std::int64_t{0}; };
    // True once the user or a signal asked the program to end.
    std::function<bool()> quit_pending = [] { return false; };
    // Runs the window's pending events once.
    std::function<void()> let_window_work = [] {};

    // A stretch of work started from the event loop: a poll cycle, a click that writes, a
    // slice of a long send. One started while the window works (inside another stretch's
    // turn) joins that stretch: the window is already working, it does not work again.
    class Work {
    public:
        explicit Work(Board_Link& link);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        Board_Link& link;
    };

    // Work that walks a list whose entries send (the triggers, the bridge's clients): the
    // window does not work inside it, or a slot could change the list under the walk. Quit
    // requests are still seen.
    class Hold {
    public:
        explicit Hold(Board_Link& link) : link(link) { ++link.holds; }
        ~Hold() { --link.holds; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Board_Link& link;
    };

    // One exchange as Hid_Device::exchange makes it, after may_go_on(); false without an
    // exchange when a quit is pending. The payload is taken before the window works: what the
    // window's slots do meanwhile does not change what goes out.
    [[nodiscard]] bool exchange(std::uint8_t command, Hid_Device::Reply* reply,
                                const Hid_Device::Payload* payload);

    // Between two exchanges: lets the window work when the stretch is slow; false once a quit
    // is pending.
    [[nodiscard]] bool may_go_on();

private:
    Hid_Device& hid;
    int depth = 0;
    int holds = 0;
    std::int64_t started_ms = 0;
    bool working = false;
};
