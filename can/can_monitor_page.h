#pragma once

// The "CAN 2.0" page: activation and the bit-rate scan, the status handler with the receive
// loop that hands every fetched frame to the bus, the view, the identifier lists, the switches
// of the log, UDP forwarding and the bridge, the "Send Message" group and "Mass Send". The bus
// itself, with what it sends and dispatches, is Can_Bus.

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "can/can_bus.h"
#include "can/can_frame.h"
#include "can/can_monitor.h"
#include "can/can_text.h"
#include "protocol/board_commands.h"
#include "protocol/presented.h"
#include "protocol/status_notes.h"

class QModelIndex;
class QListWidget;

class QEvent;

namespace Ui {
class Can_Monitor_Page;
}

class Can_Monitor_Page : public QWidget {
    Q_OBJECT

public:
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

    Can_Monitor_Page(Board_Commands& board, Can_Bus& bus, Status_Note_Setter set_status_note,
                     QWidget* parent);
    // The send group, which the window shows in its own frame.
    QWidget* send_group() const;
    // The board's settings on the page take edits only while it is connected.
    void present_connection(bool connected);

    ~Can_Monitor_Page() override;

    void load_settings(const Settings& s);
    Settings settings() const;

    // Poll steps.
    void can_setup_read(const Can_Status& status);
    [[nodiscard]] Task<Cycle_Step> can_status_handler(Can_Status status);

    // Hands the frames dispatched since the last call to the view, in one append (when the
    // view can be seen); the bus's datagrams and the bridge's clients take their turn.
    [[nodiscard]] Task<void> can_dispatch_flush(bool whole);

    // The monitor's clock in milliseconds (the scan, the view's refresh); tests put their own in.
    std::function<std::int64_t()> monitor_clock;

signals:
    // The user set the poll's interval.
    void poll_interval_changed(int ms);

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_usb_pollTime_spinBox_valueChanged(int value);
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
    void translate_captions();
    [[nodiscard]] Task<Cycle_Step> can_fetch_frames(int waiting);
    void frame_received(std::uint32_t id, const QString& text);
    Task<void> can_scan_step();
    Task<void> can_send_activation(bool on, int prescaler, int mode);
    void can_view_append(const QString& text);
    void can_id_lists_rebuild();
    void can_id_move_all(QListWidget* from, QListWidget* to);
    void can_id_move_selected(QListWidget* from, QListWidget* to);
    void can_show_monitor_notes();
    void can_bridge_apply();
    void can_bridge_show_status();

    std::unique_ptr<Ui::Can_Monitor_Page> ui;
    QString activate_caption;
    QString deactivate_caption;
    Board_Commands& board;
    Can_Bus& bus;
    Status_Note_Setter set_status_note;

    Can_Status can_status;
    bool can_active = false;
    bool can_log_view_active = true;
    bool can_one_line = false;
    int can_max_pending = 0;
    bool connection_fresh = false; // the connection's first status is still to come
    // The bus's state the controls show: active, and the board's prescaler and mode while it is.
    Presented<std::array<int, 3>> activity_shown;
    Presented<bool> scan_button_shown;
    Bitrate_Scan can_scan;
    QSet<std::uint32_t> can_known_ids;
    QSet<std::uint32_t> can_blocked_ids;
    Monitor_Shortfalls can_shortfalls;
    Monitor_Shortfalls can_shortfalls_shown;
    QStringList can_view_pending; // lines of this cycle, not yet in the view
    bool can_view_clear_first = false;
    std::int64_t can_view_shown_ms = 0;
};
