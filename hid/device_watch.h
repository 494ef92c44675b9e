#pragma once

#include <atomic>
#include <functional>

#include "hid/hid_device.h"

// The board and what the device watch's thread shares of it with the GUI thread: written
// there, read by the thread once per pass. What the thread finds it hands over through
// `found`, for the GUI thread to adopt.
struct Watched_Board {
    Hid_Device hid;
    std::atomic<bool> watch_enabled{true};
    std::atomic<int> watch_skip_rounds{0};
    std::function<void(Hid_Device::Found found)> found;
};

// One pass of the device watch: while the watch is enabled and no board is connected, either
// skip this pass (after a resume) or search for the board. What it found (a handle, or none).
[[nodiscard]] Hid_Device::Found run_watch_pass(Hid_Device& device,
                                               const std::atomic<bool>& watch_enabled,
                                               std::atomic<int>& watch_skip_rounds);

// The system is suspending: stop the watch, close the board, and skip the first pass
// after the resume. GUI thread.
void suspend_watch(Hid_Device& device, std::atomic<bool>& watch_enabled,
                   std::atomic<int>& watch_skip_rounds);

// The system has resumed: the watch may open the board again.
void resume_watch(std::atomic<bool>& watch_enabled);
