// The bus monitor: activation and the bit-rate scan, the status handler with the receive
// loop that hands every frame to the bus, the view and the identifier lists.
#include "can/can_monitor_page.h"

#include "ui_can_monitor_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <memory>

#include "can/can_text.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"
#include "protocol/text_fields.h"

namespace {

constexpr int frames_per_read_three = 3;
constexpr int read_one_at_most = 2; // with this many waiting or fewer, read them one by one
// Once a cycle has run this long, the frames still waiting are left to the next cycle: a slow
// board must not hold the window for a whole backlog. A healthy board fetches 255 frames in a
// few milliseconds and never reaches it.
constexpr std::int64_t receive_budget_ms = 500;
constexpr int view_max_lines = 500;
constexpr std::int64_t view_refresh_ms = 100;

constexpr int default_send_dlc = 8;

} // namespace

Can_Monitor_Page::Can_Monitor_Page(Board_Commands& board, Can_Bus& bus,
                                   Status_Note_Setter set_status_note, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Can_Monitor_Page>()), board(board), bus(bus),
      set_status_note(std::move(set_status_note)) {
    ui->setupUi(this);
    translate_captions();
    ui->can_recieved_plainTextEdit->clear();
    ui->can_send_dlc_spinBox->setValue(default_send_dlc);
    monitor_clock = [clock = std::make_shared<QElapsedTimer>()] {
        if (!clock->isValid()) {
            clock->start();
        }
        return static_cast<std::int64_t>(clock->elapsed());
    };
    bus.add_listener({.received = [this](const CanFrame&, std::uint32_t id, const QString& text) {
        frame_received(id, text);
    }});
}

Can_Monitor_Page::~Can_Monitor_Page() = default;

// The activation button's captions, looked up once per language rather than on every pass.
void Can_Monitor_Page::translate_captions() {
    activate_caption = tr("Activate");
    deactivate_caption = tr("Deactivate");
}

void Can_Monitor_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        translate_captions();
        activity_shown.forget(); // the form's own caption is back on the activation button
    }
}

QWidget* Can_Monitor_Page::send_group() const {
    return ui->can_send_groupBox;
}

void Can_Monitor_Page::on_usb_pollTime_spinBox_valueChanged(int value) {
    emit poll_interval_changed(value);
}

void Can_Monitor_Page::present_connection(bool connected) {
    ui->can_frame->setEnabled(connected);
}

// Settings: the view's and the log's switches, the mass send's text, UDP and the bridge.

void Can_Monitor_Page::load_settings(const Settings& s) {
    can_log_view_active = s.log_active;
    ui->can_log_groupBox->setChecked(s.log_active); // the view and its switch agree
    ui->can_mass_send_plainTextEdit->setPlainText(s.mass_send_text);
    bus.set_log_writes(s.write_to_log);
    ui->can_write_log_checkBox->setChecked(s.write_to_log);
    bus.set_udp(s.udp_send);
    ui->udpObdSend_checkBox->setChecked(s.udp_send);
    // The port first: checking the box starts the bridge on it.
    bus.bridge().set_address(s.bridge_address);
    ui->can_bridge_port_spinBox->setValue(s.bridge_port);
    ui->can_bridge_checkBox->setChecked(s.bridge_enabled);
}

Can_Monitor_Page::Settings Can_Monitor_Page::settings() const {
    Settings s;
    s.log_active = can_log_view_active;
    s.mass_send_text = ui->can_mass_send_plainTextEdit->toPlainText();
    s.write_to_log = bus.log_writes_on();
    s.udp_send = bus.udp();
    s.bridge_enabled = ui->can_bridge_checkBox->isChecked();
    s.bridge_port = ui->can_bridge_port_spinBox->value();
    s.bridge_address = bus.bridge().address();
    return s;
}

// Activation and scan.

