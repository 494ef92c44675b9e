#pragma once

// The link to the board and the poll cycle: owns the board object, the device watch's thread,
// the poll timer, the request and reply bytes, the board's identity and the quit checks. One
// cycle per run of the single-shot poll timer: after every connection the first cycle
// identifies the board and reads its settings into the pages; every cycle then reads the live
// state and steers the board. The pages take part through Poll_Steps; they send through
// Board_Commands. It knows no widget.
//
// A slow board and the window: the window gets its turns while the board is waited for
// (Board_Link). What a turn could upset is kept out of it:
// - a poll tick, a click that writes, a slice of a long send that come in a turn wait until
//   the stretch under way has ended (Board_Link::when_free), so no cycle runs inside another
//   stretch and nothing changes the request bytes between two requests;
// - the controls the first cycle of a connection fills: user input waits until the whole
//   sequence is done, or an edit made meanwhile would be overwritten unseen;
// - lists being walked (the triggers, the bridge's clients) send nothing while walked: what
//   they send is gathered and goes out after the walk.
// The identification error is shown once the cycle has unwound, the sending stopped.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

#include "hid/check_device_thread.h"
#include "hid/device_watch.h"
#include "hid/hid_device.h"
#include "protocol/board_commands.h"
#include "protocol/board_link.h"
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

    // The identification failures: a message, then the end of the program.
    std::function<void(const QString& text)> show_error;
    std::function<void(int code)> exit_application;
    // True once the user or a signal asked the program to end.
    std::function<bool()> quit_asked = [] { return false; };
    // Runs the window's pending events once, input included or not.
    std::function<void(bool with_input)> process_events;
    // The poll cycle's clock in milliseconds; tests put their own in.
    std::function<std::int64_t()> poll_clock;
    // Tests: runs between the board's identify reply and its marking as identified, where the
    // watch thread may replace the connection.
    std::function<void()> identify_answered;

    std::uint8_t board_type() const { return identity.board_type; }
    std::uint8_t hardware_version() const { return identity.hardware_version; }
    std::uint8_t firmware_version() const { return identity.firmware_version; }

    // Board_Commands.
    bool connected() const override { return hid.connected; }
    bool quit_pending() const override { return quit_asked(); }
    bool updating_controls() const override { return updating; }
    std::int64_t now_ms() const override { return poll_clock(); }
    std::int64_t cycle_started_ms() const override { return poll_cycle.started_ms; }
    Board_Link& link() override { return board_link; }

public slots:
    // One poll cycle; a tick in the window's turn waits until the stretch under way has ended.
    void form_update();
    // The device watch's decision, run once on the GUI thread.
    void check_hid_device();
    void system_suspending();
    void system_resumed();

protected:
    std::optional<Reply_Payload> exchange(std::uint8_t code, const Request_Writer* write,
                                          bool read_reply) override;

private:
    [[nodiscard]] Cycle_Step first_connect_sequence();
    [[nodiscard]] Cycle_Step first_connect_steps();
    [[nodiscard]] Cycle_Step steady_state_pass();
    void poll_tail();
    Cycle_Step end_cycle();
    Cycle_Step identification_failed(const QString& text, int exit_code);
    void let_window_work();
    void run_cycle();

    Poll_Steps* steps = nullptr;
    Board_Link board_link{hid};       // every exchange goes this way
    Hid_Device::Reply reply_buffer{}; // the one reply; ask() hands out a copy
    Hid_Device::Payload request_buffer{};
    Board_Identity identity{};
    bool updating = false;
    bool connecting = false; // the first cycle of a connection fills the controls
    bool hotkeys_registered = false;
    struct Poll_Cycle_State {
        bool running = false; // form_update is under way
        std::int64_t started_ms = 0;
    } poll_cycle;
    QTimer* poll_timer = nullptr;
    Sleep_Watch* sleep_watch = nullptr;
    Check_Device_Thread check_device_thread;
};
