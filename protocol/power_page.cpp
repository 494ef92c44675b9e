// The power sequencing tab and the live status: the configuration read at each connection,
// edited by the user and applied, and the voltages, state and temperature on every cycle.
#include "protocol/power_page.h"

#include "ui_power_page.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "protocol/status_text.h"

#include "protocol/commands.h"
#include "protocol/power_history_plot.h"
#include "protocol/text_fields.h"

Power_Page::Power_Page(Board_Commands& board, Status_Note_Setter set_status_note, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Power_Page>()), board(board),
      config_written(set_status_note, Status_Note::power_config_write),
      service_written(set_status_note, Status_Note::service_write),
      reset_written(set_status_note, Status_Note::eeprom_reset_write) {
    ui->setupUi(this);
    reference_volts_set = ui->adc_voltage_reference_doubleSpinBox->value();
    shown_state = ui->state_lineEdit->text();
    ui->temperature_label->hide();
    ui->temperature_lineEdit->hide();
    create_power_plot();
}

Power_Page::~Power_Page() = default;

void Power_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        status_shown.reset();
    }
}

QWidget* Power_Page::service_group() const {
    return ui->groupBox_28;
}

QWidget* Power_Page::temperature_box() const {
    return ui->temperature_layoutWidget;
}

// The first cycle of a connection: the configuration and the present status.
void Power_Page::power_read(Reply_Bytes reply, const Board_Identity& identity) {
    std::copy_n(reply.begin(), power_config.size(), power_config.begin());
    power_status = decode_power_status(reply);
    fill_power_controls();
    show_monitor_controls(identity.hardware_version == monitor_hardware_version);
    status_display();
    ui->apply_pushButton->setEnabled(false);
}

void Power_Page::power_status_read(Reply_Bytes reply) {
    power_status = decode_power_status(reply);
}

// Only the variant with monitor control measures its temperature.
void Power_Page::show_temperature(bool shown) {
    ui->temperature_label->setVisible(shown);
    ui->temperature_lineEdit->setVisible(shown);
}

void Power_Page::service_read(Reply_Bytes reply) {
    adc_reference_code = reply[0];
    ui->adc_voltage_reference_doubleSpinBox->setValue(reference_volts(adc_reference_code));
}

void Power_Page::present_connection(bool connected) {
    ui->configuration_frame->setEnabled(connected);
    ui->service_frame->setEnabled(connected);
    if (connected) {
        return;
    }
    const QString not_available = QStringLiteral("N/A");
    for (QLineEdit* field : {ui->temperature_lineEdit, ui->state_lineEdit}) {
        set_text_if_changed(field, not_available);
    }
    status_shown.reset();
    shown_state = not_available;
}

void Power_Page::fill_power_controls() {
    const Power_Settings s = decode_power_config(power_config);
    ui->acc_on_delay_spinBox->setValue(s.acc_on_delay);
    ui->vkl_pc_delay_spinBox->setValue(s.vkl_pc_delay);
    ui->os_load_time_spinBox->setValue(s.r_out_delay);
    ui->akb_off_delay_spinBox->setValue(s.akb_off_delay);
    ui->acc_off_delay_spinBox->setValue(s.acc_off_delay);
    ui->os_shutdown_time_delay_spinBox->setValue(s.os_shutdown_delay);
    ui->akb_min_doubleSpinBox->setValue(s.akb_min_volts);
    ui->vkl_akb_min_doubleSpinBox->setValue(s.vkl_akb_min_volts);
    ui->check_PC_ON_checkBox->setChecked(s.check_pc_on);
    ui->sleep_mode_checkBox->setChecked(s.sleep_mode);
    ui->monitor_on_delay_spinBox->setValue(s.monitor_on_delay);
    ui->monitor_off_delay_spinBox->setValue(s.monitor_off_delay);
}

