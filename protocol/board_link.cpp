#include "protocol/board_link.h"

Board_Link::Work::Work(Board_Link& link) : link(link) {
    if (link.depth++ == 0) {
        link.started_ms = link.clock();
    }
}

Board_Link::Work::~Work() {
    if (--link.depth == 0) {
        link.started_ms = 0;
    }
}

bool Board_Link::may_go_on() {
    if (depth > 0 && holds == 0 && !working && clock() - started_ms >= slow_work_ms) {
        working = true;
        let_window_work();
        working = false;
    }
    return !quit_pending();
}

bool Board_Link::exchange(std::uint8_t command, Hid_Device::Reply* reply,
                          const Hid_Device::Payload* payload) {
    if (payload == nullptr) {
        return may_go_on() && hid.exchange(command, reply, nullptr);
    }
    const Hid_Device::Payload request = *payload; // slots that run meanwhile send their own
    return may_go_on() && hid.exchange(command, reply, &request);
}
