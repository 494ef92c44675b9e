// Wheel buttons that command media players: the active player chosen among fake players of
// the test's own on a session bus of its own, and a real player (mpv with its MPRIS script)
// paused and resumed by a press on the board's bus.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QLabel>
#include <QtTest>
#include <memory>

#include "buttons/buttons_page.h"
#include "buttons/media_players.h"
#include "buttons_fixture.h"
#include "process_fixture.h"
#include "wayland_fixture.h"

namespace {

// Limit for each wait on a bus round trip, or on the watcher catching up with a change.
constexpr int bus_ms = 5000;
// Longer than bus_ms because it covers launching mpv and its script claiming the player name.
constexpr int player_start_ms = 10000;

// Address of the private bus started in main, empty if it could not start; each Fake_Player opens
// its own connection to it.
QString g_bus;
// Non-empty means skip: init checks it before every test function, so a missing dbus-daemon skips
// the tests rather than failing them.
QString g_missing;

// Used both for the PropertiesChanged signal a fake emits and for the Get call in playback_of.
const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

// A player of the test's own: its playback state, what it says it can do, and the commands it
// got.
class Fake_Player : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanControl READ can_control)

public:
    // `description`: "name Status can..." with the abilities play, pause, next, previous and
    // control, e.g. "beta Playing play,pause,next".
    explicit Fake_Player(const QString& description) {
        // For example, "beta Playing play,pause,next" gives the prefixed name "beta", status
        // "Playing" and three abilities. A missing field comes back empty from value(), so with no
        // abilities field every Can… property reads false.
        const QStringList parts = description.split(QLatin1Char(' '));
        // The full bus name, which command() returns and the test compares against.
        name = QString::fromLatin1(Media_Players::name_prefix) + parts.value(0);
        status = parts.value(1);
        abilities = parts.value(2).split(QLatin1Char(','));
        // A separate connection for each fake, so each can own a bus name of its own; the
        // connection is named after that bus name, which is the key the destructor disconnects by.
        bus = QDBusConnection::connectToBus(g_bus, name);
    }
    // Dropping the name and then the connection makes the player vanish from the bus;
    // players_come_and_go waits for the watcher to see exactly that.
    ~Fake_Player() override {
        bus.unregisterService(name);
        QDBusConnection::disconnectFromBus(name);
    }
    // Not copyable: the object is exported on the bus by address and owns a named connection.
    Fake_Player(const Fake_Player&) = delete;
    Fake_Player& operator=(const Fake_Player&) = delete;

    // The object is exported before the name is claimed, so calls work as soon as the name
    // appears. Because && short-circuits, no name is claimed if export fails.
    bool publish() {
        return bus.registerObject(QString::fromLatin1(Media_Players::object_path), this,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllProperties) &&
               bus.registerService(name);
    }
    // A new playback state, announced as players do.
    void set_status(const QString& now) {
        // The stored state is updated first, so a Get made after the signal agrees with it.
        status = now;
        QDBusMessage changed =
            QDBusMessage::createSignal(QString::fromLatin1(Media_Players::object_path),
                                       properties_interface, QStringLiteral("PropertiesChanged"));
        // The signal's three arguments are the interface, a map of changed properties and an empty
        // list of invalidated ones.
        changed << QString::fromLatin1(Media_Players::player_interface)
                << QVariantMap{{QStringLiteral("PlaybackStatus"), now}} << QStringList();
        bus.send(changed);
    }

    QString playback_status() const { return status; }
    // Each Can… property is true only when its word is among the abilities; "control" drives
    // CanControl, which the stop row relies on.
    bool can_play() const { return abilities.contains(QStringLiteral("play")); }
    bool can_pause() const { return abilities.contains(QStringLiteral("pause")); }
    bool can_go_next() const { return abilities.contains(QStringLiteral("next")); }
    bool can_go_previous() const { return abilities.contains(QStringLiteral("previous")); }
    bool can_control() const { return abilities.contains(QStringLiteral("control")); }

    // The full bus name, set once in the constructor.
    QString name;
    // Names of the slots called over the bus, in arrival order.
    QStringList calls;

