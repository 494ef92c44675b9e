#include "protocol/board_session.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "hid/board_contract.h"
#include "hid/sleep_watch.h"
#include "protocol/commands.h"
#include "protocol/status_text.h"

namespace {

constexpr int exit_no_identification = 1;
constexpr int exit_wrong_board_type = 2;

constexpr std::size_t payload_offset = 1; // reply_buffer byte 0 is the echoed command

// The destructor waits for the watch thread in steps of 10 ms, at most 100 steps.
constexpr int thread_wait_budget = 100;
constexpr unsigned long thread_wait_step_ms = 10;

} // namespace

Board_Session::Board_Session(QObject* parent) : QObject(parent) {
    hid.init(board_usb_vendor_id, board_usb_product_id, 0, 0);
    watch_enabled = true;
    watch_skip_rounds = 0;
    sleep_watch = new Sleep_Watch(this);
    connect(sleep_watch, &Sleep_Watch::suspending, this, &Board_Session::system_suspending);
    connect(sleep_watch, &Sleep_Watch::resumed, this, &Board_Session::system_resumed);

    // Read several times an exchange: the start is kept in the function itself, nothing to fetch.
    poll_clock = [start = std::chrono::steady_clock::now()] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
    };
    process_events = [](bool with_input) {
        QCoreApplication::processEvents(with_input ? QEventLoop::AllEvents
                                                   : QEventLoop::ExcludeUserInputEvents);
    };
    board_link.clock = [this] { return poll_clock(); };
    board_link.quit_pending = [this] { return quit_pending(); };
    board_link.let_window_work = [this] { let_window_work(); };
    board_link.jobs_waiting = [this] {
        QMetaObject::invokeMethod(
            this, [this] { board_link.run_waiting_jobs(); }, Qt::QueuedConnection);
    };

    poll_timer = new QTimer(this);
    poll_timer->setObjectName(QStringLiteral("poll_timer"));
    connect(poll_timer, &QTimer::timeout, this, &Board_Session::form_update);
    poll_timer->setSingleShot(true);
    // A coarse timer may come 5 % late; a steering-wheel press waits for the poll that fetches it.
    poll_timer->setTimerType(Qt::PreciseTimer);
    poll_timer->setInterval(default_poll_interval_ms);

    check_device_thread.stop_requested = false;
    check_device_thread.owner = this;
}

Board_Session::~Board_Session() {
    wait_for_threads();
}

void Board_Session::request_threads_stop() {
    check_device_thread.request_stop();
}

void Board_Session::start() {
    poll_timer->start();
    check_device_thread.start(QThread::InheritPriority);
}

void Board_Session::wait_for_threads() {
    request_threads_stop();
    for (int budget = thread_wait_budget; check_device_thread.isRunning() && budget > 0; --budget) {
        QThread::msleep(thread_wait_step_ms);
    }
    // A thread object must not be destroyed while its loop runs; a loop that is still
    // busy ends after its current pass, so waiting for it is bounded too.
    check_device_thread.wait();
}

void Board_Session::set_poll_interval(int ms) {
    poll_timer->setInterval(ms);
}

int Board_Session::poll_interval_ms() const {
    return poll_timer->interval();
}

// Nothing is bound to it: the watch thread alone re-opens the board.
void Board_Session::check_hid_device() {
    run_watch_pass(hid, watch_enabled, watch_skip_rounds);
}

void Board_Session::stop_device_watch() {
    check_device_thread.request_stop();
    check_device_thread.wait();
}

void Board_Session::system_suspending() {
    suspend_watch(hid, watch_enabled, watch_skip_rounds);
}

void Board_Session::system_resumed() {
    resume_watch(watch_enabled);
}

std::optional<Reply_Payload> Board_Session::exchange(std::uint8_t code, const Request_Writer* write,
                                                     bool read_reply) {
    const bool writes = write != nullptr && *write;
    // A request refused in the window's turn leaves the bytes the next request carries over.
    if (writes && !board_link.in_turn()) {
        (*write)(request_buffer);
    }
    const bool echoed = board_link.exchange(code, read_reply ? &reply_buffer : nullptr,
                                            writes ? &request_buffer : nullptr);
    if (!echoed) {
        return std::nullopt;
    }
    Reply_Payload payload{};
    if (read_reply) {
        std::copy(reply_buffer.begin() + payload_offset, reply_buffer.end(), payload.begin());
    }
    return payload;
}

// The window's turn while the board is waited for. Nothing in it reaches the board (see
// Board_Link), so the request bytes stay as the last request left them.
void Board_Session::let_window_work() {
    process_events(!updating && !connecting);
}

Cycle_Step Board_Session::end_cycle() {
    steps->can_dispatch_flush();
    steps->present_board_access(); // a board that stopped answering in time is said at once
    updating = false;
    poll_timer->start();
    return Cycle_Step::cut_short;
}

void Board_Session::form_update() {
    board_link.when_free([this] { run_cycle(); });
}

