#pragma once

// The "CAN 2.0" page: activation and the bit-rate scan, the status handler with the receive
// loop that hands every fetched frame to the bus, the view, the identifier lists, the switches
// of the log, UDP forwarding and the bridge, the "Send Message" group and "Mass Send". The bus
// itself, with what it sends and dispatches, is Can_Bus.

#include <QObject>
#include <QSet>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

#include "can/can_bus.h"
#include "can/can_frame.h"
#include "can/can_monitor.h"
#include "can/can_text.h"
#include "protocol/board_commands.h"
#include "protocol/status_notes.h"

class QTimer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QModelIndex;
class QListWidget;

class Can_Monitor_Page : public QObject {
    Q_OBJECT

public:
    // The controls of the "CAN 2.0" tab.
    struct Form {
        QSpinBox* canScanTime_spinBox;
        QPushButton* canScan_pushButton;
        QPushButton* can_activate_pushButton;
        QCheckBox* can_bridge_checkBox;
        QSpinBox* can_bridge_port_spinBox;
        QLabel* can_bridge_status_label;
        QPushButton* can_clear_pushButton;
        QPushButton* can_id_add_all_to_blocked_pushButton;
        QPushButton* can_id_add_all_to_known_pushButton;
        QPushButton* can_id_add_to_blocked_pushButton;
        QPushButton* can_id_add_to_known_pushButton;
        QListWidget* can_id_blocked_listWidget;
        QListWidget* can_id_known_listWidget;
        QGroupBox* can_log_groupBox;
        QPlainTextEdit* can_mass_send_plainTextEdit;
        QPushButton* can_mass_send_pushButton;
        QLineEdit* can_max_messages_lineEdit;
        QComboBox* can_mode_comboBox;
        QLabel* can_monitor_notes_label;
        QCheckBox* can_one_line_checkBox;
        QSpinBox* can_prescaler_spinBox;
        QPlainTextEdit* can_recieved_plainTextEdit;
        QRadioButton* can_send_DataRTR_radioButton;
        QRadioButton* can_send_ExtID_radioButton;
        QRadioButton* can_send_RemoteRTR_radioButton;
        QRadioButton* can_send_StdID_radioButton;
        QLineEdit* can_send_data0_lineEdit;
        QLineEdit* can_send_data1_lineEdit;
        QLineEdit* can_send_data2_lineEdit;
        QLineEdit* can_send_data3_lineEdit;
        QLineEdit* can_send_data4_lineEdit;
        QLineEdit* can_send_data5_lineEdit;
        QLineEdit* can_send_data6_lineEdit;
        QLineEdit* can_send_data7_lineEdit;
        QSpinBox* can_send_dlc_spinBox;
        QGroupBox* can_send_groupBox;
        QLineEdit* can_send_id_lineEdit;
        QPushButton* can_send_pushButton;
        QGroupBox* can_setup_groupBox;
        QLineEdit* can_speed_lineEdit;
        QLineEdit* can_status_lineEdit;
        QCheckBox* can_write_log_checkBox;
        QCheckBox* udpObdSend_checkBox;
    };

    // The page's part of the settings file.
    struct Settings {
        bool log_active = true;
        QString mass_send_text;
        bool write_to_log = false;
        bool udp_send = false;
        bool bridge_enabled = false;
        int bridge_port = 0;
        QString bridge_address;
    };

    Can_Monitor_Page(const Form& form, Board_Commands& board, Can_Bus& bus,
                     Status_Note_Setter set_status_note, QObject* parent);

    void load_settings(const Settings& s);
    Settings settings() const;

    // Poll steps.
    void can_setup_read(const Can_Status& status);
    [[nodiscard]] Cycle_Step can_status_handler(const Can_Status& status);

    // Hands the frames dispatched since the last call to the view, in one append (when the
    // view can be seen); the bus's datagrams and the bridge's clients take their turn.
    void can_dispatch_flush();

    // The monitor's clock in milliseconds (the scan, the view's refresh); tests put their own in.
    std::function<std::int64_t()> monitor_clock;

private slots:
    void on_can_activate_pushButton_clicked();
    void on_canScan_pushButton_clicked();
    void on_can_prescaler_spinBox_valueChanged(int value);
    void on_can_clear_pushButton_clicked();
    void on_can_one_line_checkBox_toggled(bool checked);
    void on_can_log_groupBox_toggled(bool checked);
    void on_can_write_log_checkBox_toggled(bool checked);
    void on_udpObdSend_checkBox_toggled(bool checked);
    void on_can_id_add_all_to_blocked_pushButton_clicked();
    void on_can_id_add_all_to_known_pushButton_clicked();
    void on_can_id_add_to_blocked_pushButton_clicked();
    void on_can_id_add_to_known_pushButton_clicked();
    void on_can_id_known_listWidget_doubleClicked(const QModelIndex&);
    void on_can_id_blocked_listWidget_doubleClicked(const QModelIndex&);
    void on_can_send_pushButton_clicked();
    void on_can_mass_send_pushButton_clicked();
    void on_can_bridge_checkBox_toggled(bool checked);
    void on_can_bridge_port_spinBox_valueChanged(int value);

private:
    [[nodiscard]] Cycle_Step can_fetch_frames(int waiting);
    void frame_received(std::uint32_t id, const QString& text);
    void can_scan_step();
    void can_send_activation(bool on, int prescaler, int mode);
    void can_view_append(const QString& text);
    void can_id_lists_rebuild();
    void can_id_move_all(QListWidget* from, QListWidget* to);
    void can_id_move_selected(QListWidget* from, QListWidget* to);
    void can_show_monitor_notes();
    void can_bridge_apply();
    void can_bridge_show_status();

    Form form;
    Board_Commands& board;
    Can_Bus& bus;
    Status_Note_Setter set_status_note;

    Can_Status can_status;
    bool can_active = false;
    bool can_log_view_active = true;
    bool can_one_line = false;
    int can_max_pending = 0;
    Bitrate_Scan can_scan;
    QSet<std::uint32_t> can_known_ids;
    QSet<std::uint32_t> can_blocked_ids;
    Monitor_Shortfalls can_shortfalls;
    Monitor_Shortfalls can_shortfalls_shown;
    QStringList can_view_pending; // lines of this cycle, not yet in the view
    bool can_view_clear_first = false;
    std::int64_t can_view_shown_ms = 0;
};
