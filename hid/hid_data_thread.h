#pragma once

#include <QThread>
#include <atomic>

struct Watched_Board;

// Worker loop kept beside the watch thread. The session creates it and sets its members
// but never starts it.
class Hid_Data_Thread : public QThread {
public:
    std::atomic<Watched_Board*> owner{nullptr};
    std::atomic<bool> stop_requested{false};

protected:
    void run() override;
};
