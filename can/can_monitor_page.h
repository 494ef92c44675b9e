#pragma once

// The "CAN 2.0" page: activation and the bit-rate scan, the status handler with the receive
// loop, the dispatch of every received frame (lists, log, the listeners, view, UDP, the
// bridge), the view, the identifier lists, the log file, UDP forwarding, the bridge, and
// sending: one frame, frame texts from every sender in order, the "Send Message" group and
// "Mass Send".

#include <QObject>
#include <QSet>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

#include "can/can_bridge.h"
#include "can/can_frame.h"
#include "can/can_log.h"
#include "can/can_monitor.h"
#include "can/can_send_queue.h"
#include "can/can_text.h"
#include "can/udp_forwarder.h"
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

    // Who else hears of the bus, wired by the shell: the software triggers, the vehicle profile
    // and the buttons' press timing, the head unit that starts when the bus does, and the
    // analysis of every frame on the bus.
    struct Listeners {
        std::function<void(QStringView text, const CanFrame& frame)> can_triggers_check;
        std::function<void(const CanFrame& frame, std::uint32_t id, QStringView text)>
            vehicle_frame_reaction;
        std::function<void()> button_press_step;    // after every frame and once per receive step
        std::function<void(bool active)> bus_state; // every cycle, from the board's status
        // Every received frame with a standard or extended identifier, blocked or not, and
        // every frame the board took to send.
        std::function<void(const CanFrame& frame, bool sent)> frame_seen;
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

    Can_Monitor_Page(const Form& form, Board_Commands& board, Listeners listeners,
                     Status_Note_Setter set_status_note, QObject* parent);

    void load_settings(const Settings& s);
    Settings settings() const;

    // Poll steps.
    void can_setup_read(const Can_Status& status);
    [[nodiscard]] Cycle_Step can_status_handler(const Can_Status& status);

    // The bus is active on the board.
    bool bus_active() const { return can_active; }

    // Receives every frame the board fetched: lists, log, listeners, view, UDP, bridge.
    void can_receive_frame(const CanFrame& frame);
    // Hands the frames dispatched since the last call to the view, in one append (when the
    // view can be seen), to the UDP port and to the bridge's clients, whose commands it takes.
    void can_dispatch_flush();
    // Sends one frame (command 0x40) while the board is connected; once the board took it, the
    // analysis and the bridge's clients see it, all but the client it came from. False when the
    // board did not take it.
    bool can_send_frame(const CanFrame& frame, Can_Bridge::Client_Id from = Can_Bridge::no_client);
    // Sends every frame line of `text` in order, each logged unless it is a quiet one: at once
    // as far as one slice goes, the rest from the event loop behind the texts that wait. The
    // frame lines that name no frame are passed over and reported as `origin`'s.
    void can_send_text(QStringView text, Send_Origin origin);
    // A text of `origin` still waits to go out.
    bool can_send_holds(Send_Origin origin) const { return can_send_queue.holds(origin); }
    // Drops the queued texts and sends nothing more of them.
    void stop_sending();
    // The triggers were edited: their note goes.
    void can_trigger_note_clear();
    // Opens can_log.txt in `directory` and writes its header; the previous run's log is kept as
    // can_log.txt.1.
    void can_log_open(const QString& directory);

    // The monitor's clock in milliseconds (the scan, the view's refresh); tests put their own in.
    std::function<std::int64_t()> monitor_clock;
    // The receive time the bridge gives frames, in microseconds since the epoch; tests put
    // their own in.
    std::function<std::int64_t()> receive_clock_us;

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
    enum class Log_Direction { sent, received };
    void can_log_write(QStringView text, Log_Direction direction);
    [[nodiscard]] Cycle_Step can_fetch_frames(int waiting);
    void can_scan_step();
    void can_send_activation(bool on, int prescaler, int mode);
    void can_view_append(const QString& text);
    void can_udp_send(std::uint32_t id, const CanFrame& frame);
    void can_id_lists_rebuild();
    void can_id_move_all(QListWidget* from, QListWidget* to);
    void can_id_move_selected(QListWidget* from, QListWidget* to);
    void can_show_monitor_notes();
    bool can_send_logged(const CanFrame& frame, QStringView line, Can_Bridge::Client_Id from);
    void can_send_lines(Frame_Text_Reader& reader, std::int64_t slice_started);
    void can_send_queue_add(Can_Send_Queue::Text text);
    void can_send_queue_step();
    void can_send_queue_slice();
    void can_send_walked();
    void can_send_report(Send_Origin origin, const Skipped_Lines& skipped);
    QString send_origin_name(Send_Origin origin) const;
    void can_bridge_apply();
    [[nodiscard]] bool can_bridge_send(const CanFrame& frame, Can_Bridge::Client_Id from);
    void can_bridge_show_status();

    Form form;
    Board_Commands& board;
    Listeners listeners;
    Status_Note_Setter set_status_note;

    Can_Status can_status;
    bool can_active = false;
    bool can_log_view_active = true;
    bool can_one_line = false;
    bool can_log_write_enabled = false;
    Can_Log can_log;                   // can_log.txt, written while can_log_write_enabled
    bool can_log_failure_said = false; // the status line says why the log is not written
    bool udp_send_enabled = false;
    Udp_Forwarder udp_forwarder{udp_host, udp_port};
    Udp_Forwarder::Datagram udp_datagram{};
    Can_Bridge can_bridge; // the bus for Linux CAN tools; its address is kept in the settings
    int can_max_pending = 0;
    Bitrate_Scan can_scan;
    QSet<std::uint32_t> can_known_ids;
    QSet<std::uint32_t> can_blocked_ids;
    Monitor_Shortfalls can_shortfalls;
    Monitor_Shortfalls can_shortfalls_shown;
    Can_Send_Queue can_send_queue;    // frame texts waiting for their turn on the board
    QTimer* can_send_timer = nullptr; // the queue's next slice, from the event loop
    bool can_sending = false;         // a slice is under way
    // A received frame's lists (the triggers, the vehicle's reactions) and the bridge's
    // clients are walked before anything they send goes out: a window's turn during the sends
    // may change the lists, never under a walk.
    bool can_walking = false;
    struct Walked_Text {
        QString text;
        Send_Origin origin;
    };
    std::vector<Walked_Text> can_walked_texts;
    std::vector<std::pair<CanFrame, Can_Bridge::Client_Id>> can_bridge_frames;
    int can_send_dropped = 0; // texts the full queue could not take
    std::array<Skipped_Lines, static_cast<std::size_t>(Send_Origin::count)> can_send_skipped{};
    QStringList can_view_pending; // lines of this cycle, not yet in the view
    bool can_view_clear_first = false;
    std::int64_t can_view_shown_ms = 0;
};
