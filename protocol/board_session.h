#pragma once

// The link to the board and the poll cycle: owns the board object, the device watch's thread,
// the board's queue, the poll timer, the request and reply bytes, the board's identity and the
// quit checks. One cycle per run of the single-shot poll timer, as a job of the queue: after
// every connection the first cycle identifies the board and reads its settings into the pages;
// every cycle then reads the live state and steers the board. The pages take part through
// Poll_Steps; they send through Board_Commands. It knows no widget.
//
// Every exchange is awaited: the cycle suspends while the board is waited for, and the window
// works on. Work asked meanwhile (a click's write, a frame text, an action) waits in the queue
// behind the cycle, so nothing runs inside it and nothing changes the request bytes between
// two of its requests. The identification error is shown once the cycle has ended, the sending
// stopped.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

#include "hid/check_device_thread.h"
#include "hid/device_watch.h"
#include "hid/hid_device.h"
#include "protocol/board_commands.h"
#include "protocol/board_queue.h"
#include "protocol/poll_steps.h"

class QTimer;
class Sleep_Watch;

class Board_Session : public QObject, public Board_Commands, public Watched_Board {
    Q_OBJECT

public:
    static constexpr int default_poll_interval_ms = 50;

    explicit Board_Session(QObject* parent = nullptr);
    ~Board_Session() override;

    Board_Session(const Board_Session&) = delete;
    Board_Session& operator=(const Board_Session&) = delete;

    // The pages' steps; set once, before start().
    void set_steps(Poll_Steps& steps) { this->steps = &steps; }
    // Arms the first cycle and starts the device watch.
    void start();
    // Ends the device watch's thread and waits for its pass under way: tests that play the
    // watch's passes themselves, on a board of their own, call it before they touch `hid`.
    void stop_device_watch();
    // Asks the watch thread to end; wait_for_threads() waits for it, within a bound.
    void request_threads_stop();
    void wait_for_threads();

    void set_poll_interval(int ms);
    int poll_interval_ms() const;
    // Filling controls from the settings file is filling too.
    void set_updating_controls(bool filling) { updating = filling; }
    // The connection's settings have been read into the pages (its first cycle is done).
    bool settings_known() const { return hid.connected && !hid.identify_pending && !connecting; }
    // A poll cycle runs or waits in the queue.
    bool cycle_pending() const { return poll_cycle.running || poll_cycle.queued; }

    // The identification failures: a message, then the end of the program.
    std::function<void(const QString& text)> show_error;
    std::function<void(int code)> exit_application;
    // True once the user or a signal asked the program to end.
    std::function<bool()> quit_asked = [] { return false; };
    // The poll cycle's clock in milliseconds; tests put their own in.
    std::function<std::int64_t()> poll_clock;
    // Tests: runs between the board's identify reply and its marking as identified, where the
    // board may have gone and another connection come while the reply was awaited.
    std::function<void()> identify_answered;

    // The board is there but its replies do not come in time.
    bool board_not_answering() const { return hid.connected && hid.not_answering; }
    // A board the system lists that could not be opened.
    std::optional<Hid_Device::Refusal> board_refusal() { return hid.refusal(); }

    std::uint8_t board_type() const { return identity.board_type; }
    std::uint8_t hardware_version() const { return identity.hardware_version; }
    std::uint8_t firmware_version() const { return identity.firmware_version; }

    // Board_Commands.
    bool connected() const override { return hid.connected; }
    bool quit_pending() const override { return quit_asked(); }
    bool updating_controls() const override { return updating; }
    std::int64_t now_ms() const override { return poll_clock(); }
    std::int64_t cycle_started_ms() const override { return poll_cycle.started_ms; }
    Board_Queue& queue() override { return board_queue; }

public slots:
    // One poll cycle, behind the work already in the queue.
    void form_update();
    // The device watch's pass, run once on the GUI thread (tests).
    void check_hid_device();
    void system_suspending();
    void system_resumed();

protected:
    Task<std::optional<Reply_Payload>> exchange(std::uint8_t code, Request_Writer write,
                                                bool read_reply) override;

private:
    [[nodiscard]] Task<Cycle_Step> first_connect_sequence();
    [[nodiscard]] Task<Cycle_Step> first_connect_steps();
    [[nodiscard]] Task<Cycle_Step> steady_state_pass();
    Task<void> poll_tail();
    Task<Cycle_Step> end_cycle();
    Cycle_Step identification_failed(const QString& text, int exit_code);
    Task<void> run_cycle();

    Poll_Steps* steps = nullptr;
    Board_Queue board_queue;          // every exchange goes this way, one job at a time
    Hid_Device::Reply reply_buffer{}; // the one reply; ask() hands out a copy
    Hid_Device::Payload request_buffer{};
    Board_Identity identity{};
    bool updating = false;
    bool connecting = false; // the first cycle of a connection reads the settings
    bool hotkeys_registered = false;
    struct Poll_Cycle_State {
        bool running = false; // a cycle is under way
        bool queued = false;  // a cycle waits in the queue
        std::int64_t started_ms = 0;
        std::int64_t presence_checked_ms = 0;
    } poll_cycle;
    QTimer* poll_timer = nullptr;
    Sleep_Watch* sleep_watch = nullptr;
    Check_Device_Thread check_device_thread;
};
