// The pages' parts of the poll cycle: the session calls each step at its place, and each goes
// to the page that owns it. What the window shows of the board as a whole is here too.
#include "app/widget.h"

#include "ui_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <array>

#include "brightness/brightness_page.h"
#include "buttons/buttons_page.h"
#include "can/can_bus.h"
#include "can/can_hardware_page.h"
#include "can/can_monitor_page.h"
#include "can/can_tools_page.h"
#include "protocol/board_session.h"
#include "protocol/poll_steps.h"
#include "protocol/power_page.h"
#include "protocol/status_text.h"
#include "protocol/text_fields.h"
#include "sound/sound_page.h"

namespace {

// Main tab pages that need a board with the power, sound and brightness parts.
constexpr std::array<int, 3> board_function_tabs{1, 2, 3};

} // namespace

class Widget::Steps final : public Poll_Steps {
public:
    explicit Steps(Widget& window) : w(window) {}

    void register_hot_keys() override { w.buttons_page->register_hot_keys(); }
    void connection_began() override {
        w.connection_shown.forget(); // each connection shows its frames anew, the filters' as read
        w.sound_page->connection_began();
        w.can_hardware_page->connection_began();
        w.power_page->connection_began();
        w.buttons_page->connection_began();
    }
    void power_read(Reply_Bytes reply, const Board_Identity& identity) override {
        w.power_page->power_read(reply, identity);
        w.show_versions(identity);
        w.settings_page_read(w.power_page);
    }
    void pwm_read(Reply_Bytes reply) override { w.brightness_page->pwm_read(reply); }
    void fill_brightness_controls() override { w.brightness_page->fill_brightness_controls(); }
    Task<Cycle_Step> read_filters_into_table() override {
        return w.can_hardware_page->read_filters_into_table();
    }
    void show_brightness_mode() override {
        w.brightness_page->show_brightness_mode();
        w.settings_page_read(w.brightness_page);
    }
    void sound_read(Reply_Bytes reply) override { w.sound_page->sound_read(reply); }
    void fill_sound_controls() override {
        w.sound_page->fill_sound_controls();
        w.settings_page_read(w.sound_page);
    }
    void can_setup_read(const Can_Status& status) override {
        w.can_monitor_page->can_setup_read(status);
    }
    void show_temperature(bool shown) override { w.power_page->show_temperature(shown); }
    void service_read(Reply_Bytes reply) override { w.power_page->service_read(reply); }
    void show_board_functions(bool shown) override { w.show_board_functions(shown); }
    Task<Cycle_Step> read_hw_timers_and_triggers() override {
        return w.can_hardware_page->read_hw_timers_and_triggers();
    }

    void power_status_read(Reply_Bytes reply) override { w.power_page->power_status_read(reply); }
    void status_display() override { w.power_page->status_display(); }
    Task<Cycle_Step> write_sound() override { return w.sound_page->write_sound(); }
    void pwm_live_read(Reply_Bytes reply) override { w.brightness_page->pwm_live_read(reply); }
    void show_present_brightness() override { w.brightness_page->show_present_brightness(); }
    Task<Cycle_Step> steer_brightness() override { return w.brightness_page->steer_brightness(); }
    Task<Cycle_Step> can_status_handler(Can_Status status) override {
        return w.can_monitor_page->can_status_handler(status);
    }

    void settings_reading() override { w.settings_reading(); }
    void settings_read(bool read) override { w.settings_read(read); }
    Task<void> can_dispatch_flush(bool whole) override {
        return w.can_monitor_page->can_dispatch_flush(whole);
    }
    void show_vehicle_mode() override { w.buttons_page->show_vehicle_mode(); }
    void present_connection(bool connected) override {
        w.present_connection(connected);
        w.buttons_page->present_connection(connected);
    }
    void present_board_access() override { w.present_board_access(); }
    void stop_sending() override {
        w.can_bus->stop_sending();
        w.can_tools_page->stop_sending();
    }
    void power_history_step(bool pass_done) override {
        w.power_page->power_history_step(pass_done);
    }

private:
    Widget& w;
};

std::unique_ptr<Poll_Steps> Widget::make_steps(Widget& window) {
    return std::make_unique<Steps>(window);
}

// The controls the board's settings fill wait, greyed out, until their part is read; the rest
// of the window works on.
void Widget::settings_reading() {
    settings_unread = {power_page,
                       power_page->service_group(),
                       sound_page,
                       brightness_page,
                       can_hardware_page,
                       can_hardware_page->timers_sheet(),
                       can_hardware_page->triggers_sheet()};
    for (QWidget* page : settings_unread) {
        page->setEnabled(false);
    }
    set_status_note(Status_Note::reading_settings, tr("Чтение настроек платы…"));
}

void Widget::settings_page_read(QWidget* page) {
    if (const auto found = std::find(settings_unread.begin(), settings_unread.end(), page);
        found != settings_unread.end()) {
        page->setEnabled(true);
        settings_unread.erase(found);
    }
}

// The sequence is over, read whole or cut short: every control takes input again, and the
// actions that waited run, or are refused when the settings could not be read.
void Widget::settings_read(bool read) {
    for (QWidget* page : settings_unread) {
        page->setEnabled(true);
    }
    settings_unread.clear();
    set_status_note(Status_Note::reading_settings, QString());
    if (read) {
        // The controls now show what the board holds: a write of them that failed before is
        // no longer pending. A reset that failed still is.
        for (const Status_Note note :
             {Status_Note::power_config_write, Status_Note::service_write,
              Status_Note::brightness_write, Status_Note::hw_triggers_write,
              Status_Note::hw_timers_write, Status_Note::filters_write}) {
            set_status_note(note, QString());
        }
    }
    std::vector<Waiting_Action> actions;
    actions.swap(waiting_actions);
    for (Waiting_Action& action : actions) {
        const bool done = read && buttons_page->hot_key_action(action.id);
        action.answer(done ? Dbus_Face::Outcome::done : Dbus_Face::Outcome::not_now);
    }
}

void Widget::present_connection(bool connected) {
    if (connected != indicator_connected) {
        ui->status_label->setPixmap(connected ? green_pixmap : red_pixmap);
        indicator_connected = connected;
    }
    if (connection_shown.changed(connected)) {
        ui->info_frame->setEnabled(connected);
        if (!connected) {
            const QString not_available = QStringLiteral("N/A");
            for (QLineEdit* field :
                 {ui->tabrix_hardware_version_lineEdit, ui->firmware_version_lineEdit}) {
                set_text_if_changed(field, not_available);
            }
        }
        power_page->present_connection(connected);
        sound_page->present_connection(connected);
        brightness_page->present_connection(connected);
        can_monitor_page->present_connection(connected);
        can_hardware_page->present_connection(connected);
    }
    // Once a whole cycle: other programs hear of what changed in it.
    if (dbus_face) {
        dbus_face->publish(face_state());
    }
}

// The Info page's versions, read at each connection.
void Widget::show_versions(const Board_Identity& identity) {
    ui->tabrix_hardware_version_lineEdit->setText(hardware_version_text(identity.hardware_version));
    ui->firmware_version_lineEdit->setText(firmware_version_text(identity.firmware_version));
}

void Widget::show_board_functions(bool shown) {
    for (const int tab : board_function_tabs) {
        ui->tabWidget->setTabEnabled(tab, shown);
    }
}
