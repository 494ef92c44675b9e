#pragma once

// The program's only window: the shell that assembles it. It builds its frame (the tabs, the
// indicator, the Info page) and creates the board session, the bus and one page per tab or
// subsystem, each a widget with a form of its own; it places the pages in the tabs and hands
// each the small services it takes of the others, and keeps what belongs to the window as a whole:
// the tray, closing, hiding and quitting, the status line, the Info page's lines, and the settings
// file's load and save (each page gives and takes its own part of the record).
//
// It starts hidden and lives in the system tray; closing it only hides it, the tray menu's quit
// entry ends the program.
//
//   Board_Session      protocol/  the link to the board and the poll cycle
//   Power_Page         protocol/  power sequencing, status, versions, service
//   Sound_Page         sound/     the sound processor
//   Brightness_Page    brightness/ the brightness curve and manual mode
//   Can_Monitor_Page   can/       monitor, scan, log, UDP, bridge, sending
//   Can_Tools_Page     can/       software timers, software triggers, display text
//   Can_Hardware_Page  can/       hardware timers and triggers, filters
//   Can_Analysis_Page  can/       every identifier's activity, its changes and the noise marks
//   Buttons_Page       buttons/   button combinations, learning a row, key actions, hot keys,
//                                 vehicle profiles

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/autostart.h"
#include "app/dbus_face.h"
#include "app/storage_paths.h"
#include "protocol/presented.h"
#include "protocol/status_notes.h"

class Board_Session;
class Brightness_Page;
class Can_Analysis_Page;
class Buttons_Page;
class Can_Hardware_Page;
class Can_Bus;
class Can_Monitor_Page;
class Can_Tools_Page;
class Poll_Steps;
class Power_Page;
class Sound_Page;
struct Board_Identity;
class QTimer;
struct Host_Settings;
enum class Settings_Fault : int;
class QAction;
class QLabel;
class QMenu;

namespace Ui {
class Widget;
}

class Widget : public QWidget {
    Q_OBJECT

public:
    explicit Widget(QWidget* parent = nullptr);
    // Keeps the settings file and the CAN log in `places` instead of the program's own.
    explicit Widget(const Storage_Places& places, QWidget* parent = nullptr);
    ~Widget() override;

    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Ends the program as the tray menu's quit entry does (used for termination signals).
    void request_quit();
    // Writes the host-side settings to the settings file (also when the session ends).
    void save_settings();
    // Shows and raises the window when the desktop has no system tray, so the program
    // can always be reached.
    void show_if_no_tray();
    // An action other programs ask for (dbus_face.h): a hot key's, or "show". `answer` is
    // called with what it came to: at once, or once the connection's settings have been read.
    void run_action(const QString& name, Dbus_Face::Answer answer);
    // Whether the face on the session bus is up, and why not, on the Info page.
    void show_dbus_face(bool up, const QString& why);
    // The face is told the board's state after each poll cycle and each wheel press as its
    // action runs; it must outlive the window or be detached with nullptr.
    void attach_dbus_face(Dbus_Face* face);
    // The board's state as the window shows it.
    Face_State face_state() const;

    // The desktop services the tray handling asks for; tests put their own in.
    std::function<bool()> tray_available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    std::function<void(QSystemTrayIcon&, const QString& title, const QString& text)> show_balloon;
    // The identification failures: a modal message box, then the end of the program.
    std::function<void(const QString& text)> show_error;
    std::function<void(int code)> exit_application;
    // True once a termination signal has come in, before the event loop has seen it: the
    // session looks at it between two exchanges. Set by main; nothing by default.
    std::function<bool()> termination_signalled = [] { return false; };

    // How long an action waits for the board's settings before it is refused: a first
    // connection to a slow board may take a minute.
    int action_wait_ms = 20'000;

