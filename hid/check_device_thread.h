#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

struct Watched_Board;

// Watches for the board from the background: every 500 ms, while none is connected, it
// searches for the board and hands what it found to the GUI thread; while one is connected it
// sleeps until the board is closed. `owner` and `stop_requested` are written on the GUI thread
// and read here once per pass.
class Check_Device_Thread : public QThread {
public:
    std::atomic<Watched_Board*> owner{nullptr};
    std::atomic<bool> stop_requested{false};

    // Sets `stop_requested` and cuts the current pause short, so the loop ends at once.
    void request_stop();
    // The board was closed: a watch asleep while it was open searches again. Any thread.
    void board_closed();

protected:
    void run() override;

private:
    // Sleeps `ms` unless a stop is requested meanwhile.
    void pause(unsigned long ms);
    // Sleeps while `board` stays connected, unless a stop is requested.
    void sleep_while_connected(const Watched_Board& board);

    std::mutex pause_lock;
    std::condition_variable wake;
};
