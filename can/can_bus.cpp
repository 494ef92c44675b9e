#include "can/can_bus.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <cstring>

#include "protocol/can_wire.h"
#include "protocol/commands.h"

namespace {
// A long frame text goes out in slices of this length: the poll cycle comes between two, and
// keeps its 50 ms pace.
constexpr std::int64_t send_slice_ms = 20;

const QString log_prefix_sent = QStringLiteral("SEND    >>  ");
const QString log_prefix_received = QStringLiteral("RECV  <<    ");
} // namespace

Can_Bus::Can_Bus(Board_Commands& board, Status_Note_Setter set_status_note, QObject* parent)
    : QObject(parent), board(board), set_status_note(std::move(set_status_note)) {
    queue_timer = new QTimer(this);
    queue_timer->setObjectName(QStringLiteral("can_send_timer"));
    queue_timer->setSingleShot(true);
    queue_timer->setInterval(0); // the next slice once the event loop has run
    connect(queue_timer, &QTimer::timeout, this, &Can_Bus::queue_step);
    receive_clock_us = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
    can_bridge.send_frame = [this](const CanFrame& frame, Can_Bridge::Client_Id from) {
        return bridge_send(frame, from);
    };
}

void Can_Bus::add_listener(Listener listener) {
    listeners.push_back(std::move(listener));
}

// Receiving.

void Can_Bus::set_aside_waiting(int count) {
    set_aside_left = count;
    set_aside_count = 0;
    show_set_aside();
}

void Can_Bus::show_set_aside() {
    set_status_note(Status_Note::frames_set_aside,
                    set_aside_count > 0 && set_aside_left == 0
                        ? tr("Кадры, ждавшие в плате до подключения, не запускают действий: %1")
                              .arg(set_aside_count)
                        : QString());
}

void Can_Bus::receive(const CanFrame& frame) {
    dispatching_waited = set_aside_left > 0;
    if (dispatching_waited) {
        --set_aside_left;
        ++set_aside_count;
    }
    const auto ticked = qScopeGuard([this] {
        tick();
        if (dispatching_waited && set_aside_left == 0) {
            show_set_aside();
        }
        dispatching_waited = false;
    });
    const std::optional<std::uint32_t> id = can_frame_id(frame);
    if (!id) {
        return;
    }
    // The triggers' replies and the vehicle's answers go out once the listeners are walked.
    walking = true;
    const auto walked = qScopeGuard([this] { walking = false; });
    const QString text = can_frame_to_text(frame);
    if (can_frame_is_logged_on_receive(*id)) {
        log_write(text, Log_Direction::received);
    }
    tell_listeners<&Listener::received>(frame, *id, text);
    if (udp_on) {
        fill_udp_datagram(*id, frame, udp_datagram);
        udp_forwarder.queue(udp_datagram);
    }
    if (can_bridge.has_raw_clients()) {
        can_bridge.frame_received(frame, receive_clock_us());
    }
}

void Can_Bus::tick() {
    tell_listeners<&Listener::tick>();
}

void Can_Bus::set_active(bool active) {
    bus_active = active;
    tell_listeners<&Listener::state>(active);
}

Task<bool> Can_Bus::send_answers() {
    bool went_on = true;
    std::vector<Walked_Text> texts;
    texts.swap(walked_texts);
    for (const Walked_Text& t : texts) {
        Frame_Text_Reader reader(t.text);
        while (!reader.at_end() && went_on && !board.quit_pending()) {
            const Frame_Text_Reader::Line line = reader.next();
            if (line.frame &&
                !co_await send_logged(*line.frame, line.text, Can_Bridge::no_client)) {
                reader.not_taken();
                went_on = false; // the cycle's board work ends with it
            }
        }
        while (!reader.at_end()) {
            if (reader.next().frame) {
                reader.not_taken();
            }
        }
        send_report(t.origin, reader.skipped());
    }
    texts.clear();
    if (walked_texts.empty()) {
        walked_texts.swap(texts); // keeps its room for the next walk
    }
    co_return went_on;
}

Task<void> Can_Bus::flush(std::int64_t now_ms, bool whole) {
    udp_forwarder.flush();
    if (udp_forwarder.take_failure_report()) {
        // Said once each time forwarding starts to fail; the monitor keeps the count.
        qDebug().noquote() << "UDP forwarding: datagrams not sent:"
                           << QString::fromLocal8Bit(std::strerror(udp_forwarder.last_error()));
    }
    can_bridge.step(now_ms);
    std::vector<std::pair<CanFrame, Can_Bridge::Client_Id>> frames;
    frames.swap(bridge_frames);
    bool went_on = whole;
    for (const auto& [frame, from] : frames) {
        // A frame not sent is said to its client, never passed off as sent.
        const QString line = can_frame_to_text(frame);
        if (!went_on || board.quit_pending() || !co_await send_logged(frame, line, from)) {
            went_on = false;
            can_bridge.frame_not_taken(from);
        }
    }
    frames.clear();
    if (bridge_frames.empty()) {
        bridge_frames.swap(frames); // keeps its room for the next cycle
    }
}

