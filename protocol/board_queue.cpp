#include "protocol/board_queue.h"

Board_Queue::~Board_Queue() {
    jobs.clear();
    running = {}; // destroys the waiting coroutines, from the job down to its exchange
    ended = {};
}

void Board_Queue::post(Job job) {
    jobs.push_back(std::move(job));
    if (!busy()) {
        run_next();
    }
}

// Starts the jobs in turn until one waits. A job that ends without waiting returns here rather
// than starting the next one from inside itself.
void Board_Queue::run_next() {
    if (starting) {
        return;
    }
    starting = true;
    while (!busy() && !jobs.empty()) {
        running_job = std::move(jobs.front());
        jobs.pop_front();
        running = running_job();
        running.start([this] { job_ended(); });
    }
    starting = false;
}

// From the ending job's last step: it sits at its end, and is destroyed later, off its own
// frame's stack.
void Board_Queue::job_ended() {
    ended = std::move(running);
    run_next();
}
