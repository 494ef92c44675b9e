#pragma once

// The one way to the board for everything that sends: the poll cycle, the pages' writes, the
// CAN senders, the bridge's clients. Before every exchange it looks for a quit request, so
// the program ends within one exchange's bound whatever is being sent.
//
// A slow board and the window. The window gets its turn (the event loop runs once) while an
// exchange waits for its reply, every Hid_Device::wait_slice_ms, and between two exchanges
// once it has waited slow_work_ms since its last turn; so it never waits on the board much
// longer than that, however slow the board. What runs in a turn must not run inside what it
// interrupted: board work that starts in a turn (a click that writes, a poll tick, a slice
// of a long send) is put off with when_free() until the stretch under way has ended, and an
// exchange asked for in a turn is refused.
//
// GUI thread only. Time comes from `clock`; tests give the in-process board's.

#include <cstdint>
#include <deque>
#include <functional>

#include "hid/hid_device.h"

class Board_Link {
public:
    // The longest the window waits between two turns while exchanges follow each other.
    static constexpr std::int64_t slow_work_ms = 40;

    explicit Board_Link(Hid_Device& hid);
    ~Board_Link();

    Board_Link(const Board_Link&) = delete;
    Board_Link& operator=(const Board_Link&) = delete;

    // Milliseconds of a monotonic clock.
    std::function<std::int64_t()> clock = [] { return std::int64_t{0}; };
    // True once the user or a signal asked the program to end.
    std::function<bool()> quit_pending = [] { return false; };
    // Runs the window's pending events once.
    std::function<void()> let_window_work = [] {};
    // Work was put off and the stretch that held it has ended: run_waiting_jobs() is to run
    // from the event loop.
    std::function<void()> jobs_waiting = [] {};

    // A stretch of work started from the event loop: a poll cycle, a click that writes, a
    // slice of a long send. One started by the stretch's own code joins it.
    class Work {
    public:
        explicit Work(Board_Link& link);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        Board_Link& link;
    };

    // Board work from the event loop: runs now as a stretch of its own (or as part of the
    // stretch whose code asks), or, asked in the window's turn, after the stretch under way,
    // in the order asked.
    void when_free(std::function<void()> job);
    void run_waiting_jobs();

    // One exchange as Hid_Device::exchange makes it, after may_go_on(); false without an
    // exchange when a quit is pending or in the window's turn. The payload is taken before the
    // window works: what the window's slots do meanwhile does not change what goes out.
    [[nodiscard]] bool exchange(std::uint8_t command, Hid_Device::Reply* reply,
                                const Hid_Device::Payload* payload);

    // Between two exchanges: lets the window work when it has waited slow_work_ms; false once
    // a quit is pending.
    [[nodiscard]] bool may_go_on();

    bool busy() const { return depth > 0; }
    bool in_turn() const { return working; }
    // Exchanges asked for in the window's turn, refused: none, unless work escaped when_free.
    int refused_in_turn() const { return refused; }

private:
    void turn();

    Hid_Device& hid;
    int depth = 0;
    std::int64_t last_turn_ms = 0;
    bool working = false;
    int refused = 0;
    std::deque<std::function<void()>> jobs;
};