// Sending.

Task<bool> Can_Bus::send_frame(CanFrame frame, Can_Bridge::Client_Id from) {
    if (!board.connected() || !can_frame_fits(frame)) {
        co_return false;
    }
    const bool sent = co_await board.tell(CMD_CAN_SEND, [frame](std::span<std::uint8_t> request) {
        encode_can_wire_frame(frame, request.data());
    });
    if (sent) {
        tell_listeners<&Listener::sent>(frame);
    }
    // What went onto the bus is what a socket on the bus would see.
    if (sent && can_bridge.has_raw_clients()) {
        can_bridge.frame_sent(frame, receive_clock_us(), from);
    }
    co_return sent;
}

void Can_Bus::post_frame(const CanFrame& frame) {
    board.post([this, frame]() -> Task<void> { static_cast<void>(co_await send_frame(frame)); });
}

// `line` must outlive the exchange: the callers' texts stay in their frames.
Task<bool> Can_Bus::send_logged(CanFrame frame, QStringView line, Can_Bridge::Client_Id from) {
    const bool sent = co_await send_frame(frame, from);
    if (!can_frame_is_quiet_on_send(frame)) {
        log_write(line, Log_Direction::sent);
    }
    co_return sent;
}

// A text waits behind the texts before it and goes out in slices, each a job of the board's
// queue; a text a listener sends during a walk goes out with the cycle's answers.
void Can_Bus::send_text(QStringView text, Send_Origin origin) {
    if (walking) {
        walked_texts.push_back({text.toString(), origin});
        return;
    }
    queue_add({text.toString(), 0, {}, origin});
}

void Can_Bus::stop_sending() {
    queue_timer->stop();
    while (!queue.empty()) {
        queue.pop_front();
    }
    show_mass_send_waiting();
}

void Can_Bus::queue_add(Can_Send_Queue::Text text) {
    // A Mass Send behind another: the status line counts down the lines that wait.
    mass_send_counted = mass_send_counted || (text.origin == Send_Origin::mass_send &&
                                              queue.holds(Send_Origin::mass_send));
    if (!queue.add(std::move(text))) {
        ++dropped;
        set_status_note(Status_Note::queue_full,
                        tr("Очередь отправки полна: не отправлено текстов: %1").arg(dropped));
    }
    show_mass_send_waiting();
    if (!slice_asked && !queue_timer->isActive()) {
        queue_step();
    }
}

void Can_Bus::show_mass_send_waiting() {
    if (!mass_send_counted) {
        return;
    }
    const qsizetype lines = queue.lines_waiting(Send_Origin::mass_send);
    mass_send_counted = lines > 0;
    set_status_note(Status_Note::mass_send_waiting,
                    lines > 0 ? tr("Mass Send: строк в очереди: %1").arg(lines) : QString());
}

// Sends the reader's lines until its text ends, the slice is used up or a quit is pending; one
// line at least.
Task<void> Can_Bus::send_lines(Frame_Text_Reader& reader, std::int64_t slice_started) {
    bool first = true;
    while (!reader.at_end() && !board.quit_pending() &&
           (first || board.now_ms() - slice_started < send_slice_ms)) {
        first = false;
        const Frame_Text_Reader::Line line = reader.next();
        if (line.frame && !co_await send_logged(*line.frame, line.text, Can_Bridge::no_client)) {
            reader.not_taken();
        }
    }
}

// One slice of the queued texts, behind the board work asked before it.
void Can_Bus::queue_step() {
    slice_asked = true;
    board.post([this] { return queue_slice(); });
}

Task<void> Can_Bus::queue_slice() {
    const std::int64_t started = board.now_ms();
    while (!queue.empty() && !board.quit_pending() && board.now_ms() - started < send_slice_ms) {
        // Texts added meanwhile go behind it; its text is its own copy while lines go out.
        const Can_Send_Queue::Text next = queue.front();
        Frame_Text_Reader reader(next.text, next.position, next.skipped);
        co_await send_lines(reader, started);
        if (queue.empty()) {
            break; // dropped meanwhile: the sending stopped
        }
        if (!reader.at_end()) {
            queue.front().position = reader.position();
            queue.front().skipped = reader.skipped();
            break;
        }
        const Send_Origin origin = next.origin;
        queue.pop_front();
        send_report(origin, reader.skipped());
    }
    slice_asked = false;
    show_mass_send_waiting();
    if (!queue.empty() && !board.quit_pending()) {
        queue_timer->start(); // the next slice once the event loop has run
    }
}

