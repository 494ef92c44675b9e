#include "protocol/board_session.h"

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

// An open board that is gone is noticed between two cycles at most this long after.
constexpr std::int64_t presence_check_ms = 500;

// The destructor waits for the watch thread in steps of 10 ms, at most 100 steps.
constexpr int thread_wait_budget = 100;
constexpr unsigned long thread_wait_step_ms = 10;

} // namespace

Board_Session::Board_Session(QObject* parent) : QObject(parent) {
    hid.init(board_usb_vendor_id, board_usb_product_id);
    watch_enabled = true;
    watch_skip_rounds = 0;
    // From the watch thread: the GUI thread takes the board between two of its events.
    found = [this](Hid_Device::Found board) {
        auto handed = std::make_shared<Hid_Device::Found>(std::move(board));
        QMetaObject::invokeMethod(
            this, [this, handed] { hid.adopt(std::move(*handed)); }, Qt::QueuedConnection);
    };
    sleep_watch = new Sleep_Watch(this);
    connect(sleep_watch, &Sleep_Watch::suspending, this, &Board_Session::system_suspending);
    connect(sleep_watch, &Sleep_Watch::resumed, this, &Board_Session::system_resumed);

    // Read several times an exchange: the start is kept in the function itself, nothing to fetch.
    poll_clock = [start = std::chrono::steady_clock::now()] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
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
    hid.closed = [this] { check_device_thread.board_closed(); };
}

