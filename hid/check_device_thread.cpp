#include "hid/check_device_thread.h"

#include <sys/prctl.h>

#include <chrono>

#include "hid/device_watch.h"

namespace {
constexpr unsigned long no_owner_pause_ms = 1000;
constexpr unsigned long watch_pause_ms = 500;
// The system may end a pause up to this much late: it then wakes the watch along with the
// poll's own wake-up, 20 a second, rather than waking the program for it alone. The pause is
// shortened by as much, so a pass still comes within 500 ms of the last.
constexpr unsigned long watch_slack_ms = 50;
constexpr unsigned long ns_per_ms = 1'000'000;
} // namespace

void Check_Device_Thread::request_stop() {
    {
        const std::lock_guard guard(pause_lock);
        stop_requested = true;
    }
    wake.notify_all();
}

void Check_Device_Thread::board_closed() {
    // Taken and let go, so a watch that has just seen the board connected is already waiting.
    { const std::lock_guard guard(pause_lock); }
    wake.notify_all();
}

void Check_Device_Thread::sleep_while_connected(const Watched_Board& board) {
    std::unique_lock guard(pause_lock);
    wake.wait(guard, [&] { return stop_requested.load() || !board.hid.connected; });
}

void Check_Device_Thread::pause(unsigned long ms) {
    std::unique_lock guard(pause_lock);
    wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop_requested.load(); });
}

void Check_Device_Thread::run() {
    // This thread's own setting; the poll's timer keeps its precision.
    ::prctl(PR_SET_TIMERSLACK, watch_slack_ms * ns_per_ms);
    // The stop flag is looked at before the owner too, so a thread that never got an
    // owner can still be ended.
    while (!stop_requested) {
        Watched_Board* w = owner;
        if (w == nullptr) {
            pause(no_owner_pause_ms);
            continue;
        }
        if (w->hid.connected) {
            // The GUI thread sees a connected board go itself, between its exchanges.
            sleep_while_connected(*w);
            continue;
        }
        if (Hid_Device::Found found =
                run_watch_pass(w->hid, w->watch_enabled, w->watch_skip_rounds);
            found.handle && w->found) {
            w->found(std::move(found));
        }
        pause(watch_pause_ms - watch_slack_ms);
    }
}
