// Key actions in Wayland sessions with no X server: a compositor of the test's own, headless,
// and wev as the focused window that writes down what arrives.
#include <QApplication>
#include <QLabel>
#include <QtTest>
#include <memory>

#include <QDBusConnection>

#include "buttons/desktop_layout.h"
#include "buttons/gnome_key_sender.h"
#include "buttons/key_syntax.h"
#include "buttons/wayland_key_sender.h"
#include "buttons/xkb_layout.h"
#include "buttons_fixture.h"
#include "key_player_fixture.h"
#include "process_fixture.h"
#include "wayland_fixture.h"

// A desktop's tray as the StatusNotifierItem protocol has it: the watcher that tray icons
// register with, on the test's own bus.
class Tray_Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)

public:
    bool host_registered() const { return true; }
    QStringList registered() const { return items; }
    int protocol_version() const { return 0; }
    QStringList items;

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        items << service;
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
};

namespace {

constexpr int arrive_ms = 5000;
constexpr int process_start_ms = 5000;
constexpr int window_ms = 15000; // the board found, identified, the window up
// How long a program in the tray is watched for a window it must not show.
constexpr int tray_dwell_ms = 1000;

} // namespace

class Tst_Key_Wayland : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void virtual_keyboard_types_in_order_data();
    void virtual_keyboard_types_in_order();
    void remote_desktop_types_in_order_data();
    void remote_desktop_types_in_order();
    void window_types_a_press_through_the_compositor();
    void window_says_when_there_is_no_way();
    void program_runs_as_a_wayland_client();
    void program_sits_in_a_wayland_tray();

private:
    void start_on_sway(QProcess& tool, const Program_Home& home, const QString& program,
                       const QString& bus);

    Headless_Compositor sway;
    QString sway_missing;
    Key_Recorder sway_window;
    std::unique_ptr<Wayland_Key_Sender> sway_keys;
    QStringList untypable;

    Headless_Compositor mutter;
    QString mutter_missing;
    Key_Recorder mutter_window;
    std::unique_ptr<Gnome_Key_Sender> mutter_keys;
    QStringList mutter_untypable;
};