public slots:
    // ExportAllSlots turns each slot into a D-Bus method; each one only records its name, so the
    // test can see which player got which command.
    void PlayPause() { calls << QStringLiteral("PlayPause"); }
    void Next() { calls << QStringLiteral("Next"); }
    void Previous() { calls << QStringLiteral("Previous"); }
    void Stop() { calls << QStringLiteral("Stop"); }

private:
    // Starts unconnected; the constructor replaces it with the named connection.
    QDBusConnection bus{QString()};
    QString status;
    QStringList abilities;
};

// Every player on the list, each with its properties read.
bool all_read(const Media_Players& players, qsizetype count) {
    // A size mismatch fails the check, so it keeps waiting until every player is listed and no
    // extra one is present.
    if (players.players().size() != static_cast<std::size_t>(count)) {
        return false;
    }
    // read means the watcher has fetched that player's properties, so a choice made now rests on
    // their real values.
    return std::all_of(players.players().begin(), players.players().end(),
                       [](const Player_Facts& p) { return p.read; });
}

// A player's PlaybackStatus as a client of the bus reads it.
QString playback_of(const QString& player) {
    // The call goes through the test's own session connection, which main points at the private
    // bus.
    QDBusMessage get =
        QDBusMessage::createMethodCall(player, QString::fromLatin1(Media_Players::object_path),
                                       properties_interface, QStringLiteral("Get"));
    get << QString::fromLatin1(Media_Players::player_interface) << QStringLiteral("PlaybackStatus");
    // The call is made asynchronously and awaited with qWaitFor, which keeps the event loop
    // running and bounds the wait. A timeout or error returns an empty string, which the QTRY
    // checks treat as "not yet".
    QDBusPendingReply<QVariant> reply = QDBusConnection::sessionBus().asyncCall(get);
    if (!QTest::qWaitFor([&reply] { return reply.isFinished(); }, bus_ms) || reply.isError()) {
        return {};
    }
    return reply.value().toString();
}

} // namespace

class Tst_Media_Players : public QObject {
    Q_OBJECT

private slots:
    void init();
    void active_player_data();
    void active_player();
    void players_come_and_go();
    void wheel_press_pauses_and_resumes_a_real_player();
};

void Tst_Media_Players::init() {
    // Runs before each test function.
    if (!g_missing.isEmpty()) {
        QSKIP(qPrintable(g_missing));
    }
}

// Columns: fake player descriptions; status changes applied once all players are read; the action
// text; the short name expected to get the command, or empty for none; and the slot it should
// receive.
void Tst_Media_Players::active_player_data() {
    QTest::addColumn<QStringList>("players");
    QTest::addColumn<QStringList>("changes"); // "name Status", in order, once all are read
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("chosen"); // empty: none
    QTest::addColumn<QString>("method");

    const QString all = QStringLiteral("play,pause,next,previous,control");
    // A playing player is chosen over a paused one.
    QTest::newRow("the one playing") << QStringList{"alpha Paused " + all, "beta Playing " + all}
                                     << QStringList{} << "{Player_PLAY_PAUSE}"
                                     << "beta"
                                     << "PlayPause";
    // beta is playing but lacks CanGoNext, so Next goes to alpha.
    QTest::newRow("the one playing cannot go next: passed over")
        << QStringList{"alpha Paused " + all, "beta Playing play,pause,control"} << QStringList{}
        << "{Player_NEXT}"
        << "alpha"
        << "Next";
    // All three start stopped. beta's last change, Paused, comes after gamma's last, so beta is
    // the one that changed last.
    QTest::newRow("none playing: the one that changed last")
        << QStringList{"alpha Stopped " + all, "beta Stopped " + all, "gamma Stopped " + all}
        << QStringList{"gamma Playing", "beta Playing", "gamma Paused", "beta Paused"}
        << "{Player_PREVIOUS}"
        << "beta"
        << "Previous";
    // With no change seen and none playing, alpha is chosen because it sorts first by name, even
    // though gamma was published first.
    QTest::newRow("no change seen: the first by name")
        << QStringList{"gamma Paused " + all, "alpha Paused " + all, "beta Stopped " + all}
        << QStringList{} << "{Player_STOP}"
        << "alpha"
        << "Stop";
    // Both are paused, and only beta has CanPlay.
    QTest::newRow("playing a paused player needs CanPlay")
        << QStringList{"alpha Paused pause,control", "beta Paused play,control"} << QStringList{}
        << "{Player_PLAY_PAUSE}"
        << "beta"
        << "PlayPause";
    // alpha is playing but lacks CanPause, so the toggle goes to beta, which is paused and can
    // play.
    QTest::newRow("pausing a playing player needs CanPause")
        << QStringList{"alpha Playing play,control", "beta Paused play,pause"} << QStringList{}
        << "{Player_PLAY_PAUSE}"
        << "beta"
        << "PlayPause";
    // The only player lacks CanControl, so nobody gets Stop and command() returns an empty string.
    QTest::newRow("stopping needs CanControl")
        << QStringList{"alpha Playing play,pause,next,previous"} << QStringList{} << "{Player_STOP}"
        << ""
        << "";
    QTest::newRow("no player") << QStringList{} << QStringList{} << "{Player_NEXT}"
                               << ""
                               << "";
}

