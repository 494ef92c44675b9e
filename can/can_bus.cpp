#include "can/can_bus.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <cstring>

#include "protocol/can_wire.h"
#include "protocol/commands.h"

namespace {
// A long frame text goes out in slices of this length: the window gets its turn between them,
// and the poll keeps its 50 ms pace.
constexpr std::int64_t send_slice_ms = 20;

const QString log_prefix_sent = QStringLiteral("SEND    >>  ");
const QString log_prefix_received = QStringLiteral("RECV  <<    ");
} // namespace

Can_Bus::Can_Bus(Board_Commands& board, Status_Note_Setter set_status_note, QObject* parent)
    : QObject(parent), board(board), set_status_note(std::move(set_status_note)) {
    queue_timer = new QTimer(this);
    queue_timer->setObjectName(QStringLiteral("can_send_timer"));
    queue_timer->setSingleShot(true);
    queue_timer->setInterval(0); // the next slice as soon as the window has had its turn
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

void Can_Bus::receive(const CanFrame& frame) {
    const auto ticked = qScopeGuard([this] { tick(); });
    const std::optional<std::uint32_t> id = can_frame_id(frame);
    if (!id) {
        return;
    }
    // The triggers' replies and the vehicle's answers go out once the listeners are walked.
    walking = true;
    const auto send_after_walk = qScopeGuard([this] {
        walking = false;
        send_walked();
    });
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

void Can_Bus::flush(std::int64_t now_ms) {
    udp_forwarder.flush();
    if (udp_forwarder.take_failure_report()) {
        // Said once each time forwarding starts to fail; the monitor keeps the count.
        qDebug().noquote() << "UDP forwarding: datagrams not sent:"
                           << QString::fromLocal8Bit(std::strerror(udp_forwarder.last_error()));
    }
    can_bridge.step(now_ms);
    for (const auto& [frame, from] : bridge_frames) {
        static_cast<void>(send_logged(frame, can_frame_to_text(frame), from));
    }
    bridge_frames.clear();
}

// Sending.

bool Can_Bus::send_frame(const CanFrame& frame, Can_Bridge::Client_Id from) {
    if (!board.connected() || !can_frame_fits(frame)) {
        return false;
    }
    const bool sent = board.tell(CMD_CAN_SEND, [&frame](std::span<std::uint8_t> request) {
        encode_can_wire_frame(frame, request.data());
    });
    if (sent) {
        tell_listeners<&Listener::sent>(frame);
    }
    // What went onto the bus is what a socket on the bus would see.
    if (sent && can_bridge.has_raw_clients()) {
        can_bridge.frame_sent(frame, receive_clock_us(), from);
    }
    return sent;
}

bool Can_Bus::send_logged(const CanFrame& frame, QStringView line, Can_Bridge::Client_Id from) {
    const bool sent = send_frame(frame, from);
    if (!can_frame_is_quiet_on_send(frame)) {
        log_write(line, Log_Direction::sent);
    }
    return sent;
}

// A text goes out at once as far as one slice takes it; the rest, and every text that comes
// while others wait, is queued and sent from the event loop in order.
void Can_Bus::send_text(QStringView text, Send_Origin origin) {
    if (walking) {
        walked_texts.push_back({text.toString(), origin});
        return;
    }
    // In the window's turn nothing reaches the board: the text waits for the queue's slice.
    if (sending || !queue.empty() || board.link().in_turn()) {
        queue_add({text.toString(), 0, {}, origin});
        return;
    }
    Frame_Text_Reader reader(text);
    send_lines(reader, board.now_ms());
    if (reader.at_end()) {
        send_report(origin, reader.skipped());
        return;
    }
    queue_add({text.mid(reader.position()).toString(), 0, reader.skipped(), origin});
}

void Can_Bus::stop_sending() {
    queue_timer->stop();
    while (!queue.empty()) {
        queue.pop_front();
    }
}

// What a walk gathered, in its order, each as it would have gone during the walk.
void Can_Bus::send_walked() {
    std::vector<Walked_Text> texts;
    texts.swap(walked_texts);
    for (const Walked_Text& t : texts) {
        send_text(t.text, t.origin);
    }
    texts.clear();
    if (walked_texts.empty()) {
        walked_texts.swap(texts); // keeps its room for the next walk
    }
}

void Can_Bus::queue_add(Can_Send_Queue::Text text) {
    if (!queue.add(std::move(text))) {
        ++dropped;
        set_status_note(Status_Note::queue_full,
                        tr("Очередь отправки полна: не отправлено текстов: %1").arg(dropped));
    }
    queue_timer->start();
}

// Sends the reader's lines until its text ends, the slice is used up or a quit is pending; one
// line at least.
void Can_Bus::send_lines(Frame_Text_Reader& reader, std::int64_t slice_started) {
    const Board_Link::Work work(board.link());
    sending = true;
    bool first = true;
    while (!reader.at_end() && !board.quit_pending() &&
           (first || board.now_ms() - slice_started < send_slice_ms)) {
        first = false;
        const Frame_Text_Reader::Line line = reader.next();
        if (line.frame && !send_logged(*line.frame, line.text, Can_Bridge::no_client)) {
            reader.not_taken();
        }
    }
    sending = false;
}

// One slice of the queued texts, run from the event loop until the queue is empty.
void Can_Bus::queue_step() {
    board.when_free([this] { queue_slice(); });
}

void Can_Bus::queue_slice() {
    if (sending) {
        return; // the slice under way goes on, and arms the next one
    }
    const std::int64_t started = board.now_ms();
    while (!queue.empty() && !board.quit_pending() && board.now_ms() - started < send_slice_ms) {
        Can_Send_Queue::Text& next = queue.front(); // texts added meanwhile go behind it
        Frame_Text_Reader reader(next.text, next.position, next.skipped);
        send_lines(reader, started);
        if (!reader.at_end()) {
            next.position = reader.position();
            next.skipped = reader.skipped();
            break;
        }
        const Send_Origin origin = next.origin;
        queue.pop_front();
        send_report(origin, reader.skipped());
    }
    if (!queue.empty() && !board.quit_pending()) {
        queue_timer->start();
    }
}

// Said once: a timer's every tick with the same fault changes nothing. The triggers share one
// note, which a clean reply of another trigger leaves standing; an edit of the triggers clears it.
void Can_Bus::send_report(Send_Origin origin, const Skipped_Lines& skipped) {
    Skipped_Lines& said = skipped_said[static_cast<std::size_t>(origin)];
    const bool clean = skipped.total() == 0 && skipped.not_taken == 0;
    if (said == skipped || (origin == Send_Origin::trigger && clean)) {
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