void Tst_Key_Wayland::initTestCase() {
    // No session of the machine's own reaches the tests: they set what they play.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
        qunsetenv(name);
    }
    if (!(sway_missing = Key_Recorder::missing()).isEmpty()) {
        return;
    }
    const QString socket = sway.start_sway(sway_missing);
    if (socket.isEmpty()) {
        return;
    }
    const QByteArray name = socket.toLocal8Bit();
    sway_keys = Wayland_Key_Sender::open(name.constData());
    QVERIFY2(sway_keys, "sway offers no virtual keyboard");
    sway_keys->report_untypable = [this](const QString& what) { untypable << what; };
    QVERIFY(sway_window.start(socket, QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(sway_window.has_keyboard(), qPrintable(sway_window.raw()), arrive_ms);

    const QString mutter_socket = mutter.start_mutter(mutter_missing);
    if (mutter_socket.isEmpty()) {
        return;
    }
    const QDBusConnection bus =
        QDBusConnection::connectToBus(mutter.session_bus(), QStringLiteral("mutter"));
    QVERIFY(bus.isConnected());
    const QByteArray mutter_name = mutter_socket.toLocal8Bit();
    QVERIFY(!Wayland_Key_Sender::open(mutter_name.constData())); // mutter's way is another
    mutter_keys = Gnome_Key_Sender::open(
        bus, std::make_unique<Desktop_Layout>(Wayland_Keymap_Watch::open(mutter_name.constData()),
                                              nullptr));
    QVERIFY2(mutter_keys, qPrintable(mutter.log().right(1000)));
    mutter_keys->report_untypable = [this](const QString& what) { mutter_untypable << what; };
    QVERIFY(mutter_window.start(mutter_socket, QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(mutter_window.has_keyboard(), qPrintable(mutter_window.raw()),
                              arrive_ms);
}

void Tst_Key_Wayland::virtual_keyboard_types_in_order_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Latin, Enter") << "Hello, World 42{ENTER}"
                                  << "Hello, World 42\n";
    QTest::newRow("Cyrillic") << "Привет{ENTER}"
                              << "Привет\n";
    QTest::newRow("a chord between letters") << "a^cb"
                                             << "a^cb";
    QTest::newRow("shift prefix and shift held") << "+x{SHIFT down}ab{SHIFT up}c"
                                                 << "XABc";
    QTest::newRow("the keymap grows, earlier keys stay") << "ü€жa"
                                                         << "ü€жa";
    QTest::newRow("repeat and backspace") << "{x 3}{BS}y{TAB}"
                                          << "xxy\t";
}

void Tst_Key_Wayland::virtual_keyboard_types_in_order() {
    if (!sway_missing.isEmpty()) {
        QSKIP(qPrintable(sway_missing));
    }
    QFETCH(QString, action);
    QFETCH(QString, typed);
    sway_window.clear();
    type_action(*sway_keys, action);
    QTRY_COMPARE_WITH_TIMEOUT(sway_window.text(), typed, arrive_ms);
    QVERIFY2(untypable.isEmpty(), qPrintable(untypable.join(u' ')));
}

// Mutter types on its own layout (US here): what that lacks is reported once, the rest typed.
void Tst_Key_Wayland::remote_desktop_types_in_order_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("Latin, capitals, Enter") << "Hello, World 42{ENTER}"
                                            << "Hello, World 42\n"
                                            << QStringList{};
    QTest::newRow("a chord between letters") << "a^cb"
                                             << "a^cb" << QStringList{};
    QTest::newRow("Cyrillic the layout lacks") << "Жa{ENTER}"
                                               << "a\n"
                                               << QStringList{QStringLiteral("Ж")};
    QTest::newRow("reported once") << "Жb"
                                   << "b" << QStringList{QStringLiteral("Ж")};
}

void Tst_Key_Wayland::remote_desktop_types_in_order() {
    if (!mutter_missing.isEmpty()) {
        QSKIP(qPrintable(mutter_missing));
    }
    QFETCH(QString, action);
    QFETCH(QString, typed);
    QFETCH(QStringList, reported);
    mutter_window.clear();
    type_action(*mutter_keys, action);
    QTRY_COMPARE_WITH_TIMEOUT(mutter_window.text(), typed, arrive_ms);
    QCOMPARE(mutter_untypable, reported);
}

// The window in a sway session with no X server: its Info page names the way, and a press on
// the board's bus types into the focused window.
void Tst_Key_Wayland::window_types_a_press_through_the_compositor() {
    if (!sway_missing.isEmpty()) {
        QSKIP(qPrintable(sway_missing));
    }
    qputenv("WAYLAND_DISPLAY", sway.socket().toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("WAYLAND_DISPLAY"); });
    Buttons_Fixture f("buttons", Buttons_Fixture::Keys::typed);
    QCOMPARE(f.control<QLabel>("key_way_label")->text(),
             QStringLiteral("Нажатия клавиш: виртуальная клавиатура Wayland — композитор Wayland "
                            "предлагает виртуальную клавиатуру"));
    // The window's own keyboard is new: wev takes it before the press.
    QTRY_VERIFY_WITH_TIMEOUT(sway_window.has_keyboard(), arrive_ms);
    sway_window.clear();
    f.add_row({"text", "0x5c1", "0x6", "0x0", "Привет{ENTER}", "", "", "0"});
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1000);
    QTRY_COMPARE_WITH_TIMEOUT(sway_window.text(), QStringLiteral("Привет\n"), arrive_ms);
    QVERIFY(f.control<QLabel>("settings_status_label")->toolTip().isEmpty());
}

// No X server, no compositor, no /dev/uinput: the Info page says so, and the first action
// that finds nothing to type it says what to do, once.
void Tst_Key_Wayland::window_says_when_there_is_no_way() {
    if (access("/dev/uinput", W_OK) == 0) {
        QSKIP("/dev/uinput opens here: there is a way");
    }
    Buttons_Fixture f("buttons", Buttons_Fixture::Keys::typed);
    QVERIFY(f.control<QLabel>("key_way_label")
                ->text()
                .startsWith(QStringLiteral("Нажатия клавиш: нет — нет X11, композитор не "
                                           "предлагает виртуальную клавиатуру, /dev/uinput не "
                                           "открывается (")));
    QLabel* status = f.control<QLabel>("settings_status_label");
    QVERIFY(status->toolTip().isEmpty()); // nothing to type yet
    f.add_row({"text", "0x5c1", "0x6", "0x0", "Привет{ENTER}", "", "", "0"});
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1000);
    const QString said = QStringLiteral("Действия кнопок не набираются: в этом сеансе нечем "
                                        "нажимать клавиши. Установите правило udev для "
                                        "/dev/uinput (см. README)");
    QCOMPARE(status->toolTip(), said);
}