void Board_Session::run_cycle() {
    if (poll_cycle.running) {
        return; // the running cycle re-arms the timer
    }
    poll_cycle.running = true;
    poll_cycle.started_ms = poll_clock();
    // A quit request ends the cycle between two exchanges, so the program ends within one
    // exchange whatever the board does.
    Cycle_Step step = Cycle_Step::go_on;
    if (hid.connected) {
        if (hid.identify_pending) {
            step = first_connect_sequence();
        }
        if (step == Cycle_Step::go_on) {
            step = steady_state_pass();
        }
    }
    const bool whole = step == Cycle_Step::go_on;
    if (whole) {
        poll_tail();
    }
    steps->power_history_step(whole && hid.connected);
    poll_cycle.running = false;
}

Cycle_Step Board_Session::identification_failed(const QString& text, int exit_code) {
    // The poll timer stays stopped: no further cycle runs, and nothing else sends while the
    // message waits for the user. It opens once the cycle has unwound.
    updating = false;
    connecting = false;
    steps->stop_sending();
    QMetaObject::invokeMethod(
        this,
        [this, text, exit_code] {
            show_error(text);
            exit_application(exit_code);
        },
        Qt::QueuedConnection);
    return Cycle_Step::stopped;
}

Cycle_Step Board_Session::first_connect_sequence() {
    connecting = true;
    const Cycle_Step step = first_connect_steps();
    connecting = false;
    return step;
}

Cycle_Step Board_Session::first_connect_steps() {
    // The watch thread may close and re-open the board while the reply is on its way or
    // read: then the reply was the old connection's, and the next cycle identifies the new one.
    const std::uint64_t generation = hid.connection_generation();
    std::optional<Reply_Payload> reply = ask(CMD_IDENTIFY);
    if (!reply) {
        if (quit_pending()) {
            return end_cycle();
        }
        return identification_failed(tr("Не удалось опознать устройство!"), exit_no_identification);
    }
    if (identify_answered) {
        identify_answered();
    }
    identity = decode_identity(*reply);
    if (identity.hardware_version != sniffer_hardware_version && !hotkeys_registered) {
        steps->register_hot_keys();
        hotkeys_registered = true;
    }
    if (identity.board_type != accepted_board_type) {
        return identification_failed(tr("Неверная версия устройства! Требуется прошивка R34+"),
                                     exit_wrong_board_type);
    }
    if (!hid.mark_identified(generation)) {
        return end_cycle();
    }
    steps->connection_began();

    if (!(reply = ask(CMD_READ_POWER))) {
        return end_cycle();
    }
    updating = true;
    steps->power_read(*reply, identity);
    updating = false;

    if (!(reply = ask(CMD_READ_PWM))) {
        return end_cycle();
    }
    steps->pwm_read(*reply);
    updating = true;
    steps->fill_brightness_controls();
    if (steps->read_filters_into_table() != Cycle_Step::go_on) {
        return end_cycle();
    }
    steps->show_brightness_mode();
    steps->status_display();
    updating = false;

    if (!(reply = ask(CMD_READ_SOUND))) {
        return end_cycle();
    }
    steps->sound_read(*reply);
    updating = true;
    steps->fill_sound_controls();

    if (!(reply = ask(CMD_CAN_STATUS))) {
        return end_cycle();
    }
    steps->can_setup_read(decode_can_status(*reply));
    steps->show_temperature(identity.hardware_version == monitor_hardware_version);

    if (!(reply = ask(CMD_READ_SERVICE))) {
        return end_cycle();
    }
    steps->service_read(*reply);
    steps->show_board_functions(identity.hardware_version != sniffer_hardware_version);

    if (steps->read_hw_timers_and_triggers() != Cycle_Step::go_on) {
        return end_cycle();
    }
    updating = false;
    return Cycle_Step::go_on;
}

Cycle_Step Board_Session::steady_state_pass() {
    std::optional<Reply_Payload> reply = ask(CMD_READ_POWER);
    if (!reply) {
        return end_cycle();
    }
    steps->power_status_read(*reply);
    steps->status_display();

    if (steps->write_sound() != Cycle_Step::go_on) {
        return end_cycle();
    }

    if (!(reply = ask(CMD_READ_PWM))) {
        return end_cycle();
    }
    steps->pwm_live_read(*reply);
    steps->status_display();
    steps->show_present_brightness();
    if (steps->steer_brightness() != Cycle_Step::go_on) {
        return end_cycle();
    }

    if (!(reply = ask(CMD_CAN_STATUS))) {
        return end_cycle();
    }
    if (steps->can_status_handler(decode_can_status(*reply)) != Cycle_Step::go_on) {
        return end_cycle();
    }
    return Cycle_Step::go_on;
}

void Board_Session::poll_tail() {
    steps->can_dispatch_flush();
    steps->show_vehicle_mode();
    steps->present_connection(hid.connected);
    steps->present_board_access();
    poll_timer->start();
}
