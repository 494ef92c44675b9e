/*
 * Runs the window's tray side and its outside entry points. The tray menu's show/hide action and
 * quit action come first, then the icon that carries them. Window showing keeps the menu text in
 * step with visibility. Messages, D-Bus actions and hot keys all end in show_window or
 * run_hot_key. The D-Bus face is sent a Face_State snapshot when it is attached, and then once per
 * poll cycle from present_connection.
 */
#include "app/widget.h"

#include "ui_widget.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "app/command_line.h"
#include "brightness/brightness_page.h"
#include "buttons/buttons_page.h"
#include "buttons/hot_key_table.h"
#include "protocol/board_session.h"
#include "protocol/power_page.h"
#include "sound/sound_page.h"

namespace {
// message_arrived ignores any message that matches neither of these two strings.
const QString rise_up_message = QStringLiteral("Rise up!");
const QString show_message = QStringLiteral("Show!"); // a start with --show
constexpr int balloon_ms = 2000;
} // namespace

void Widget::create_actions() {
    show_hide_action = new QAction(tr("Показать"), this);
    connect(show_hide_action, &QAction::triggered, this, &Widget::show_hide_slot);
    quit_action = new QAction(tr("Выход"), this);
    connect(quit_action, &QAction::triggered, this, &Widget::quit_slot);
}

void Widget::create_tray_icon() {
    tray_menu = new QMenu(this);
    tray_menu->addAction(show_hide_action);
    tray_menu->addSeparator();
    tray_menu->addAction(quit_action);

    tray_icon = new QSystemTrayIcon(this);
    tray_icon->setContextMenu(tray_menu);
    app_icon = QIcon(QStringLiteral(":/images/Tabrix.png"));
    tray_icon->setIcon(app_icon);
    tray_icon->setToolTip(tr("Korvantexa Tabrix"));

    // message_arrived checks this callable before use, so until the tray icon is made no balloon
    // is shown.
    show_balloon = [](QSystemTrayIcon& icon, const QString& title, const QString& text) {
        icon.showMessage(title, text, QSystemTrayIcon::Information, balloon_ms);
    };
}

void Widget::show_window() {
    showNormal();
    activateWindow();
    raise();
    // The menu offers the opposite of the window's state: shown, it says hide.
    show_hide_action->setText(tr("Спрятать"));
}

void Widget::hide_window() {
    setVisible(false);
    show_hide_action->setText(tr("Показать"));
}

void Widget::show_if_no_tray() {
    if (!tray_available()) {
        show_window();
    }
}

void Widget::show_hide_slot() {
    // A minimised window is still visible: hiding it is what the user asked for.
    if (isVisible()) {
        hide_window();
    } else {
        show_window();
    }
}

void Widget::tray_icon_Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        show_window();
    }
}

void Widget::quit_slot() {
    // The flag is set before close(), so it already holds when the close runs.
    quit_requested = true;
    close();
}

void Widget::request_quit() {
    quit_slot();
}

void Widget::message_arrived(const QString& message) {
    if (message == show_message) {
        show_window();
        return;
    }
    if (message != rise_up_message) {
        return;
    }
    if (show_balloon) {
        show_balloon(*tray_icon, tr("Korvantexa Tabrix"), tr("Программа уже запущена."));
    }
    // Without a tray the window is the only way in: bring it up.
    if (!tray_available()) {
        show_window();
    }
}

void Widget::run_action(const QString& name, Dbus_Face::Answer answer) {
    if (name == QLatin1String(action_show)) {
        show_window();
        answer(Dbus_Face::Outcome::done);
        return;
    }
    // Names are matched against each hot key's action name. A name matching none is answered
    // unknown.
    for (const Hot_Key& key : hot_key_table({})) {
        if (name == QLatin1String(hot_key_action_name(key.id))) {
            run_hot_key(key.id, std::move(answer));
            return;
        }
    }
    answer(Dbus_Face::Outcome::unknown);
}

// An action asked while the connection's settings are read waits for them: done before, the
// read would overwrite it unseen.
void Widget::run_hot_key(int id, Dbus_Face::Answer answer) {
    // While connected, the settings may not be known yet. Such an action is queued under a rising
    // number. settings_read answers the whole queue and empties it. A timer that fires after that
    // finds nothing. For example, two actions queued as numbers 1 and 2 are both answered by
    // settings_read, and their timers then do nothing.
    if (board_session->connected() && !board_session->settings_known()) {
        const std::uint64_t number = ++actions_asked;
        waiting_actions.push_back({number, id, std::move(answer)});
        QTimer::singleShot(action_wait_ms, this, [this, number] {
            const auto waiting =
                std::find_if(waiting_actions.begin(), waiting_actions.end(),
                             [number](const Waiting_Action& a) { return a.number == number; });
            if (waiting != waiting_actions.end()) {
                // The answer is moved out before erase, so it outlives its entry and is called
                // once the entry is gone.
                const Dbus_Face::Answer refuse = std::move(waiting->answer);
                waiting_actions.erase(waiting);
                refuse(Dbus_Face::Outcome::not_now); // never done later
            }
        });
        return;
    }
    // Without a wait, the action runs now. A false result from the page is answered not_now.
    answer(buttons_page->hot_key_action(id) ? Dbus_Face::Outcome::done
                                            : Dbus_Face::Outcome::not_now);
}

void Widget::show_dbus_face(bool up, const QString& why) {
    if (!dbus_face_label) {
        // The info line is made once and reused on later calls.
        dbus_face_label = add_info_line(QStringLiteral("dbus_face_label"));
    }
    dbus_face_label->setText(
        up ? tr("Сессионная шина D-Bus: %1").arg(QLatin1String(Dbus_Face::service))
           : tr("Сессионная шина D-Bus: нет (%1)").arg(why));
}

void Widget::attach_dbus_face(Dbus_Face* face) {
    // The old face's button connection is dropped first, so presses never reach a replaced face.
    // Passing null only detaches.
    disconnect(dbus_face_presses);
    dbus_face = face;
    if (face) {
        face->publish(face_state());
        dbus_face_presses =
            connect(buttons_page, &Buttons_Page::button_pressed, face, &Dbus_Face::ButtonPressed);
    }
}

Face_State Widget::face_state() const {
    const Power_Page::Shown shown = power_page->shown();
    // Voltages, state and temperature come as the power page shows them, not from a fresh read.
    return {board_session->connected(), shown.state,
            shown.battery_volts,        shown.output_volts,
            shown.temperature,          brightness_page->light_value(),
            sound_page->volume(),       sound_page->hard_mute()};
}
