/*
 * Counts nested stretches of work in depth and gives the window its turns while they run. Inside a
 * turn, working is set, so exchange() refuses and when_free() queues; when the outermost Work ends
 * with jobs queued, jobs_waiting asks the event loop to call run_waiting_jobs().
 */
#include "protocol/board_link.h"

#include <QDebug>

Board_Link::Board_Link(Hid_Device& hid) : hid(hid) {
    // The exchange's own wait: the window's turn while the board has not answered.
    hid.waiting = [this] {
        // Runs on every wait slice, with no slow_work_ms check; there is no turn outside a stretch
        // or inside a turn.
        if (depth > 0 && !working) {
            turn();
        }
        return !quit_pending(); // a quit taken in the turn ends the wait at once
    };
}

Board_Link::~Board_Link() {
    hid.waiting = nullptr;
}

Board_Link::Work::Work(Board_Link& link) : link(link) {
    // Only the outermost Work resets the turn clock: a stretch starting at 100 ms gets its first
    // between-exchange turn at 140 ms or later.
    if (link.depth++ == 0) {
        link.last_turn_ms = link.clock();
    }
}

Board_Link::Work::~Work() {
    if (--link.depth == 0 && !link.jobs.empty()) {
        link.jobs_waiting();
    }
}

void Board_Link::turn() {
    working = true;
    let_window_work();
    working = false;
    last_turn_ms = clock();
}

void Board_Link::when_free(std::function<void()> job) {
    if (working) {
        jobs.push_back(std::move(job));
        return;
    }
    const Work work(*this);
    job();
}

void Board_Link::run_waiting_jobs() {
    while (!jobs.empty() && depth == 0) {
        const std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        const Work work(*this);
        job();
    }
}

bool Board_Link::may_go_on() {
    if (depth > 0 && !working && clock() - last_turn_ms >= slow_work_ms) {
        turn();
    }
    return !quit_pending();
}

bool Board_Link::exchange(std::uint8_t command, Hid_Device::Reply* reply,
                          const Hid_Device::Payload* payload) {
    if (working) {
        ++refused;
        qWarning() << "Board work in the window's turn, refused: command" << command;
        return false;
    }
    const Work work(*this);
    if (payload == nullptr) {
        return may_go_on() && hid.exchange(command, reply, nullptr);
    }
    // The copy is taken before may_go_on() may run a turn.
    const Hid_Device::Payload request = *payload; // slots that run meanwhile send their own
    return may_go_on() && hid.exchange(command, reply, &request);
}
