#pragma once

// The one queue to the board: the poll cycle, writes asked by clicks, frame texts, the
// bridge's frames and actions, each a job that awaits its exchanges. One job runs at a time,
// in the order they were posted; a job posted while another runs waits behind it, so nothing
// ever runs inside another's exchange. The event loop runs on while a job waits for the board.
//
// GUI thread only. Destroying the queue destroys the job under way where it waits, and the
// jobs still waiting, without running any more of them.

#include <cstddef>
#include <deque>
#include <functional>

#include "hid/task.h"

class Board_Queue {
public:
    // Makes the job's task when its turn comes; kept until the task has ended, so a lambda's
    // captures live as long as its coroutine.
    using Job = std::function<Task<void>()>;

    Board_Queue() = default;
    Board_Queue(const Board_Queue&) = delete;
    Board_Queue& operator=(const Board_Queue&) = delete;
    ~Board_Queue();

    // Runs `job` now when the queue is idle (up to its first wait), else after the jobs before it.
    void post(Job job);
    // A job runs now.
    bool busy() const { return running.valid(); }
    // Jobs waiting behind the one that runs.
    std::size_t waiting() const { return jobs.size(); }
    // Drops the jobs that wait; the one under way goes on.
    void drop_waiting() { jobs.clear(); }

private:
    void run_next();
    void job_ended();

    std::deque<Job> jobs;
    Job running_job;
    Task<void> running;
    Task<void> ended; // the last job to end, destroyed once off its own stack
    bool starting = false;
};
