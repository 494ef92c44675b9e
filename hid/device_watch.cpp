#include "hid/device_watch.h"

#include "hid/hid_device.h"

Hid_Device::Found run_watch_pass(Hid_Device& device, const std::atomic<bool>& watch_enabled,
                                 std::atomic<int>& watch_skip_rounds) {
    if (!watch_enabled || device.connected) {
        return {}; // the GUI thread sees a connected board go itself, between its exchanges
    }
    if (watch_skip_rounds > 0) {
        --watch_skip_rounds;
        return {};
    }
    // Found or not: a board that could not be opened leaves its refusal.
    return device.search();
}

void suspend_watch(Hid_Device& device, std::atomic<bool>& watch_enabled,
                   std::atomic<int>& watch_skip_rounds) {
    watch_enabled = false;
    device.close();
    watch_skip_rounds = 1;
}

void resume_watch(std::atomic<bool>& watch_enabled) {
    watch_enabled = true;
}
