// Sending: one frame through the board, frame texts line by line, the "Send Message" group
// and "Mass Send".
#include "can/can_monitor_page.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <QDebug>
#include <QTimer>

#include "can/can_text.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"

namespace {
const QString corrected_number = QStringLiteral("0x0");
// A long frame text goes out in slices of this length: the window gets its turn between them,
// and the poll keeps its 50 ms pace.
constexpr std::int64_t send_slice_ms = 20;
constexpr int standard_id_bits = 11;
constexpr int extended_id_bits = 29;
constexpr std::uint32_t byte_mask = 0xFF;

// A hexadecimal field of the "Send Message" group; an unreadable one is corrected in place.
std::uint32_t read_hex_field(QLineEdit* field) {
    const Hex_Value v = parse_hex(field->text());
    if (!v.valid) {
        field->setText(corrected_number);
        return 0;
    }
    return v.value;
}
} // namespace

bool Can_Monitor_Page::can_send_frame(const CanFrame& frame, Can_Bridge::Client_Id from) {
    if (!board.connected() || !can_frame_fits(frame)) {
        return false;
    }
    const bool sent = board.tell(CMD_CAN_SEND, [&frame](std::span<std::uint8_t> request) {
        encode_can_wire_frame(frame, request.data());
    });
    if (sent) {
        listeners.frame_seen(frame, true);
    }
    // What went onto the bus is what a socket on the bus would see.
    if (sent && can_bridge.has_raw_clients()) {
        can_bridge.frame_sent(frame, receive_clock_us(), from);
    }
    return sent;
}

bool Can_Monitor_Page::can_send_logged(const CanFrame& frame, QStringView line,
                                       Can_Bridge::Client_Id from) {
    const bool sent = can_send_frame(frame, from);
    if (!can_frame_is_quiet_on_send(frame)) {
        can_log_write(line, Log_Direction::sent);
    }
    return sent;
}

// A text goes out at once as far as one slice takes it; the rest, and every text that comes
// while others wait, is queued and sent from the event loop in order.
void Can_Monitor_Page::can_send_text(QStringView text, Send_Origin origin) {
    if (can_walking) {
        can_walked_texts.push_back({text.toString(), origin});
        return;
    }
    // In the window's turn nothing reaches the board: the text waits for the queue's slice.
    if (can_sending || !can_send_queue.empty() || board.link().in_turn()) {
        can_send_queue_add({text.toString(), 0, {}, origin});
        return;
    }
    Frame_Text_Reader reader(text);
    can_send_lines(reader, board.now_ms());
    if (reader.at_end()) {
        can_send_report(origin, reader.skipped());
        return;
    }
    can_send_queue_add({text.mid(reader.position()).toString(), 0, reader.skipped(), origin});
}

void Can_Monitor_Page::stop_sending() {
    can_send_timer->stop();
    while (!can_send_queue.empty()) {
        can_send_queue.pop_front();
    }
}

// What a walk gathered, in its order, each as it would have gone during the walk.
void Can_Monitor_Page::can_send_walked() {
    std::vector<Walked_Text> texts;
    texts.swap(can_walked_texts);
    for (const Walked_Text& t : texts) {
        can_send_text(t.text, t.origin);
    }
    texts.clear();
    if (can_walked_texts.empty()) {
        can_walked_texts.swap(texts); // keeps its room for the next walk
    }
}

void Can_Monitor_Page::can_send_queue_add(Can_Send_Queue::Text text) {
    if (!can_send_queue.add(std::move(text))) {
        ++can_send_dropped;
        set_status_note(
            Status_Note::queue_full,
            tr("Очередь отправки полна: не отправлено текстов: %1").arg(can_send_dropped));
    }
    can_send_timer->start();
}

// Sends the reader's lines until its text ends, the slice is used up or a quit is pending; one
// line at least.
void Can_Monitor_Page::can_send_lines(Frame_Text_Reader& reader, std::int64_t slice_started) {
    const Board_Link::Work work(board.link());
    can_sending = true;
    bool first = true;
    while (!reader.at_end() && !board.quit_pending() &&
           (first || board.now_ms() - slice_started < send_slice_ms)) {
        first = false;
        const Frame_Text_Reader::Line line = reader.next();
        if (line.frame && !can_send_logged(*line.frame, line.text, Can_Bridge::no_client)) {
            reader.not_taken();
        }
    }
    can_sending = false;
}