Power_Settings Power_Page::power_settings_from_controls() const {
    Power_Settings s;
    s.acc_on_delay = ui->acc_on_delay_spinBox->value();
    s.vkl_pc_delay = ui->vkl_pc_delay_spinBox->value();
    s.r_out_delay = ui->os_load_time_spinBox->value();
    s.akb_off_delay = ui->akb_off_delay_spinBox->value();
    s.acc_off_delay = ui->acc_off_delay_spinBox->value();
    s.os_shutdown_delay = ui->os_shutdown_time_delay_spinBox->value();
    s.akb_min_volts = ui->akb_min_doubleSpinBox->value();
    s.vkl_akb_min_volts = ui->vkl_akb_min_doubleSpinBox->value();
    s.check_pc_on = ui->check_PC_ON_checkBox->isChecked();
    s.sleep_mode = ui->sleep_mode_checkBox->isChecked();
    s.monitor_on_delay = ui->monitor_on_delay_spinBox->value();
    s.monitor_off_delay = ui->monitor_off_delay_spinBox->value();
    return s;
}

// Only the variant with monitor control has the monitor delays; the group goes with them,
// so no empty frame is left on the other variants.
void Power_Page::show_monitor_controls(bool shown) {
    for (QWidget* w :
         {static_cast<QWidget*>(ui->label_59), static_cast<QWidget*>(ui->monitor_on_delay_spinBox),
          static_cast<QWidget*>(ui->label_60), static_cast<QWidget*>(ui->monitor_off_delay_spinBox),
          static_cast<QWidget*>(ui->power_monitor_groupBox)}) {
        w->setVisible(shown);
    }
}

void Power_Page::mark_power_changed() {
    if (!board.updating_controls()) {
        ui->apply_pushButton->setEnabled(true);
    }
}

void Power_Page::on_acc_on_delay_spinBox_valueChanged(int) {
    mark_power_changed();
}
void Power_Page::on_vkl_pc_delay_spinBox_valueChanged(int) {
    mark_power_changed();
}
void Power_Page::on_os_load_time_spinBox_valueChanged(int) {
    mark_power_changed();
}
void Power_Page::on_akb_off_delay_spinBox_valueChanged(int) {
    mark_power_changed();
}
void Power_Page::on_acc_off_delay_spinBox_valueChanged(int) {
    mark_power_changed();
}
void Power_Page::on_os_shutdown_time_delay_spinBox_valueChanged(int) {
    mark_power_changed();
}
void Power_Page::on_akb_min_doubleSpinBox_valueChanged(double) {
    mark_power_changed();
}
void Power_Page::on_vkl_akb_min_doubleSpinBox_valueChanged(double) {
    mark_power_changed();
}
void Power_Page::on_check_PC_ON_checkBox_toggled(bool) {
    mark_power_changed();
}
void Power_Page::on_sleep_mode_checkBox_toggled(bool) {
    mark_power_changed();
}
void Power_Page::on_monitor_on_delay_spinBox_valueChanged(int) {
    mark_power_changed();
}
void Power_Page::on_monitor_off_delay_spinBox_valueChanged(int) {
    mark_power_changed();
}

void Power_Page::on_apply_pushButton_clicked() {
    apply_power_config();
}

// Bytes the host does not edit go back as the board reported them. The controls at the click
// are what goes out; Apply waits until it has. A write the board does not take leaves Apply
// enabled, and the status line says so.
void Power_Page::apply_power_config() {
    ui->apply_pushButton->setEnabled(false);
    encode_power_config(power_settings_from_controls(), power_config);
    board.post([this, config = power_config]() -> Task<void> {
        const bool connected = board.connected();
        const bool written =
            connected &&
            co_await board.tell(CMD_WRITE_POWER_CONFIG, [&config](std::span<std::uint8_t> request) {
                std::copy(config.begin(), config.end(), request.begin());
            });
        if (!config_written(tr("настройки питания"), board.connected(), written)) {
            ui->apply_pushButton->setEnabled(true);
        }
    });
}

