#pragma once

#include <atomic>

#include "hid/hid_device.h"

// The board and what the device watch's thread shares of it with the GUI thread: written
// there, read by the thread once per pass.
struct Watched_Board {
    Hid_Device hid;
    std::atomic<bool> watch_enabled{true};
    std::atomic<int> watch_skip_rounds{0};
};

// One pass of the device watch: while the watch is enabled, either skip this pass (after
// a resume) or open the board, which only checks an open board is still there.
void run_watch_pass(Hid_Device& device, const std::atomic<bool>& watch_enabled,
                    std::atomic<int>& watch_skip_rounds);

// The system is suspending: stop the watch, close the board, and skip the first pass
// after the resume.
void suspend_watch(Hid_Device& device, std::atomic<bool>& watch_enabled,
                   std::atomic<int>& watch_skip_rounds);

// The system has resumed: the watch may open the board again.
void resume_watch(std::atomic<bool>& watch_enabled);
