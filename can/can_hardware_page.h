#pragma once

// The board's own CAN tools: two hardware timers and two hardware triggers ("CAN Timers" and
// "CAN Triggers", their "Аппаратные" pages) and the 24 acceptance filters ("CAN Filters"). All
// are read at every connection and written on Apply. The page is the "CAN Filters" tab; its
// timers' and triggers' sheets sit on their tabs.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "can/can_filters.h"
#include "protocol/board_commands.h"
#include "protocol/write_report.h"

class QLabel;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

class QEvent;

namespace Ui {
class Can_Hardware_Page;
}

class Can_Hardware_Page : public QWidget {
    Q_OBJECT

public:
    Can_Hardware_Page(Board_Commands& board, Status_Note_Setter set_status_note, QWidget* parent);
    ~Can_Hardware_Page() override;

    // Poll steps.
    void connection_began() { filters_read = false; }
    [[nodiscard]] Task<Cycle_Step> read_filters_into_table();
    [[nodiscard]] Task<Cycle_Step> read_hw_timers_and_triggers();
    // The timers and triggers take edits only while connected; the filter page only while
    // connected with the whole table read, and connected without it, a note says why.
    void present_connection(bool connected);
    // The sheets of the page the window shows on the timers' and triggers' tabs.
    QWidget* timers_sheet() const;
    QWidget* triggers_sheet() const;

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_can_hw_timers_apply_pushButton_clicked();
    void on_can_hw_timer_1_enabled_checkBox_toggled(bool);
    void on_can_hw_timer_2_enabled_checkBox_toggled(bool);
    void on_can_hw_timer_1_interval_spinBox_valueChanged(int);
    void on_can_hw_timer_2_interval_spinBox_valueChanged(int);
    void on_can_hw_timer_1_send_msg_plainTextEdit_textChanged();
    void on_can_hw_timer_2_send_msg_plainTextEdit_textChanged();
    void on_can_hw_triggers_apply_pushButton_clicked();
    void on_can_hw_trigger_1_enabled_checkBox_clicked();
    void on_can_hw_trigger_2_enabled_checkBox_clicked();
    void on_can_hw_trigger_1_send_msg_lineEdit_textChanged(const QString&);
    void on_can_hw_trigger_2_send_msg_lineEdit_textChanged(const QString&);
    void on_can_hw_trgger_1_recv_msg_lineEdit_textChanged(const QString&);
    void on_can_hw_trgger_2_recv_msg_lineEdit_textChanged(const QString&);
    void on_can_filters_listWidget_currentRowChanged(int row);
    void on_can_filters_apply_pushButton_clicked();

private:
    // What a click asked, in the board's queue.
    Task<void> hw_timers_apply(std::array<std::optional<Hw_Timer_Record>, 2> records);
    Task<void> hw_triggers_apply(std::array<std::optional<Hw_Trigger_Record>, 2> records);
    Task<void> can_filters_send(Filter_Table table);
    template <typename Record>
    using Record_Encoder = void (*)(std::uint8_t index, const Record& record,
                                    std::span<std::uint8_t> request);
    template <typename Record>
    Task<QStringList> write_records(std::uint8_t code, std::array<std::optional<Record>, 2> records,
                                    Record_Encoder<Record> encode, QString all,
                                    std::function<QString(std::size_t)> name);
    struct Hw_Timer_Controls {
        QCheckBox* enabled;
        QSpinBox* interval;
        QPlainTextEdit* frame;
        QLabel* note;
    };
    struct Hw_Trigger_Controls {
        QCheckBox* enabled;
        QLineEdit* received;
        QLineEdit* sent;
        QLabel* note;
    };
    Hw_Timer_Controls hw_timer_controls(std::size_t timer) const;
    Hw_Trigger_Controls hw_trigger_controls(std::size_t trigger) const;
    void fill_hw_timer_controls(std::size_t timer);
    void fill_hw_trigger_controls(std::size_t trigger);
    void mark_hw_timers_changed();
    void mark_hw_triggers_changed();

    std::unique_ptr<Ui::Can_Hardware_Page> ui;
    Board_Commands& board;
    Write_Report triggers_written;
    Write_Report timers_written;
    Write_Report filters_written;
    std::array<Hw_Timer_Record, 2> hw_timers{};
    std::array<Hw_Trigger_Record, 2> hw_triggers{};
    Filter_Table filters{};
    bool filters_read = false; // all 24 read in this connection: only then may Apply write them
    QLabel* can_filters_note = nullptr; // why the filter page stays disabled while connected
};
