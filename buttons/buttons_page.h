#pragma once

// The "CAN Buttons" page: the steering-wheel button combinations with their delays and the
// timing of presses, the learning of a new row from the bus ("Обучить"), the action texts
// they run (key strokes typed a slice at a time, volume steps), the global hot keys, and the
// vehicle profiles with the head-unit emulation.

#include <QStringList>
#include <QStringView>
#include <QWidget>
#include <functional>
#include <memory>

#include "buttons/button_learner.h"
#include "buttons/button_table.h"
#include "buttons/hot_key_table.h"
#include "buttons/key_route.h"
#include "buttons/key_typing.h"
#include "buttons/media_players.h"
#include "buttons/vehicle_profile.h"
#include "can/can_bus.h"
#include "can/can_send_queue.h"
#include "can/head_unit_tools.h"
#include "protocol/board_commands.h"
#include "protocol/presented.h"
#include "protocol/status_notes.h"

class Global_Hot_Keys;
class Media_Players;
class Portal_Hot_Keys;
class QTimer;
class QTreeWidgetItem;
class QPushButton;

class QEvent;

namespace Ui {
class Buttons_Page;
}

class Buttons_Page : public QWidget {
    Q_OBJECT

public:
    // What the buttons and hot keys step of the sound, handed in by the shell.
    struct Services {
        std::function<void(int step)> volume_step;
        std::function<void(int step)> subwoofer_step;
        std::function<void()> toggle_hard_mute;
        // A hot key pressed: the shell runs its action now, or once the board's settings
        // are read.
        std::function<void(int id)> hot_key;
    };

    // The page's part of the settings file.
    struct Settings {
        int vehicle_mode = 0;
        QStringList button_cells; // 8 per row, row by row
        int dbl_push_delay_ms = 500;
        int long_push_delay_ms = 500;
        Hot_Key_Settings hot_keys;
        int buttons_start_byte = 0;
        QString key_typing_way = QString::fromLatin1(key_route_auto); // kept as written
    };

    // `head_unit`: the CAN tools the head-unit emulation sends its display text with and
    // sets its triggers and timers in.
    Buttons_Page(Board_Commands& board, Can_Bus& bus, Head_Unit_Tools& head_unit, Services services,
                 Status_Note_Setter set_status_note, QWidget* parent);
    ~Buttons_Page() override;

    void load_settings(const Settings& s);
    // Takes the start byte from its spin box.
    Settings settings();

    // Poll steps and the bus's listeners.
    void register_hot_keys(); // once per run
    void connection_began() { vehicle.head_unit_start_pending = true; }
    void button_press_step(); // after every received frame and once per receive step
    void vehicle_frame_reaction(const CanFrame& frame, std::uint32_t id, QStringView text);
    void bus_state(bool active);
    void show_vehicle_mode();
    // Every cycle: an unplugged board ends a learning under way.
    void present_connection(bool connected);

    // Which way key actions go to the desktop and why, for the Info page.
    QString key_way_text() const;
    // How the hot keys reach the tool, for the Info page.
    QString hot_key_way_text() const;
    // Does what hot key `id` does; false, with nothing done, while no board is connected or
    // its settings are being read, and for an id that is no hot key's.
    bool hot_key_action(int id);

    // Types an action text into the window that has the focus: queued for the key typist,
    // which types nothing when the session offers no way to. Tests put their own in.
    std::function<void(QStringView text)> send_keys;
    // Plays the key actions that send_keys types by default; tests give their own player.
    Key_Typist& key_typing() { return key_typist; }

    // The session's media players, followed once a row names a player action; null before.
    Media_Players* media() const { return media_players; }

signals:
    // hot_key_way_text() changed.
    void hot_key_way_changed();
    // key_way_text() changed: the desktop of the way went or came back.
    void key_way_changed();
    // A recognised wheel press, as its action runs: the row's name and the press's kind
    // ("short", "double", "long" or "repeat").
    void button_pressed(const QString& name, const QString& kind);

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_canButtons_add_pushButton_clicked();
    void on_canButtons_delete_pushButton_clicked();
    void on_canButtons_dblPush_delay_spinBox_valueChanged(int value);
    void on_canButtons_longPush_delay_spinBox_valueChanged(int value);
    void on_canButtons_combinations_treeWidget_itemChanged(QTreeWidgetItem*, int);
    void on_canGenericMode_pushButton_clicked();
    void on_canVolkswagenMode_pushButton_clicked();
    void on_canOpelMode_pushButton_clicked();
    void on_canVolvoMode_pushButton_clicked();
    void on_can_head_unit_checkBox_toggled(bool checked);
    void hot_key_pressed(int id);
    void on_canButtons_learn_pushButton_clicked();
    void on_canButtons_learn_accept_pushButton_clicked();
    void on_canButtons_learn_cancel_pushButton_clicked();
    void learn_step();

private:
    enum class Hot_Key_Way : std::uint8_t {
        not_yet,  // registered at the first identification
        x11,      // grabbed on the X server of an X11 session
        asking,   // the desktop portal is asked
        portal,   // bound in the portal
        xwayland, // grabbed on a Wayland session's X server: only while an X11 window has focus
        none,
    };

