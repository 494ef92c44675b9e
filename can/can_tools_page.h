#pragma once

// The host's CAN tools: three software timers ("CAN Timers", "Программные"), the software
// triggers ("CAN Triggers", "Программные") and the display text ("CAN Text"). They send through
// the monitor's sender, which the shell hands in.

#include <QObject>
#include <QStringView>
#include <array>
#include <functional>
#include <span>

#include "buttons/vehicle_profile.h"
#include "can/can_bus.h"
#include "can/can_send_queue.h"
#include "can/can_trigger.h"
#include "can/display_text.h"
#include "can/software_timer.h"
#include "protocol/board_commands.h"
#include "protocol/status_notes.h"

class QTimer;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

class QPushButton;

class Can_Tools_Page : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t software_timers = 3;

    struct Form {
        QCheckBox* can_all_triggers_enabled_checkBox;
        QPlainTextEdit* can_text_1_plainTextEdit;
        QPushButton* can_text_1_send_pushButton;
        QPlainTextEdit* can_text_2_plainTextEdit;
        QPushButton* can_text_2_send_pushButton;
        QPushButton* can_text_double_send_pushButton;
        QLabel* can_text_lay_text_1_label;
        QLabel* can_text_lay_text_2_label;
        QLabel* can_text_lay_uni_label;
        QPlainTextEdit* can_text_uni_plainTextEdit;
        QPushButton* can_text_uni_send_pushButton;
        QCheckBox* can_timer_1_enabled_checkBox;
        QSpinBox* can_timer_1_interval_spinBox;
        QPlainTextEdit* can_timer_1_send_msg_plainTextEdit;
        QCheckBox* can_timer_2_enabled_checkBox;
        QSpinBox* can_timer_2_interval_spinBox;
        QPlainTextEdit* can_timer_2_send_msg_plainTextEdit;
        QCheckBox* can_timer_3_enabled_checkBox;
        QSpinBox* can_timer_3_interval_spinBox;
        QPlainTextEdit* can_timer_3_send_msg_plainTextEdit;
        QLineEdit* can_trgger_recv_msg_lineEdit;
        QPushButton* can_trigger_add_pushButton;
        QPushButton* can_trigger_del_pushButton;
        QPushButton* can_trigger_enable_all_one_shots_pushButton;
        QCheckBox* can_trigger_enabled_checkBox;
        QListWidget* can_trigger_listWidget;
        QCheckBox* can_trigger_one_shot_checkBox;
        QPlainTextEdit* can_trigger_send_msg_plainTextEdit;
    };

    // What the tools send through, wired by the shell to the monitor page.
    // The page's part of the settings file.
    struct Settings {
        int trigger_name_counter = 0;
        Trigger_Lists triggers;
        bool all_triggers_enabled = true;
        std::array<Software_Timer_Settings, software_timers> timers{};
    };

    Can_Tools_Page(const Form& form, Board_Commands& board, Can_Bus& bus,
                   Status_Note_Setter set_status_note, QObject* parent);

    void load_settings(const Settings& s);
    Settings settings() const;
    // Stops the CAN timers: nothing more goes to the board.
    void stop_sending();
    void load_preset(std::span<const CanTrigger> triggers, std::span<const Preset_Timer> timers);

    // Every received frame, blocked or not.
    void can_triggers_check(QStringView text, const CanFrame& frame);
    // Sends the next block of the queued display text; true while lines remain after it.
    [[nodiscard]] bool can_text_queue_send();
    // The display text the head-unit emulation sends and counts.
    Display_Text& display_text() { return can_text; }
    // Switches every one-shot trigger on again, as its button does.
    void enable_all_one_shots();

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

    Form form;
    Board_Commands& board;
    Can_Bus& bus;
    Status_Note_Setter set_status_note;
    std::array<QTimer*, software_timers> can_timers{}; // children of the page
    Trigger_List can_triggers;
    Trigger_List::Reply_Sink can_trigger_sender; // built once: the receive path allocates nothing
    Display_Text can_text;
};