// The program itself with no X server at all: it starts on Qt's Wayland platform, shows its
// window (sway has no tray here), polls the virtual board, and a wheel press types into the
// window that has the focus.
void Tst_Key_Wayland::program_runs_as_a_wayland_client() {
    if (!sway_missing.isEmpty()) {
        QSKIP(qPrintable(sway_missing));
    }
    Program_Home home;
    QVERIFY(home.valid());
    Child_Process board;
    board.process.setProcessEnvironment(home.environment());
    board.process.start(
        QStringLiteral(TABRIX_VIRTUAL_BOARD),
        {QStringLiteral("--can-active"), QStringLiteral("--scenario"), QStringLiteral("buttons")});
    QVERIFY(board.process.waitForStarted(process_start_ms));
    QTRY_VERIFY_WITH_TIMEOUT(home.board_serving(), process_start_ms);

    Child_Process tool;
    const QString program = home.program(QStringLiteral(TABRIX_EXECUTABLE));
    {
        QSettings config(QFileInfo(program).absolutePath() + QStringLiteral("/config.ini"),
                         QSettings::IniFormat);
        config.setValue(QStringLiteral("canButtons_str_list"),
                        QStringList{"text", "0x5c1", "0x6", "0x0", "Привет{ENTER}", "", "", "0"});
    }
    start_on_sway(tool.process, home, program, {});
    QTRY_VERIFY2_WITH_TIMEOUT(sway.swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})
                                  .contains(QStringLiteral("\"Korvantexa Tabrix R44\"")),
                              "no window of the program in sway's tree", window_ms);
    QCOMPARE(tool.process.state(), QProcess::Running);
    // A native client, named after its menu entry (the desktop's icon and grouping).
    const QString tree = sway.swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")});
    QVERIFY(tree.contains(QStringLiteral("\"app_id\": \"org.korvantexa.tabrix\"")));
    QVERIFY(tree.contains(QStringLiteral("\"shell\": \"xdg_shell\"")));

    // The program's window took the focus as it came; wev gets it back.
    sway.swaymsg({QStringLiteral("[app_id=\"wev\"] focus")});
    sway_window.clear();
    QVERIFY(board_command(board.process, "press vol_up 200").startsWith("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(sway_window.text(), QStringLiteral("Привет\n"), arrive_ms);
}

// With a tray on the session bus the program starts in it, its window hidden, as it does in
// an X11 session's tray.
void Tst_Key_Wayland::program_sits_in_a_wayland_tray() {
    if (!sway_missing.isEmpty()) {
        QSKIP(qPrintable(sway_missing));
    }
    Session_Bus bus;
    const QString address = bus.start();
    QVERIFY2(!address.isEmpty(), "no session bus of the test's own");
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("tray"));
    Tray_Watcher watcher;
    QVERIFY(connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                      QDBusConnection::ExportAllContents));
    QVERIFY(connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    Program_Home home;
    QVERIFY(home.valid());
    Child_Process tool;
    start_on_sway(tool.process, home, home.program(QStringLiteral(TABRIX_EXECUTABLE)), address);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, window_ms);
    QVERIFY2(watcher.items.first().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")) ||
                 watcher.items.first().startsWith(u':'),
             qPrintable(watcher.items.first()));
    QTest::qWait(tray_dwell_ms);
    QCOMPARE(tool.process.state(), QProcess::Running);
    QVERIFY(!sway.swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})
                 .contains(QStringLiteral("Korvantexa Tabrix")));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
}

// Starts the program on sway with no X server; `bus`: its session bus, none when empty.
void Tst_Key_Wayland::start_on_sway(QProcess& tool, const Program_Home& home,
                                    const QString& program, const QString& bus) {
    QProcessEnvironment env = home.environment();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"}) {
        env.remove(QString::fromLatin1(name));
    }
    if (!bus.isEmpty()) {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    }
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway.socket());
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(program, {});
    QVERIFY(tool.waitForStarted(process_start_ms));
}

int main(int argc, char** argv) {
    // The window on the offscreen platform; its keys go through the compositor.
    QApplication app(argc, argv);
    Tst_Key_Wayland test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_key_wayland.moc"