// The next cycle's status shows whether the board took it.
Task<void> Can_Monitor_Page::can_send_activation(bool on, int prescaler, int mode) {
    static_cast<void>(co_await board.tell(CMD_CAN_ACTIVATE, [=](std::span<std::uint8_t> request) {
        request[activate_byte::on] = on ? 1 : 0;
        put_u16(request, activate_byte::prescaler, static_cast<std::uint16_t>(prescaler));
        request[activate_byte::mode] = static_cast<std::uint8_t>(mode);
    }));
}

// The switch as the page shows it at the click; enabled again by the next poll cycle, and only
// the board's report changes the state shown.
void Can_Monitor_Page::on_can_activate_pushButton_clicked() {
    if (!board.connected()) {
        return;
    }
    ui->can_activate_pushButton->setEnabled(false);
    activity_shown.forget();
    board.post([this, on = !can_active, prescaler = ui->can_prescaler_spinBox->value(),
                mode = ui->can_mode_comboBox->currentIndex()] {
        return can_send_activation(on, prescaler, mode);
    });
}

void Can_Monitor_Page::on_canScan_pushButton_clicked() {
    can_scan.request();
    ui->canScan_pushButton->setEnabled(false);
    scan_button_shown.forget();
}

Task<void> Can_Monitor_Page::can_scan_step() {
    if (can_scan.idle()) {
        if (scan_button_shown.changed(true)) {
            ui->canScan_pushButton->setEnabled(true);
        }
        co_return;
    }
    const Bitrate_Scan::Step step =
        can_scan.step(monitor_clock(), ui->canScanTime_spinBox->value());
    constexpr int normal_mode = 0;
    if (step.deactivate) {
        ui->can_activate_pushButton->setEnabled(false);
        activity_shown.forget();
        co_await can_send_activation(false, step.deactivate_prescaler, normal_mode);
    }
    if (step.activate) {
        ui->can_activate_pushButton->setEnabled(false);
        activity_shown.forget();
        co_await can_send_activation(true, step.activate_prescaler, normal_mode);
    }
}

void Can_Monitor_Page::on_can_prescaler_spinBox_valueChanged(int value) {
    ui->can_speed_lineEdit->setText(can_speed_text(value));
}

// The first cycle of a connection: the board's bus settings.
void Can_Monitor_Page::can_setup_read(const Can_Status& status) {
    can_status = status;
    ui->can_prescaler_spinBox->setValue(can_status.prescaler);
    ui->can_mode_comboBox->setCurrentIndex(can_status.mode);
    activity_shown.forget();
    connection_fresh = true;
}

// Status handler and receive loop.

Task<Cycle_Step> Can_Monitor_Page::can_status_handler(Can_Status status) {
    can_status = status;
    if (connection_fresh) {
        // What waits now came before the connection: the presses in it are past.
        connection_fresh = false;
        bus.set_aside_waiting(status.waiting);
    }
    can_active = can_status.active;
    co_await can_scan_step();
    if (!can_active) {
        if (activity_shown.changed({false, 0, 0})) {
            set_text_if_changed(ui->can_status_lineEdit, QStringLiteral("NON ACTIVE"));
            ui->can_activate_pushButton->setText(activate_caption);
            ui->can_activate_pushButton->setEnabled(true);
            ui->can_setup_groupBox->setEnabled(true);
            ui->can_send_groupBox->setEnabled(false);
            ui->can_mass_send_pushButton->setEnabled(false);
            can_max_pending = 0;
            set_text_if_changed(ui->can_max_messages_lineEdit, QStringLiteral("0"));
        }
        bus.set_active(false);
        co_return Cycle_Step::go_on;
    }
    if (activity_shown.changed({true, can_status.prescaler, can_status.mode})) {
        set_text_if_changed(ui->can_status_lineEdit, QStringLiteral("ACTIVE"));
        ui->can_activate_pushButton->setText(deactivate_caption);
        ui->can_activate_pushButton->setEnabled(true);
        ui->can_setup_groupBox->setEnabled(false);
        ui->can_prescaler_spinBox->setValue(can_status.prescaler);
        ui->can_send_groupBox->setEnabled(true);
        ui->can_mass_send_pushButton->setEnabled(true);
        ui->can_mode_comboBox->setCurrentIndex(can_status.mode);
    }
    bus.set_active(true);

    const int waiting = can_status.waiting;
    if (waiting == 0) {
        bus.tick();
        co_return Cycle_Step::go_on;
    }
    can_scan.count_received(waiting);
    if (waiting > can_max_pending) {
        can_max_pending = waiting;
        ui->can_max_messages_lineEdit->setText(QString::number(waiting));
    }
    co_return co_await can_fetch_frames(waiting);
}