// Players that were there before the tool looked, and changes announced after.
void Tst_Media_Players::active_player() {
    QFETCH(QStringList, players);
    QFETCH(QStringList, changes);
    QFETCH(QString, action);
    QFETCH(QString, chosen);
    QFETCH(QString, method);
    std::vector<std::unique_ptr<Fake_Player>> fakes;
    // The fakes are published before the watcher starts, so they are found by its first listing
    // rather than by names appearing later.
    for (const QString& description : players) {
        fakes.push_back(std::make_unique<Fake_Player>(description));
        QVERIFY(fakes.back()->publish());
    }
    Media_Players followed(QDBusConnection::sessionBus(), nullptr);
    followed.start();
    QTRY_VERIFY_WITH_TIMEOUT(all_read(followed, players.size()), bus_ms);
    for (const QString& change : changes) {
        const QStringList parts = change.split(QLatin1Char(' '));
        const QString name = QString::fromLatin1(Media_Players::name_prefix) + parts[0];
        for (const auto& fake : fakes) {
            if (fake->name == name) {
                // The loop waits after each change until the watcher reflects it, so the watcher
                // sees the changes in the row's order.
                fake->set_status(parts[1]);
                const auto seen = [&followed, &name, &parts] {
                    for (const Player_Facts& p : followed.players()) {
                        if (p.name == name) {
                            // Only playing versus not playing is compared, so Paused after Stopped
                            // counts as seen at once.
                            return (p.playback == Player_Facts::Playback::playing) ==
                                   (parts[1] == QLatin1String("Playing"));
                        }
                    }
                    return false;
                };
                QTRY_VERIFY_WITH_TIMEOUT(seen(), bus_ms);
            }
        }
    }

    const std::optional<Player_Command> command = player_command_from_action(action);
    QVERIFY(command);
    // Returns the full bus name of the player the command went to, or an empty string when no
    // player qualifies.
    const QString went_to = followed.command(*command);
    QCOMPARE(went_to, chosen.isEmpty() ? QString()
                                       : QString::fromLatin1(Media_Players::name_prefix) + chosen);
    for (const auto& fake : fakes) {
        if (fake->name == went_to) {
            // The call crosses the bus, so the fake's list only fills as the event loop runs.
            QTRY_COMPARE_WITH_TIMEOUT(fake->calls, QStringList{method}, bus_ms);
        }
    }
    // One pass of the event loop delivers any call already queued for another fake before the
    // check that none got one.
    QTest::qWait(0);
    for (const auto& fake : fakes) {
        if (fake->name != went_to) {
            QCOMPARE(fake->calls, QStringList{});
        }
    }
}

// A player that comes after the start is followed; one that leaves is no longer chosen.
void Tst_Media_Players::players_come_and_go() {
    Media_Players followed(QDBusConnection::sessionBus(), nullptr);
    followed.start();
    // No player exists yet, so nothing is sent.
    QCOMPARE(followed.command(Player_Command::next), QString());
    auto late = std::make_unique<Fake_Player>(QStringLiteral("late Playing next"));
    QVERIFY(late->publish());
    // The fake is published after start(), so the watcher must pick up a name that appears later.
    QTRY_VERIFY_WITH_TIMEOUT(all_read(followed, 1), bus_ms);
    QCOMPARE(followed.command(Player_Command::next), late->name);
    QTRY_COMPARE_WITH_TIMEOUT(late->calls, QStringList{QStringLiteral("Next")}, bus_ms);
    // The destructor drops the name; the watcher's list must then empty and commands go nowhere
    // again.
    late.reset();
    QTRY_VERIFY_WITH_TIMEOUT(followed.players().empty(), bus_ms);
    QCOMPARE(followed.command(Player_Command::next), QString());
}