Board_Session::~Board_Session() {
    wait_for_threads();
    // The job under way is destroyed where it waits, its exchange abandoned.
    hid.close();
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

// Nothing is bound to it: the watch thread searches, the cycle checks an open board.
void Board_Session::check_hid_device() {
    hid.check_present();
    hid.adopt(run_watch_pass(hid, watch_enabled, watch_skip_rounds));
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

Task<std::optional<Reply_Payload>> Board_Session::exchange(std::uint8_t code, Request_Writer write,
                                                           bool read_reply) {
    const bool writes = static_cast<bool>(write);
    if (writes) {
        write(request_buffer);
    }
    // A quit request is seen before every exchange: nothing more goes to the board.
    if (quit_pending()) {
        co_return std::nullopt;
    }
    const bool echoed = co_await hid.exchange(code, read_reply ? &reply_buffer : nullptr,
                                              writes ? &request_buffer : nullptr);
    if (!echoed) {
        co_return std::nullopt;
    }
    Reply_Payload payload{};
    if (read_reply) {
        std::copy(reply_buffer.begin() + payload_offset, reply_buffer.end(), payload.begin());
    }
    co_return payload;
}

Task<Cycle_Step> Board_Session::end_cycle() {
    co_await steps->can_dispatch_flush(false);
    steps->present_board_access(); // a board that stopped answering in time is said at once
    updating = false;
    poll_timer->start();
    co_return Cycle_Step::cut_short;
}

void Board_Session::form_update() {
    if (poll_cycle.running || poll_cycle.queued) {
        return; // the cycle under way re-arms the timer
    }
    poll_cycle.queued = true;
    board_queue.post([this] { return run_cycle(); });
}

Task<void> Board_Session::run_cycle() {
    poll_cycle.queued = false;
    poll_cycle.running = true;
    poll_cycle.started_ms = poll_clock();
    if (hid.connected &&
        poll_cycle.started_ms - poll_cycle.presence_checked_ms >= presence_check_ms) {
        poll_cycle.presence_checked_ms = poll_cycle.started_ms;
        hid.check_present();
    }
    // A quit request ends the cycle between two exchanges.
    Cycle_Step step = Cycle_Step::go_on;
    if (hid.connected) {
        if (hid.identify_pending) {
            step = co_await first_connect_sequence();
        }
        if (step == Cycle_Step::go_on) {
            step = co_await steady_state_pass();
        }
    }
    const bool whole = step == Cycle_Step::go_on;
    if (whole) {
        co_await poll_tail();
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
    board_queue.drop_waiting();
    QMetaObject::invokeMethod(
        this,
        [this, text, exit_code] {
            show_error(text);
            exit_application(exit_code);
        },
        Qt::QueuedConnection);
    return Cycle_Step::stopped;
}

Task<Cycle_Step> Board_Session::first_connect_sequence() {
    connecting = true;
    steps->settings_reading();
    const Cycle_Step step = co_await first_connect_steps();
    connecting = false;
    steps->settings_read(step == Cycle_Step::go_on && hid.connected);
    co_return step;
}

Task<Cycle_Step> Board_Session::first_connect_steps() {
    // The board may go and come back while the reply is awaited: then the reply was the old
    // connection's, and the next cycle identifies the new one.
    const std::uint64_t generation = hid.connection_generation();
    std::optional<Reply_Payload> reply = co_await ask(CMD_IDENTIFY);
    if (!reply) {
        if (quit_pending()) {
            co_return co_await end_cycle();
        }
        co_return identification_failed(tr("Не удалось опознать устройство!"),
                                        exit_no_identification);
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
        co_return identification_failed(tr("Неверная версия устройства! Требуется прошивка R34+"),
                                        exit_wrong_board_type);
    }
    if (!hid.mark_identified(generation)) {
        co_return co_await end_cycle();
    }
    steps->connection_began();

    if (!(reply = co_await ask(CMD_READ_POWER))) {
        co_return co_await end_cycle();
    }
    updating = true;
    steps->power_read(*reply, identity);
    updating = false;

    if (!(reply = co_await ask(CMD_READ_PWM))) {
        co_return co_await end_cycle();
    }
    steps->pwm_read(*reply);
    updating = true;
    steps->fill_brightness_controls();
    if (co_await steps->read_filters_into_table() != Cycle_Step::go_on) {
        co_return co_await end_cycle();
    }
    steps->show_brightness_mode();
    steps->status_display();
    updating = false;

    if (!(reply = co_await ask(CMD_READ_SOUND))) {
        co_return co_await end_cycle();
    }
    steps->sound_read(*reply);
    updating = true;
    steps->fill_sound_controls();

    if (!(reply = co_await ask(CMD_CAN_STATUS))) {
        co_return co_await end_cycle();
    }
    steps->can_setup_read(decode_can_status(*reply));
    steps->show_temperature(identity.hardware_version == monitor_hardware_version);

    if (!(reply = co_await ask(CMD_READ_SERVICE))) {
        co_return co_await end_cycle();
    }
    steps->service_read(*reply);
    steps->show_board_functions(identity.hardware_version != sniffer_hardware_version);

    if (co_await steps->read_hw_timers_and_triggers() != Cycle_Step::go_on) {
        co_return co_await end_cycle();
    }
    updating = false;
    co_return Cycle_Step::go_on;
}

Task<Cycle_Step> Board_Session::steady_state_pass() {
    std::optional<Reply_Payload> reply = co_await ask(CMD_READ_POWER);
    if (!reply) {
        co_return co_await end_cycle();
    }
    steps->power_status_read(*reply);
    steps->status_display();

    if (co_await steps->write_sound() != Cycle_Step::go_on) {
        co_return co_await end_cycle();
    }

    if (!(reply = co_await ask(CMD_READ_PWM))) {
        co_return co_await end_cycle();
    }
    steps->pwm_live_read(*reply);
    steps->status_display();
    steps->show_present_brightness();
    if (co_await steps->steer_brightness() != Cycle_Step::go_on) {
        co_return co_await end_cycle();
    }

    if (!(reply = co_await ask(CMD_CAN_STATUS))) {
        co_return co_await end_cycle();
    }
    if (co_await steps->can_status_handler(decode_can_status(*reply)) != Cycle_Step::go_on) {
        co_return co_await end_cycle();
    }
    co_return Cycle_Step::go_on;
}

Task<void> Board_Session::poll_tail() {
    co_await steps->can_dispatch_flush(true);
    steps->show_vehicle_mode();
    steps->present_connection(hid.connected);
    steps->present_board_access();
    poll_timer->start();
}