// One slice of the queued texts, run from the event loop until the queue is empty.
void Can_Monitor_Page::can_send_queue_step() {
    board.when_free([this] { can_send_queue_slice(); });
}

void Can_Monitor_Page::can_send_queue_slice() {
    if (can_sending) {
        return; // the slice under way goes on, and arms the next one
    }
    const std::int64_t started = board.now_ms();
    while (!can_send_queue.empty() && !board.quit_pending() &&
           board.now_ms() - started < send_slice_ms) {
        Can_Send_Queue::Text& next = can_send_queue.front(); // texts added meanwhile go behind it
        Frame_Text_Reader reader(next.text, next.position, next.skipped);
        can_send_lines(reader, started);
        if (!reader.at_end()) {
            next.position = reader.position();
            next.skipped = reader.skipped();
            break;
        }
        const Send_Origin origin = next.origin;
        can_send_queue.pop_front();
        can_send_report(origin, reader.skipped());
    }
    if (!can_send_queue.empty() && !board.quit_pending()) {
        can_send_timer->start();
    }
}

// A click while the last mass send still goes out is passed over, as a timer's tick is.
void Can_Monitor_Page::on_can_mass_send_pushButton_clicked() {
    if (!can_send_queue.holds(Send_Origin::mass_send)) {
        can_send_text(form.can_mass_send_plainTextEdit->toPlainText(), Send_Origin::mass_send);
    }
}

void Can_Monitor_Page::on_can_send_pushButton_clicked() {
    CanFrame frame;
    const std::uint32_t id = read_hex_field(form.can_send_id_lineEdit);
    if (form.can_send_StdID_radioButton->isChecked()) {
        frame.ide = CanFrame::ide_standard;
        frame.std_id = id;
    } else if (form.can_send_ExtID_radioButton->isChecked()) {
        frame.ide = CanFrame::ide_extended;
        frame.ext_id = id;
    } else {
        return;
    }
    if (form.can_send_DataRTR_radioButton->isChecked()) {
        frame.rtr = CanFrame::rtr_data;
    } else if (form.can_send_RemoteRTR_radioButton->isChecked()) {
        frame.rtr = CanFrame::rtr_remote;
    } else {
        return;
    }
    frame.dlc = static_cast<std::uint8_t>(form.can_send_dlc_spinBox->value());
    const std::array<QLineEdit*, 8> data_fields{
        form.can_send_data0_lineEdit, form.can_send_data1_lineEdit, form.can_send_data2_lineEdit,
        form.can_send_data3_lineEdit, form.can_send_data4_lineEdit, form.can_send_data5_lineEdit,
        form.can_send_data6_lineEdit, form.can_send_data7_lineEdit};
    for (std::size_t i = 0; i < data_fields.size(); ++i) {
        frame.data[i] = static_cast<std::uint8_t>(read_hex_field(data_fields[i]) & byte_mask);
    }
    const bool fits = can_frame_fits(frame);
    set_status_note(
        Status_Note::send_group,
        fits ? QString()
             : tr("Send Message: идентификатор шире %1 бит, кадр не отправлен")
                   .arg(frame.ide == CanFrame::ide_standard ? standard_id_bits : extended_id_bits));
    if (fits) {
        board.when_free([this, frame] { static_cast<void>(can_send_frame(frame)); });
    }
}

// Said once: a timer's every tick with the same fault changes nothing. The triggers share one
// note, which a clean reply of another trigger leaves standing; an edit of the triggers clears it.
void Can_Monitor_Page::can_send_report(Send_Origin origin, const Skipped_Lines& skipped) {
    Skipped_Lines& said = can_send_skipped[static_cast<std::size_t>(origin)];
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

QString Can_Monitor_Page::send_origin_name(Send_Origin origin) const {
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
void Can_Monitor_Page::can_trigger_note_clear() {
    can_send_skipped[static_cast<std::size_t>(Send_Origin::trigger)] = {};
    set_status_note(send_note(Send_Origin::trigger), QString());
}