    void create_button_controls();
    void can_buttons_rebuild();
    void mark_not_understood();
    QTreeWidgetItem* append_button_row(const Button_Cells& cells);
    void show_button_rows(const QStringList& cells);
    void apply_vehicle_mode(int mode);
    void select_vehicle_mode(int mode, QPushButton* clicked);
    void head_unit_start_sequence();
    void run_press(const Press_Action& press);
    void execute_key_action(const QString& text);
    void follow_media_players();
    void player_action(Player_Command command, const QString& text);
    void type_key_action(QStringView text);
    void open_key_way(const QString& setting);
    void take_key_player(std::unique_ptr<Key_Player> player);
    void follow_key_way();
    void key_way_gone();
    void key_way_retry();
    QString no_key_way_text() const;
    QString uinput_missing_text() const;
    void key_typing_step();
    void create_learn_controls();
    void learn_show_prompt();
    void learn_show_result();
    void learn_interrupt(const QString& why);
    void learn_close();
    void learn_offer_clear();
    void register_x11_hot_keys(Hot_Key_Way way);
    void register_portal_hot_keys();

    std::unique_ptr<Ui::Buttons_Page> ui;
    Board_Commands& board;
    Can_Bus& bus;
    Head_Unit_Tools& head_unit;
    Services services;
    Status_Note_Setter set_status_note;
    Button_Table can_buttons;          // the combination tree's rows, read once per edit
    int can_buttons_start_byte = 0;    // taken from its spin box when the settings are saved
    Press_Timing button_press;         // the held row and the timing of its presses
    bool press_from_before = false;    // frames from before the connection fed `button_press`
    Vehicle_Profile vehicle;           // the profile and its head-unit emulation
    Presented<int> vehicle_mode_shown; // the mode whose button is disabled
    Vehicle_Profile::Effects vehicle_effects; // built once: the receive path allocates nothing
    Hot_Key_Settings hot_key_settings;
    std::unique_ptr<Key_Player> key_player; // null when the session offers no way to type
    Key_Route_Choice key_way;               // chosen at the first settings load
    Session_Facts key_way_facts;
    QString key_way_uinput_error; // why /dev/uinput did not open
    int key_way_uinput_errno = 0;
    bool key_way_lost = false;       // the way's desktop went; typing waits for it to come back
    bool key_way_reopening = false;  // a new player is being made
    QTimer* key_way_timer = nullptr; // tries the lost way again while it is lost
    QString key_typing_way_setting = QString::fromLatin1(key_route_auto);
    bool key_way_opened = false;
    bool no_key_way_said = false; // an action found no way to type it, and the line said so
    // Types the actions a slice at a time; after the sender, so it is gone first.
    Key_Typist key_typist{[this] { return board.now_ms(); }};
    QTimer* key_typing_timer = nullptr;         // the next slice of typing, from the event loop
    Global_Hot_Keys* hot_keys = nullptr;        // made at registration; a child of the page
    Portal_Hot_Keys* portal_hot_keys = nullptr; // in a Wayland session; a child of the page
    Hot_Key_Way hot_key_way = Hot_Key_Way::not_yet;
    bool bus_on = false;                    // the board's bus is active, as of the last cycle
    Button_Learner learner;                 // "Обучить": finds a button on the bus
    QTimer* learn_timer = nullptr;          // moves the learning on while it runs
    Media_Players* media_players = nullptr; // made when a row first names a player action
    bool no_player_said = false;            // a player action found no player, and the line said so
    std::vector<Button_Row_Proposal> learn_rows; // the rows offered, the most likely first
};