    // The parts, for main and the tests.
    Board_Session& session() { return *board_session; }
    Power_Page& power() { return *power_page; }
    Sound_Page& sound() { return *sound_page; }
    Brightness_Page& brightness() { return *brightness_page; }
    Can_Monitor_Page& can_monitor() { return *can_monitor_page; }
    Can_Bus& bus() { return *can_bus; }
    Can_Tools_Page& can_tools() { return *can_tools_page; }
    Can_Hardware_Page& can_hardware() { return *can_hardware_page; }
    Can_Analysis_Page& can_analysis() { return *can_analysis_page; }
    Buttons_Page& buttons() { return *buttons_page; }

public slots:
    void message_arrived(const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A tap on the status line shows the whole of it: touch screens have no hover.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_save_settings_pushButton_clicked();
    void on_autoload_checkBox_toggled(bool checked);
    void show_hide_slot();
    void quit_slot();
    void tray_icon_Activated(QSystemTrayIcon::ActivationReason reason);

private:
    class Steps; // the pages' poll steps, in widget_steps.cpp
    static std::unique_ptr<Poll_Steps> make_steps(Widget& window);

    void setup_form();
    void create_pages();
    void create_actions();
    void create_tray_icon();
    void show_window();
    void hide_window();
    static void show_identification_error(const QString& text);

    // What the window shows of the board as a whole.
    void present_connection(bool connected);
    void present_board_access();
    void show_board_functions(bool shown);
    // The first cycle of a connection reads the settings: their controls wait until then, and
    // the actions asked meanwhile run once they are read, or are refused.
    void settings_reading();
    void settings_page_read(QWidget* page);
    void settings_read(bool read);
    void run_hot_key(int id, Dbus_Face::Answer answer);
    void show_versions(const Board_Identity& identity);
    QLabel* add_info_line(const QString& name); // a line of its own at the end of the Info page

    // The status line: the files' problems, then the pages' notes.
    struct File_Problems {
        QString settings;  // the settings file could not be read whole or written
        QString autostart; // the autostart entry could not be written or removed
    };
    void report_file_problem(QString File_Problems::*which, const QString& problem);
    void set_status_note(Status_Note note, const QString& text);
    void show_status_line();

    // The settings file and the session's autostart entry.
    void load_settings();
    void show_settings_place();
    void show_key_way();
    Host_Settings host_settings_from_controls();
    void autoload_set(bool on);

    std::unique_ptr<Ui::Widget> ui;
    Board_Session* board_session = nullptr; // the children that make the program
    Power_Page* power_page = nullptr;
    Sound_Page* sound_page = nullptr;
    Brightness_Page* brightness_page = nullptr;
    Can_Bus* can_bus = nullptr; // the board's bus: what goes to it, what it dispatches
    Can_Monitor_Page* can_monitor_page = nullptr;
    Can_Tools_Page* can_tools_page = nullptr;
    Can_Hardware_Page* can_hardware_page = nullptr;
    Can_Analysis_Page* can_analysis_page = nullptr;
    Buttons_Page* buttons_page = nullptr;
    std::unique_ptr<Poll_Steps> steps;

    QPixmap green_pixmap;
    QPixmap red_pixmap;
    QIcon app_icon;
    QSystemTrayIcon* tray_icon = nullptr;
    QMenu* tray_menu = nullptr;
    QAction* show_hide_action = nullptr;
    QAction* quit_action = nullptr;
    bool quit_requested = false;
    struct Waiting_Action {
        std::uint64_t number = 0;
        int id = 0; // the hot key's
        Dbus_Face::Answer answer;
    };
    std::uint64_t actions_asked = 0;
    std::vector<Waiting_Action> waiting_actions; // asked while the settings are read
    std::vector<QWidget*> settings_unread;       // controls whose settings are being read
    bool indicator_connected = false;
    Presented<bool> connection_shown; // the pages' frames: connected or not
    // A board that is plugged in but cannot be opened, on the Info page; its text is also
    // the indicator's tool tip.
    QLabel* board_access_label = nullptr;
    QString shown_board_access;
    QLabel* settings_place_label = nullptr; // the settings file in use, on the Info page
    QLabel* key_way_label = nullptr;        // the way key actions go, on the Info page
    QLabel* hot_key_way_label = nullptr;    // how the hot keys come, on the Info page
    QLabel* dbus_face_label = nullptr;      // the face on the session bus, on the Info page
    Dbus_Face* dbus_face = nullptr;         // told the state; owned by main
    QMetaObject::Connection dbus_face_presses;

    std::array<QString, static_cast<std::size_t>(Status_Note::count)> status_notes;
    Storage_Places storage;          // chosen once at start: the files read and written
    Autostart autostart;             // the entry, and the user's choice
    File_Problems file_problems;     // shown on the status line until a later write succeeds
    Settings_Fault settings_fault{}; // of the file loaded: kept aside before the first save
    // What the settings file holds as far as the program knows: what the user edits is saved
    // within autosave_ms of the edit, and only when the controls no longer show this. A crash,
    // a compositor gone or a cut of power then loses the last seconds at most.
    std::unique_ptr<Host_Settings> saved_settings;
    QTimer* autosave_timer = nullptr;
    void start_autosave();
    void autosave();
};
