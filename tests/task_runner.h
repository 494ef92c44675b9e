#pragma once

// Runs an awaited task to its end from a test: at once when nothing it awaits waits, else with
// the event loop running until it ends (the program itself never waits inside the loop).

#include <QCoreApplication>
#include <QElapsedTimer>

#include "hid/task.h"

template <typename T> T run_task(Task<T> task, int bound_ms = 10'000) {
    bool done = false;
    task.start([&done] { done = true; });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < bound_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        qFatal("an awaited task did not end within %d ms", bound_ms);
    }
    return task.result();
}