// Each fetch's frames are dispatched, and what the listeners answered (trigger replies, the
// vehicle's reactions, display texts) goes out before the next fetch.
Task<Cycle_Step> Can_Monitor_Page::can_fetch_frames(int waiting) {
    bool fetched = false;
    while (waiting > 0 &&
           !(fetched && board.now_ms() - board.cycle_started_ms() >= receive_budget_ms)) {
        fetched = true;
        const int batch = waiting <= read_one_at_most ? 1 : frames_per_read_three;
        const std::optional<Reply_Payload> reply =
            co_await board.ask(batch == 1 ? CMD_CAN_READ_ONE : CMD_CAN_READ_THREE);
        if (!reply) {
            co_return Cycle_Step::cut_short;
        }
        for (int i = 0; i < batch; ++i) {
            bus.receive(decode_can_wire_frame(reply->data() +
                                              static_cast<std::size_t>(i) * can_wire::frame_size));
            if (!co_await bus.send_answers()) {
                co_return Cycle_Step::cut_short;
            }
        }
        waiting -= batch;
    }
    bus.tick();
    co_return Cycle_Step::go_on;
}

// Dispatch.

// The page's part of every received frame: the identifier lists and the view.
void Can_Monitor_Page::frame_received(std::uint32_t id, const QString& text) {
    const bool blocked = can_blocked_ids.contains(id);
    if (!blocked && !can_known_ids.contains(id)) {
        if (can_known_ids.size() < can_id_list_capacity) {
            can_known_ids.insert(id);
            ui->can_id_known_listWidget->addItem(can_id_text(id)); // the list keeps itself sorted
        } else {
            ++can_shortfalls.unlisted_frames;
        }
    }
    if (!blocked) {
        can_view_append(text);
    }
}

// View: lines are gathered during a cycle and go into the view in one append, so a full
// view costs no more per frame than an empty one.

void Can_Monitor_Page::can_view_append(const QString& text) {
    if (!can_log_view_active) {
        return;
    }
    if (can_one_line) {
        can_view_pending.clear();
        can_view_clear_first = true;
    } else if (can_view_pending.size() >= view_max_lines) {
        can_view_pending.removeFirst(); // the view would drop it anyway
    }
    can_view_pending.append(text);
}

Task<void> Can_Monitor_Page::can_dispatch_flush(bool whole) {
    co_await bus.flush(monitor_clock(), whole);
    can_bridge_show_status();
    can_show_monitor_notes();
    QPlainTextEdit* view = ui->can_recieved_plainTextEdit;
    // Lines wait while nobody can see the view (the window in the tray, another tab), and
    // the view is refreshed at a pace a reader can follow; the newest 500 are kept meanwhile.
    if (can_view_pending.isEmpty() || !view->isVisible()) {
        co_return;
    }
    const std::int64_t now = monitor_clock();
    if (now - can_view_shown_ms < view_refresh_ms) {
        co_return;
    }
    can_view_shown_ms = now;
    if (can_view_clear_first) {
        view->clear();
        can_view_clear_first = false;
    }
    view->appendPlainText(can_view_pending.join(QLatin1Char('\n')));
    can_view_pending.clear();
}