// mpv plays a tone on no sound device; a wheel press pauses it and the next resumes it. Before
// it runs, the press finds no player and the status line says so.
void Tst_Media_Players::wheel_press_pauses_and_resumes_a_real_player() {
    const QString mpris_script = QStringLiteral("/usr/lib/mpv-mpris/mpris.so");
    // Skipped unless both mpv and its MPRIS plug-in are installed.
    if (!missing_tools({"mpv"}).isEmpty() || !QFileInfo::exists(mpris_script)) {
        QSKIP("not installed: mpv and mpv-mpris");
    }
    Buttons_Fixture f;
    f.add_row({"play", "0x5c1", "0x6", "0x0", "{Player_PLAY_PAUSE}", "", "", "0"});
    // The media-player watcher must exist once a row with a player action is present.
    QVERIFY(f.window.buttons().media());
    QLabel* status = f.control<QLabel>("settings_status_label");
    // Presses vol_up at the board's current time, then runs for a second so the press is handled
    // and its result reaches the window.
    const auto press = [&f] {
        QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
        f.run_for(1000);
    };
    // mpv is not running yet, so the press finds no player and the status tooltip names the action
    // that found no player.
    press();
    const QString none = QStringLiteral("Нет медиапроигрывателя, который выполнит "
                                        "{Player_PLAY_PAUSE}");
    QCOMPARE(status->toolTip(), none);

    Child_Process mpv;
    // No config, the MPRIS script, null audio and video outputs so no device is needed, infinite
    // looping so playback never ends, and a generated tone as input.
    mpv.process.start(QStringLiteral("mpv"),
                      {QStringLiteral("--no-config"), QStringLiteral("--script=") + mpris_script,
                       QStringLiteral("--ao=null"), QStringLiteral("--vo=null"),
                       QStringLiteral("--loop=inf"), QStringLiteral("--really-quiet"),
                       QStringLiteral("av://lavfi:sine=frequency=440")});
    QVERIFY(mpv.process.waitForStarted(player_start_ms));
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.mpv");
    // Waits until mpv's player name answers Playing, which means the script is ready.
    QTRY_COMPARE_WITH_TIMEOUT(playback_of(player), QStringLiteral("Playing"), player_start_ms);
    // Then waits for the window's own watcher to have read it, so the next press finds it.
    QTRY_VERIFY_WITH_TIMEOUT(all_read(*f.window.buttons().media(), 1), bus_ms);

    press();
    QTRY_COMPARE_WITH_TIMEOUT(playback_of(player), QStringLiteral("Paused"), bus_ms);
    // An empty tooltip means the press found a player.
    QVERIFY(status->toolTip().isEmpty());
    // The watcher must also see the pause before the next press, so that press resumes playback
    // instead of pausing again.
    QTRY_VERIFY_WITH_TIMEOUT(f.window.buttons().media()->players()[0].playback ==
                                 Player_Facts::Playback::paused,
                             bus_ms);
    press();
    QTRY_COMPARE_WITH_TIMEOUT(playback_of(player), QStringLiteral("Playing"), bus_ms);
}

int main(int argc, char** argv) {
    // Declared before the application, so the private bus outlives it and the whole test run.
    Session_Bus bus;
    g_bus = bus.start();
    if (g_bus.isEmpty()) {
        g_missing = QStringLiteral("no session bus of the test's own (dbus-daemon)");
    } else {
        // The tool's own connection is the session bus: it is the test's.
        qputenv("DBUS_SESSION_BUS_ADDRESS", g_bus.toLocal8Bit());
    }
    // Created after the environment variable is set, so every session-bus connection in this
    // process, including the tool's, reaches the private bus.
    QApplication app(argc, argv);
    Tst_Media_Players test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_players.moc"