// Said once: a timer's every tick with the same fault changes nothing. The triggers share one
// note, which a clean reply of another trigger leaves standing; an edit of the triggers clears it.
void Can_Bus::send_report(Send_Origin origin, const Skipped_Lines& skipped) {
    Skipped_Lines& said = skipped_said[static_cast<std::size_t>(origin)];
    const bool clean = skipped.total() == 0 && skipped.not_taken == 0;
    // A trigger's unreadable lines stay said until the triggers are edited: the other triggers'
    // clean replies do not mend them. Frames the board did not take go once a reply is taken.
    if (said == skipped || (origin == Send_Origin::trigger && clean && said.total() > 0)) {
        return;
    }
    said = skipped;
    const auto note = send_note(origin);
    if (clean) {
        set_status_note(note, QString());
        return;
    }
    const QString not_taken = skipped.not_taken == 0
                                  ? QString()
                                  : tr("плата не приняла кадров: %1").arg(skipped.not_taken);
    if (skipped.total() == 0) {
        set_status_note(note, QStringLiteral("%1: %2").arg(send_origin_name(origin), not_taken));
        return;
    }
    QStringList reasons;
    if (skipped.dlc_out_of_range > 0) {
        reasons << tr("DLC не от 0 до 8: %1").arg(skipped.dlc_out_of_range);
    }
    if (skipped.dlc_not_a_number > 0) {
        reasons << tr("DLC не число: %1").arg(skipped.dlc_not_a_number);
    }
    if (skipped.standard_id_too_wide > 0) {
        reasons
            << tr("стандартный идентификатор шире 11 бит: %1").arg(skipped.standard_id_too_wide);
    }
    if (skipped.extended_id_too_wide > 0) {
        reasons
            << tr("расширенный идентификатор шире 29 бит: %1").arg(skipped.extended_id_too_wide);
    }
    if (skipped.id_unreadable > 0) {
        reasons << tr("идентификатор не читается: %1").arg(skipped.id_unreadable);
    }
    const QString said_skipped = tr("%1: пропущено строк: %2 (%3)")
                                     .arg(send_origin_name(origin))
                                     .arg(skipped.total())
                                     .arg(reasons.join(QStringLiteral(", ")));
    set_status_note(note, not_taken.isEmpty() ? said_skipped
                                              : said_skipped + QStringLiteral("; ") + not_taken);
}

QString Can_Bus::send_origin_name(Send_Origin origin) const {
    switch (origin) {
    case Send_Origin::mass_send:
        return tr("Mass Send");
    case Send_Origin::timer_1:
    case Send_Origin::timer_2:
    case Send_Origin::timer_3:
        return tr("Таймер %1")
            .arg(static_cast<int>(origin) - static_cast<int>(Send_Origin::timer_1) + 1);
    case Send_Origin::trigger:
        return tr("Триггеры");
    case Send_Origin::display_text:
    case Send_Origin::count:
        break;
    }
    return tr("Текст дисплея");
}

// An edit of the triggers: their note goes, and the next fault is said again.
void Can_Bus::trigger_note_clear() {
    skipped_said[static_cast<std::size_t>(Send_Origin::trigger)] = {};
    set_status_note(send_note(Send_Origin::trigger), QString());
}

void Can_Bus::log_open(const QString& directory) {
    // A log that cannot be opened stays closed: nothing is written, the monitor goes on, and
    // the first line meant for it says why.
    log_failure_said = false;
    set_status_note(Status_Note::can_log_failed, {});
    static_cast<void>(log.open(directory));
}

void Can_Bus::log_write(QStringView text, Log_Direction direction) {
    if (!log_writes) {
        return;
    }
    if (log.is_open()) {
        log.write(direction == Log_Direction::sent ? log_prefix_sent : log_prefix_received, text);
    }
    if (!log.is_open() && !log_failure_said) {
        log_failure_said = true;
        set_status_note(Status_Note::can_log_failed,
                        tr("Журнал CAN не пишется: %1").arg(log.failure()));
    }
}

// A client's frame takes the window's path, log included, while the board has the bus active.
bool Can_Bus::bridge_send(const CanFrame& frame, Can_Bridge::Client_Id from) {
    if (!board.connected() || !bus_active) {
        return false;
    }
    bridge_frames.emplace_back(frame, from); // sent once the clients are walked
    return true;
}