// Each run adds the latest readings to the averages; the voltages are shown with the
// reference in the service spin box at this moment.
void Power_Page::status_display() {
    power_status.akb_raw = akb_average.add(power_status.akb_raw);
    power_status.uout_raw = uout_average.add(power_status.uout_raw);
    // The poll shows the status twice a pass for hours, and it seldom changes: the texts are
    // made again only when what they show did.
    const Status_Shown now{reference_volts_set, power_status.akb_raw, power_status.uout_raw,
                           power_status.temperature_raw, power_status.power_state};
    if (status_shown == now) {
        return;
    }
    status_shown = now;
    const float scale = adc_scale(now.reference_volts);
    set_text_if_changed(ui->vAKB_lineEdit, voltage_text(scale, power_status.akb_raw));
    set_text_if_changed(ui->uout_volt_lineEdit, voltage_text(scale, power_status.uout_raw));
    set_text_if_changed(ui->temperature_lineEdit, temperature_text(power_status.temperature_raw));
    shown_state = power_state_name(power_status.power_state);
    set_text_if_changed(ui->state_lineEdit, shown_state);
    shown_volts = {ui->vAKB_lineEdit->text().toDouble(), ui->uout_volt_lineEdit->text().toDouble()};
}

Power_Page::Shown Power_Page::shown() const {
    return {shown_volts[0], shown_volts[1], temperature_degrees(power_status.temperature_raw),
            shown_state};
}

// Below the configuration and status, across the page: the frame above is disabled while
// the board is away, the history stays readable then.
void Power_Page::create_power_plot() {
    power_plot = new Power_History_Plot(power_history, this);
    power_plot->setObjectName(QStringLiteral("power_history_plot"));
    ui->power_page_verticalLayout->addWidget(power_plot, 1); // the room the controls leave
}

// After each poll cycle: a point a second from the averaged values the page shows, none
// while the board is away.
void Power_Page::power_history_step(bool pass_done) {
    const std::int64_t now = board.now_ms();
    if (!board.connected()) {
        power_history.break_line();
    } else if (pass_done && power_history.due(now)) {
        const float scale = adc_scale(reference_volts_set);
        // Taken: it is due.
        static_cast<void>(power_history.add(now, scale * static_cast<float>(power_status.akb_raw),
                                            scale * static_cast<float>(power_status.uout_raw),
                                            power_status.power_state));
    }
    power_plot->refresh(now);
}

// Service and device information: the ADC reference and the EEPROM reset.

void Power_Page::on_adc_voltage_reference_doubleSpinBox_valueChanged(double volts) {
    reference_volts_set = volts;
    if (!board.updating_controls()) {
        ui->service_apply_pushButton->setEnabled(true);
    }
}

void Power_Page::on_service_apply_pushButton_clicked() {
    ui->service_apply_pushButton->setEnabled(false);
    adc_reference_code = reference_code(ui->adc_voltage_reference_doubleSpinBox->value());
    board.post([this, code = adc_reference_code]() -> Task<void> {
        const bool connected = board.connected();
        const bool written =
            connected &&
            co_await board.tell(CMD_WRITE_SERVICE,
                                [code](std::span<std::uint8_t> request) { request[0] = code; });
        if (!service_written(tr("опорное напряжение АЦП"), board.connected(), written)) {
            ui->service_apply_pushButton->setEnabled(true);
        }
    });
}

// The board answers the reset with its echo alone: no echo, no reset.
void Power_Page::on_reset_eeprom_pushButton_clicked() {
    ui->reset_eeprom_pushButton->setEnabled(false);
    board.post([this]() -> Task<void> {
        const bool connected = board.connected();
        const bool written = connected && co_await board.tell(CMD_RESET_EEPROM);
        static_cast<void>(reset_written(tr("сброс EEPROM"), board.connected(), written));
        ui->reset_eeprom_pushButton->setEnabled(true);
    });
}
