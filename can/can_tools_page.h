#pragma once

// The host's CAN tools: three software timers ("CAN Timers", "Программные"), the software
// triggers ("CAN Triggers", "Программные") and the display text ("CAN Text"). They send through
// the bus. The page is the "CAN Text" tab; its timers' and triggers' sheets sit on their tabs.

#include <QStringView>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <span>

#include "buttons/vehicle_profile.h"
#include "can/can_bus.h"
#include "can/can_send_queue.h"
#include "can/can_trigger.h"
#include "can/display_text.h"
#include "can/head_unit_tools.h"
#include "can/software_timer.h"
#include "protocol/board_commands.h"
#include "protocol/status_notes.h"

class QTimer;
class QCheckBox;
class QPlainTextEdit;
class QSpinBox;

class QEvent;

namespace Ui {
class Can_Tools_Page;
}

class Can_Tools_Page : public QWidget, public Head_Unit_Tools {
    Q_OBJECT

public:
    static constexpr std::size_t software_timers = 3;

    // The page's part of the settings file.
    struct Settings {
        int trigger_name_counter = 0;
        Trigger_Lists triggers;
        bool all_triggers_enabled = true;
        std::array<Software_Timer_Settings, software_timers> timers{};
    };

    Can_Tools_Page(Board_Commands& board, Can_Bus& bus, Status_Note_Setter set_status_note,
                   QWidget* parent);
    // The sheets of the page the window shows on the timers' and triggers' tabs.
    QWidget* timers_sheet() const;
    QWidget* triggers_sheet() const;
    ~Can_Tools_Page() override;

    void load_settings(const Settings& s);
    Settings settings() const;
    // Stops the CAN timers: nothing more goes to the board.
    void stop_sending();
    void load_preset(std::span<const CanTrigger> triggers, std::span<const Preset_Timer> timers);

    // Every received frame, blocked or not.
    void can_triggers_check(QStringView text, const CanFrame& frame);
    [[nodiscard]] bool can_text_queue_send() override;
    // The display text the head-unit emulation sends and counts.
    Display_Text& display_text() override { return can_text; }
    void load_head_unit_preset() override;
    // Switches every one-shot trigger on again, as its button does.
    void enable_all_one_shots() override;

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_can_trigger_enable_all_one_shots_pushButton_clicked();
    void can_timer_1_handler();
    void can_timer_2_handler();
    void can_timer_3_handler();
    void on_can_timer_1_enabled_checkBox_clicked(bool checked);
    void on_can_timer_2_enabled_checkBox_clicked(bool checked);
    void on_can_timer_3_enabled_checkBox_clicked(bool checked);
    void on_can_timer_1_interval_spinBox_valueChanged(int value);
    void on_can_timer_2_interval_spinBox_valueChanged(int value);
    void on_can_timer_3_interval_spinBox_valueChanged(int value);
    void on_can_trigger_add_pushButton_clicked();
    void on_can_trigger_del_pushButton_clicked();
    void on_can_trigger_listWidget_currentRowChanged(int row);
    void on_can_trigger_enabled_checkBox_clicked(bool checked);
    void on_can_trigger_one_shot_checkBox_toggled(bool checked);
    void on_can_trgger_recv_msg_lineEdit_textChanged(const QString& text);
    void on_can_trigger_send_msg_plainTextEdit_textChanged();
    void on_can_text_uni_send_pushButton_clicked();
    void on_can_text_1_send_pushButton_clicked();
    void on_can_text_2_send_pushButton_clicked();
    void on_can_text_double_send_pushButton_clicked();

private:
    void create_can_timers();
    void can_timer_tick(std::size_t timer);
    void can_timer_enable(std::size_t timer, bool on);
    void can_timer_interval(std::size_t timer, int ms);
    QPlainTextEdit* can_timer_text(std::size_t timer) const;
    std::array<QSpinBox*, software_timers> timer_intervals() const;
    std::array<QCheckBox*, software_timers> timer_switches() const;
    void show_trigger_controls();
    void edit_current_trigger(const std::function<void(CanTrigger&)>& change);
    [[nodiscard]] bool can_text_fits(const QString& box, QStringView text);
    void can_text_send_direct(const QString& box, QPlainTextEdit* edit);

    std::unique_ptr<Ui::Can_Tools_Page> ui;
    Board_Commands& board;
    Can_Bus& bus;
    Status_Note_Setter set_status_note;
    std::array<QTimer*, software_timers> can_timers{}; // children of the page
    Trigger_List can_triggers;
    Trigger_List::Reply_Sink can_trigger_sender; // built once: the receive path allocates nothing
    Display_Text can_text;
};