// What the monitor could not do, shown only once it happened.
void Can_Monitor_Page::can_show_monitor_notes() {
    can_shortfalls.udp_failed = bus.udp_failed();
    if (can_shortfalls == can_shortfalls_shown) {
        return;
    }
    can_shortfalls_shown = can_shortfalls;
    QStringList notes;
    QStringList explained;
    if (can_shortfalls.unlisted_frames > 0) {
        notes << tr("Кадров вне списков: %1").arg(can_shortfalls.unlisted_frames);
        explained << tr("Списки Known и Blocked вмещают до %1 идентификаторов каждый; кадры "
                        "остальных показываются, пишутся в журнал и пересылаются, но в списки "
                        "не попадают.")
                         .arg(can_id_list_capacity);
    }
    if (can_shortfalls.udp_failed > 0) {
        notes << tr("Не отправлено по UDP: %1").arg(can_shortfalls.udp_failed);
        explained
            << tr("Датаграммы, которые система не приняла к отправке на порт %1.").arg(udp_port);
    }
    ui->can_monitor_notes_label->setText(notes.join(QStringLiteral("   ")));
    ui->can_monitor_notes_label->setToolTip(explained.join(QLatin1Char('\n')));
    ui->can_monitor_notes_label->setVisible(!notes.isEmpty());
}

void Can_Monitor_Page::on_can_clear_pushButton_clicked() {
    ui->can_recieved_plainTextEdit->clear();
    can_view_pending.clear();
}

void Can_Monitor_Page::on_can_one_line_checkBox_toggled(bool checked) {
    can_one_line = checked;
}

void Can_Monitor_Page::on_can_log_groupBox_toggled(bool checked) {
    can_log_view_active = checked;
}

void Can_Monitor_Page::on_can_write_log_checkBox_toggled(bool checked) {
    bus.set_log_writes(checked);
}

void Can_Monitor_Page::on_udpObdSend_checkBox_toggled(bool checked) {
    bus.set_udp(checked);
}

// Identifier lists: the list widgets are the master copy; the sets follow them.

void Can_Monitor_Page::can_id_lists_rebuild() {
    can_known_ids.clear();
    can_blocked_ids.clear();
    for (int row = 0; row < ui->can_id_known_listWidget->count(); ++row) {
        can_known_ids.insert(parse_hex(ui->can_id_known_listWidget->item(row)->text()).value);
    }
    for (int row = 0; row < ui->can_id_blocked_listWidget->count(); ++row) {
        can_blocked_ids.insert(parse_hex(ui->can_id_blocked_listWidget->item(row)->text()).value);
    }
}

// A move stops where the receiving list is full; the rest stays where it was.
void Can_Monitor_Page::can_id_move_all(QListWidget* from, QListWidget* to) {
    while (from->count() > 0 && to->count() < can_id_list_capacity) {
        std::unique_ptr<QListWidgetItem> item(from->takeItem(0));
        to->addItem(item->text());
    }
    can_id_lists_rebuild();
}

void Can_Monitor_Page::can_id_move_selected(QListWidget* from, QListWidget* to) {
    for (QListWidgetItem* selected : from->selectedItems()) {
        if (to->count() >= can_id_list_capacity) {
            break;
        }
        to->addItem(selected->text());
        delete from->takeItem(from->row(selected));
    }
    can_id_lists_rebuild();
}

void Can_Monitor_Page::on_can_id_add_all_to_blocked_pushButton_clicked() {
    can_id_move_all(ui->can_id_known_listWidget, ui->can_id_blocked_listWidget);
}

void Can_Monitor_Page::on_can_id_add_all_to_known_pushButton_clicked() {
    can_id_move_all(ui->can_id_blocked_listWidget, ui->can_id_known_listWidget);
}

void Can_Monitor_Page::on_can_id_add_to_blocked_pushButton_clicked() {
    can_id_move_selected(ui->can_id_known_listWidget, ui->can_id_blocked_listWidget);
}

void Can_Monitor_Page::on_can_id_add_to_known_pushButton_clicked() {
    can_id_move_selected(ui->can_id_blocked_listWidget, ui->can_id_known_listWidget);
}

void Can_Monitor_Page::on_can_id_known_listWidget_doubleClicked(const QModelIndex&) {
    on_can_id_add_to_blocked_pushButton_clicked();
}

void Can_Monitor_Page::on_can_id_blocked_listWidget_doubleClicked(const QModelIndex&) {
    on_can_id_add_to_known_pushButton_clicked();
}

// Log file and UDP.
