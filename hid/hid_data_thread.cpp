/*
 * Loops until stopped, doing no work: it sleeps one second while it has no owner, otherwise for
 * the owner's poll interval.
 */
#include "hid/hid_data_thread.h"

#include "hid/device_watch.h"

namespace {
constexpr unsigned long no_owner_pause_ms = 1000;
} // namespace

void Hid_Data_Thread::run() {
    // A stop is seen only between sleeps, so it waits out the current one.
    while (!stop_requested.load()) {
        const Watched_Board* w = owner.load();
        if (w == nullptr) {
            msleep(no_owner_pause_ms);
            continue;
        }
        msleep(static_cast<unsigned long>(w->poll_interval_ms.load()));
    }
}
