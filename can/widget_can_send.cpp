// Sending: one frame through the board, frame texts line by line, the "Send Message" group
// and "Mass Send".
#include "app/widget.h"

#include "ui_widget.h"

#include "can/can_text.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"

namespace {
// Written back into any data or identifier field whose text does not parse; read_hex_field then
// returns 0 for that field.
const QString corrected_number = QStringLiteral("0x0");
// Keeps only the low byte of a data field, so a field holding 0x1FF sends 0xFF.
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

// Nothing goes out without a connection. The bridge is told of the frame only when the exchange
// succeeded and a raw client is listening, and it is stamped with the same receive clock that
// received frames use.
void Widget::can_send_frame(const CanFrame& frame, Can_Bridge::Client_Id from) {
    if (!hid.connected) {
        return;
    }
    encode_can_wire_frame(frame, request_buffer.data());
    // What went onto the bus is what a socket on the bus would see.
    if (hid.exchange(CMD_CAN_SEND, nullptr, &request_buffer) && can_bridge.has_raw_clients()) {
        can_bridge.frame_sent(frame, receive_clock_us(), from);
    }
}

// The line is logged after the send is attempted, whatever its outcome, unless the frame counts as
// quiet on send.
void Widget::can_send_logged(const CanFrame& frame, QStringView line, Can_Bridge::Client_Id from) {
    can_send_frame(frame, from);
    if (!can_frame_is_quiet_on_send(frame)) {
        can_log_write(line, Log_Direction::sent);
    }
}

void Widget::can_send_text(QStringView text) {
    // Each frame the text yields is sent and logged with its own source line, attributed to no
    // bridge client.
    can_text_frames(text, [this](const CanFrame& frame, QStringView line) {
        can_send_logged(frame, line, Can_Bridge::no_client);
    });
}

void Widget::on_can_mass_send_pushButton_clicked() {
    can_send_text(ui->can_mass_send_plainTextEdit->toPlainText());
}

void Widget::on_can_send_pushButton_clicked() {
    CanFrame frame;
    // The identifier is read, and corrected if unreadable, before the radio buttons are checked,
    // so a bad field is reset even when no button is checked and nothing is sent.
    const std::uint32_t id = read_hex_field(ui->can_send_id_lineEdit);
    if (ui->can_send_StdID_radioButton->isChecked()) {
        frame.ide = CanFrame::ide_standard;
        frame.std_id = id;
    } else if (ui->can_send_ExtID_radioButton->isChecked()) {
        frame.ide = CanFrame::ide_extended;
        frame.ext_id = id;
    } else {
        return;
    }
    if (ui->can_send_DataRTR_radioButton->isChecked()) {
        frame.rtr = CanFrame::rtr_data;
    } else if (ui->can_send_RemoteRTR_radioButton->isChecked()) {
        frame.rtr = CanFrame::rtr_remote;
    } else {
        return;
    }
    // All eight data fields are read and corrected whatever the length, so bytes past the length
    // still go into the frame.
    frame.dlc = static_cast<std::uint8_t>(ui->can_send_dlc_spinBox->value());
    const std::array<QLineEdit*, 8> data_fields{
        ui->can_send_data0_lineEdit, ui->can_send_data1_lineEdit, ui->can_send_data2_lineEdit,
        ui->can_send_data3_lineEdit, ui->can_send_data4_lineEdit, ui->can_send_data5_lineEdit,
        ui->can_send_data6_lineEdit, ui->can_send_data7_lineEdit};
    for (std::size_t i = 0; i < data_fields.size(); ++i) {
        frame.data[i] = static_cast<std::uint8_t>(read_hex_field(data_fields[i]) & byte_mask);
    }
    can_send_frame(frame);
}
