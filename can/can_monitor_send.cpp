// The page's senders: the "Send Message" group and "Mass Send", through the bus.
#include "can/can_monitor_page.h"

#include "ui_can_monitor_page.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "can/can_text.h"

namespace {
const QString corrected_number = QStringLiteral("0x0");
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

// A click while the last mass send still goes out is passed over, as a timer's tick is.
// A click while the lines of the one before still go out sends them again, behind those.
void Can_Monitor_Page::on_can_mass_send_pushButton_clicked() {
    bus.send_text(ui->can_mass_send_plainTextEdit->toPlainText(), Send_Origin::mass_send);
}

void Can_Monitor_Page::on_can_send_pushButton_clicked() {
    CanFrame frame;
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
    frame.dlc = static_cast<std::uint8_t>(ui->can_send_dlc_spinBox->value());
    const std::array<QLineEdit*, 8> data_fields{
        ui->can_send_data0_lineEdit, ui->can_send_data1_lineEdit, ui->can_send_data2_lineEdit,
        ui->can_send_data3_lineEdit, ui->can_send_data4_lineEdit, ui->can_send_data5_lineEdit,
        ui->can_send_data6_lineEdit, ui->can_send_data7_lineEdit};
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
        bus.post_frame(frame);
    }
}
