#pragma once

// The power sequencing page and the live status: the configuration read at each connection,
// edited by the user and applied; the voltages, state and temperature on every cycle with the
// last hour's plot; the service group's ADC reference and EEPROM reset. The service group and
// the temperature beside the indicator are the page's too; the window shows them in its frame.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "protocol/board_commands.h"
#include "protocol/power_history.h"
#include "protocol/status_text.h"
#include "protocol/write_report.h"

class Power_History_Plot;
class QWidget;

class QEvent;

namespace Ui {
class Power_Page;
}

class Power_Page : public QWidget {
    Q_OBJECT

public:
    Power_Page(Board_Commands& board, Status_Note_Setter set_status_note, QWidget* parent);
    ~Power_Page() override;

    // Poll steps.
    void connection_began() { power_history.break_line(); } // the board may have been away
    void power_read(Reply_Bytes reply, const Board_Identity& identity);
    void power_status_read(Reply_Bytes reply);
    void status_display();
    void show_temperature(bool shown);
    // The parts of the page the window shows in its own frame, outside the tab.
    QWidget* service_group() const;
    QWidget* temperature_box() const;
    void service_read(Reply_Bytes reply);
    void present_connection(bool connected);
    void power_history_step(bool pass_done);

    // The status as the page shows it: volts with the shown decimals, degrees.
    struct Shown {
        double battery_volts = 0;
        double output_volts = 0;
        double temperature = 0;
        QString state; // the power state's name
    };
    Shown shown() const;

    // Writes the configuration the controls show (the sniffer keeps it only when the settings
    // are saved).
    void apply_power_config();

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_acc_on_delay_spinBox_valueChanged(int);
    void on_vkl_pc_delay_spinBox_valueChanged(int);
    void on_os_load_time_spinBox_valueChanged(int);
    void on_akb_off_delay_spinBox_valueChanged(int);
    void on_acc_off_delay_spinBox_valueChanged(int);
    void on_os_shutdown_time_delay_spinBox_valueChanged(int);
    void on_akb_min_doubleSpinBox_valueChanged(double);
    void on_vkl_akb_min_doubleSpinBox_valueChanged(double);
    void on_check_PC_ON_checkBox_toggled(bool);
    void on_sleep_mode_checkBox_toggled(bool);
    void on_monitor_on_delay_spinBox_valueChanged(int);
    void on_monitor_off_delay_spinBox_valueChanged(int);
    void on_apply_pushButton_clicked();
    void on_adc_voltage_reference_doubleSpinBox_valueChanged(double);
    void on_service_apply_pushButton_clicked();
    void on_reset_eeprom_pushButton_clicked();

private:
    void fill_power_controls();
    void show_monitor_controls(bool shown);
    void mark_power_changed();
    Power_Settings power_settings_from_controls() const;
    void create_power_plot();

    std::unique_ptr<Ui::Power_Page> ui;
    Board_Commands& board;
    Power_Config power_config{};
    Power_Status power_status;
    // What the status fields show, to make their texts only when it changes.
    struct Status_Shown {
        double reference_volts = 0;
        std::uint16_t akb_raw = 0;
        std::uint16_t uout_raw = 0;
        std::array<std::uint8_t, 2> temperature_raw{};
        std::uint8_t power_state = 0;
        bool operator==(const Status_Shown&) const = default;
    };
    std::optional<Status_Shown> status_shown;
    std::array<double, 2> shown_volts{}; // the battery's and the output's, as the fields show them
    QString shown_state;                 // the power state's name the field shows
    double reference_volts_set = 0;      // the ADC reference the service group holds
    Voltage_Average akb_average;
    Voltage_Average uout_average;
    Power_History power_history; // the last hour, one point a second, for the plot
    Power_History_Plot* power_plot = nullptr;
    std::uint8_t adc_reference_code = 0;
    Write_Report config_written;
    Write_Report service_written;
    Write_Report reset_written;
};
