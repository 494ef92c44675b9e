// The tool's faces for other programs: the command line, which answers without a display, and
// the Action method on the session bus, in-process against the window and end to end against
// the running program on a session bus and an X server of the test's own.
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <limits>

#include "app/command_line.h"
#include "app/dbus_face.h"
#include "buttons_fixture.h"
#include "process_fixture.h"
#include "wayland_fixture.h"
#include "xvfb_fixture.h"

namespace {

constexpr int process_start_ms = 5000;
constexpr int answer_ms = 15000; // the program up, the board found and identified

QString g_bus; // the test's own session bus
QString g_missing;

struct Result {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs the program with `arguments` in `home`, with a display or none, and the test's bus.
Result run_tool(const Program_Home& home, const QStringList& arguments, const QString& display) {
    QProcess tool;
    QProcessEnvironment env = home.environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_bus);
    tool.setProcessEnvironment(env);
    tool.start(home.program(QStringLiteral(TABRIX_EXECUTABLE)), arguments);
    if (!tool.waitForFinished(process_start_ms)) {
        end_process(tool);
        return {};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromLocal8Bit(tool.readAllStandardOutput()),
            QString::fromLocal8Bit(tool.readAllStandardError())};
}

// Asks for an action without waiting: the face answers in the test's own event loop.
QDBusPendingCall ask(const QDBusConnection& client, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(Dbus_Face::service), QString::fromLatin1(Dbus_Face::path),
        QString::fromLatin1(Dbus_Face::interface), QStringLiteral("Action"));
    call << name;
    return client.asyncCall(call);
}

// What a client of the bus hears of the face.
class Face_Listener : public QObject {
    Q_OBJECT

public:
    QList<QVariantMap> changes;
    QList<QStringList> invalidated;
    QStringList presses; // "name:kind"

public slots:
    void properties_changed(const QString& interface, const QVariantMap& changed,
                            const QStringList& gone) {
        if (interface == QLatin1String(Dbus_Face::interface)) {
            changes << changed;
            invalidated << gone;
        }
    }
    void button_pressed(const QString& name, const QString& kind) {
        presses << name + QLatin1Char(':') + kind;
    }
};

// The face's properties as a client reads them. The reply comes after every signal the face
// sent before it, so once it is in, nothing announced earlier is still on its way.
QVariantMap read_properties(const QDBusConnection& client) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(Dbus_Face::service), QString::fromLatin1(Dbus_Face::path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QString::fromLatin1(Dbus_Face::interface);
    QDBusPendingReply<QVariantMap> reply = client.asyncCall(call);
    if (!QTest::qWaitFor([&reply] { return reply.isFinished(); }, answer_ms) || reply.isError()) {
        return {};
    }
    QCoreApplication::processEvents();
    return reply.value();
}

// One property as a client reads it with Get: its value, or the error's name.
QVariant read_property(const QDBusConnection& client, const char* name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(Dbus_Face::service), QString::fromLatin1(Dbus_Face::path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(Dbus_Face::interface) << QString::fromLatin1(name);
    QDBusPendingReply<QDBusVariant> reply = client.asyncCall(call);
    if (!QTest::qWaitFor([&reply] { return reply.isFinished(); }, answer_ms)) {
        return {};
    }
    return reply.isError() ? QVariant(reply.error().name()) : reply.value().variant();
}

} // namespace

class Tst_Dbus_Face : public QObject {
    Q_OBJECT

private slots:
    void init();
    void command_line_answers_data();
    void command_line_answers();
    void qt_options_start_the_program();
    void action_on_the_window();
    void state_and_presses_reach_other_programs();
    void action_asked_of_the_running_program();

private:
    Xvfb_Server xvfb; // for the rows that have a display, started at the first
    QString xvfb_display;
};

void Tst_Dbus_Face::init() {
    if (!g_missing.isEmpty()) {
        QSKIP(qPrintable(g_missing));
    }
}

void Tst_Dbus_Face::command_line_answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display"); // an X server to reach, or none
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << false << 0 << "--action <NAME>"
                          << "";
    QTest::newRow("help says the exit codes")
        << QStringList{"-h"} << false << 0 << "69 no running copy answers"
        << "";
    QTest::newRow("version") << QStringList{"--version"} << false << 0
                             << "tabrix " TABRIX_VERSION "\n"
                             << "";
    QTest::newRow("version, a display")
        << QStringList{"--version"} << true << 0 << "tabrix " TABRIX_VERSION "\n"
        << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << false << 64 << ""
                                    << "tabrix: Unknown option 'bogus'.";
    QTest::newRow("unknown option, a display") << QStringList{"--bogus"} << true << 64 << ""
                                               << "tabrix: Unknown option 'bogus'.";
    QTest::newRow("an argument") << QStringList{"stray"} << false << 64 << ""
                                 << "Unexpected argument";
    QTest::newRow("unknown action") << QStringList{"--action", "louder"} << false << 65 << ""
                                    << "Unknown action \"louder\"; the actions are: volume-up";
    QTest::newRow("action, nothing runs")
        << QStringList{"--action", "hard-mute"} << false << 69 << ""
        << "Korvantexa Tabrix is not running";
    // Qt's own options are Qt's, with one dash or two, a value apart or after '='.
    QTest::newRow("-platform offscreen --version")
        << QStringList{"-platform", "offscreen", "--version"} << false << 0
        << "tabrix " TABRIX_VERSION "\n"
        << "";
    QTest::newRow("--platform=offscreen -session ID --help")
        << QStringList{"--platform=offscreen", "-session", "1a2b3c", "--help"} << false << 0
        << "--action <NAME>"
        << "";
    QTest::newRow("-style fusion -reverse -qwindowgeometry, an action")
        << QStringList{"-style",      "fusion",   "-reverse", "-qwindowgeometry",
                       "300x200+0+0", "--action", "hard-mute"}
        << false << 69 << ""
        << "Korvantexa Tabrix is not running";
    QTest::newRow("-display, an unknown option")
        << QStringList{"-display", ":0", "--bogus"} << true << 64 << ""
        << "tabrix: Unknown option 'bogus'.";
}

// Answers that never reach the GUI, with a display or none; no copy runs.
void Tst_Dbus_Face::command_line_answers() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exit_code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    if (display && xvfb_display.isEmpty()) {
        xvfb_display = xvfb.start();
    }
    if (display && xvfb_display.isEmpty()) {
        QSKIP("no Xvfb");
    }
    const QString& display_name = xvfb_display;
    Program_Home home;
    const Result r = run_tool(home, arguments, display ? display_name : QString());
    QCOMPARE(r.exit_code, exit_code);
    QVERIFY2(out.isEmpty() ? r.out.isEmpty() : r.out.contains(out), qPrintable(r.out));
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.contains(err), qPrintable(r.err));
    if (exit_code == exit_usage) {
        QVERIFY(r.err.contains(QStringLiteral("Usage: tabrix [options]")));
    }
}

// Started with Qt's own options the program runs (on the platform they name) until it is asked
// to end.
void Tst_Dbus_Face::qt_options_start_the_program() {
    Program_Home home;
    QProcess tool;
    QProcessEnvironment env = home.environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_bus);
    tool.setProcessEnvironment(env);
    tool.start(home.program(QStringLiteral(TABRIX_EXECUTABLE)),
               {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                QStringLiteral("-session"), QStringLiteral("1a2b3c"),
                QStringLiteral("--style=fusion")});
    QVERIFY(tool.waitForStarted(process_start_ms));
    // Up: its face answers on the bus.
    QTRY_COMPARE_WITH_TIMEOUT(
        run_tool(home, {QStringLiteral("--action"), QStringLiteral("show")}, {}).exit_code, 0,
        answer_ms);
    QCOMPARE(tool.state(), QProcess::Running);
    tool.terminate();
    QVERIFY(tool.waitForFinished(answer_ms));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

// The window's actions through the face: a hot key's, refused while no board is connected,
// and an unknown name's own error.
void Tst_Dbus_Face::action_on_the_window() {
    QDBusConnection bus = QDBusConnection::connectToBus(g_bus, QStringLiteral("face"));
    Buttons_Fixture f;
    Dbus_Face face([&f](const QString& name,
                        Dbus_Face::Answer answer) { f.window.run_action(name, std::move(answer)); },
                   nullptr);
    QString why;
    QVERIFY2(face.start(bus, why), qPrintable(why));
    const auto leave = qScopeGuard([&bus] {
        bus.unregisterService(QString::fromLatin1(Dbus_Face::service));
        bus.unregisterObject(QString::fromLatin1(Dbus_Face::path));
    });
    QDBusConnection client = QDBusConnection::connectToBus(g_bus, QStringLiteral("client"));
    {
        // A second copy does not take the name from the first, and says why.
        Dbus_Face second([](const QString&,
                            const Dbus_Face::Answer& answer) { answer(Dbus_Face::Outcome::done); },
                         nullptr);
        QString second_why;
        QVERIFY(!second.start(client, second_why));
        QVERIFY(!second.is_up());
        QCOMPARE(second_why, QStringLiteral("имя org.korvantexa.Tabrix занято другой программой"));
    }
    QCheckBox* mute = f.control<QCheckBox>("hard_mute_checkBox");
    const bool muted = mute->isChecked();

    QDBusPendingCall pending = ask(client, QStringLiteral("hard-mute"));
    QTRY_VERIFY(pending.isFinished());
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
    QCOMPARE(mute->isChecked(), !muted);

    pending = ask(client, QStringLiteral("louder"));
    QTRY_VERIFY(pending.isFinished());
    QCOMPARE(pending.error().name(), QString::fromLatin1(Dbus_Face::error_unknown_action));
    QVERIFY(pending.error().message().contains(QStringLiteral("hard-mute, show")));

    f.board->plugged = false;
    f.window.session().hid.close(); // as the device watch does when the board goes
    f.cycle();
    pending = ask(client, QStringLiteral("hard-mute"));
    QTRY_VERIFY(pending.isFinished());
    QCOMPARE(pending.error().name(), QString::fromLatin1(Dbus_Face::error_not_now));
    QCOMPARE(mute->isChecked(), !muted);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("face"));
}

// The properties are what the window shows; a cycle announces what changed in it, all in one
// signal, and nothing when nothing changed; a wheel press is named as its action runs.
void Tst_Dbus_Face::state_and_presses_reach_other_programs() {
    QDBusConnection bus = QDBusConnection::connectToBus(g_bus, QStringLiteral("face"));
    Buttons_Fixture f;
    Dbus_Face face([&f](const QString& name,
                        Dbus_Face::Answer answer) { f.window.run_action(name, std::move(answer)); },
                   nullptr);
    QString why;
    QVERIFY2(face.start(bus, why), qPrintable(why));
    f.window.attach_dbus_face(&face);
    const auto leave = qScopeGuard([&] {
        f.window.attach_dbus_face(nullptr);
        bus.unregisterService(QString::fromLatin1(Dbus_Face::service));
        bus.unregisterObject(QString::fromLatin1(Dbus_Face::path));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("face"));
    });
    QDBusConnection client = QDBusConnection::connectToBus(g_bus, QStringLiteral("client"));
    Face_Listener heard;
    QVERIFY(client.connect(
        QString::fromLatin1(Dbus_Face::service), QString::fromLatin1(Dbus_Face::path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
        &heard, SLOT(properties_changed(QString, QVariantMap, QStringList))));
    QVERIFY(client.connect(
        QString::fromLatin1(Dbus_Face::service), QString::fromLatin1(Dbus_Face::path),
        QString::fromLatin1(Dbus_Face::interface), QStringLiteral("ButtonPressed"), &heard,
        SLOT(button_pressed(QString, QString))));
    f.board->model.set_battery_voltage(13.2);
    f.board->model.set_temperature(24);
    f.run_for(3000); // the voltages' averages settle

    const QVariantMap shown = read_properties(client);
    QCOMPARE(shown.value(QStringLiteral("Connected")), QVariant(true));
    QCOMPARE(shown.value(QStringLiteral("PowerState")),
             QVariant(f.control<QLineEdit>("state_lineEdit")->text()));
    QVERIFY(qAbs(shown.value(QStringLiteral("BatteryVoltage")).toDouble() - 13.2) < 0.05);
    QCOMPARE(shown.value(QStringLiteral("BatteryVoltage")),
             QVariant(f.control<QLineEdit>("vAKB_lineEdit")->text().toDouble()));
    QCOMPARE(shown.value(QStringLiteral("OutputVoltage")),
             QVariant(f.control<QLineEdit>("uout_volt_lineEdit")->text().toDouble()));
    QCOMPARE(shown.value(QStringLiteral("Temperature")), QVariant(24.0));
    QCOMPARE(shown.value(QStringLiteral("LightLevel")),
             QVariant(f.control<QLineEdit>("vLIGHT_lineEdit")->text().toInt()));
    QCOMPARE(shown.value(QStringLiteral("Volume")),
             QVariant(f.slider("volume_horizontalSlider")->value()));
    QCOMPARE(shown.value(QStringLiteral("HardMute")),
             QVariant(f.control<QCheckBox>("hard_mute_checkBox")->isChecked()));

    heard.changes.clear();
    f.cycle();
    read_properties(client);
    QCOMPARE(heard.changes, QList<QVariantMap>{});

    f.board->model.set_temperature(31.5);
    std::optional<Dbus_Face::Outcome> outcome;
    f.window.run_action(QStringLiteral("volume-up"),
                        [&outcome](Dbus_Face::Outcome o) { outcome = o; });
    QCOMPARE(outcome, std::optional(Dbus_Face::Outcome::done));
    const int volume = f.slider("volume_horizontalSlider")->value();
    f.cycle();
    read_properties(client);
    const QVariantMap one_cycle{{QStringLiteral("Temperature"), 31.5},
                                {QStringLiteral("Volume"), volume}};
    QCOMPARE(heard.changes, QList<QVariantMap>{one_cycle});

    f.add_row({"Громкость +", "0x5c1", "0x6", "0x0", "", "", "", "0"});
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1500);
    read_properties(client);
    QCOMPARE(heard.presses, QStringList{QStringLiteral("Громкость +:short")});

    // Volts as the page shows them, with its two decimals and nothing beyond.
    f.board->model.set_battery_voltage(11.8);
    f.run_for(3000);
    const double volts = read_property(client, "BatteryVoltage").toDouble();
    QCOMPARE(QString::number(volts, 'f', 2), f.control<QLineEdit>("vAKB_lineEdit")->text());
    QVERIFY2(volts == QString::number(volts, 'f', 2).toDouble(),
             qPrintable(QString::number(volts, 'g', std::numeric_limits<double>::max_digits10)));

    // The board away: the measured values are unknown, said as such, and only those.
    heard.changes.clear();
    heard.invalidated.clear();
    f.board->plugged = false;
    f.window.session().hid.close();
    f.cycle();
    QCOMPARE(read_properties(client).value(QStringLiteral("Connected")), QVariant(false));
    const QVariantMap gone{{QStringLiteral("Connected"), false}};
    QCOMPARE(heard.changes, QList<QVariantMap>{gone});
    const QStringList measured{"PowerState", "BatteryVoltage", "OutputVoltage", "Temperature",
                               "LightLevel"};
    QCOMPARE(heard.invalidated, QList<QStringList>{measured});
    const QVariant not_connected(QString::fromLatin1(Dbus_Face::error_not_connected));
    for (const QString& name : measured) {
        QCOMPARE(read_property(client, qPrintable(name)), not_connected);
    }
    QCOMPARE(read_property(client, "Volume"), QVariant(volume));
    QCOMPARE(read_property(client, "Connected"), QVariant(false));

    // Back: every measured value is given anew, though it did not change meanwhile.
    heard.changes.clear();
    f.board->plugged = true;
    QVERIFY(f.window.session().hid.open());
    f.run_for(500);
    read_properties(client);
    QVERIFY(!heard.changes.isEmpty());
    for (const QString& name : measured) {
        QVERIFY2(heard.changes[0].contains(name), qPrintable(name));
    }
    QCOMPARE(read_property(client, "Temperature"), QVariant(31.5));
}

// The program on an X server and the bus of the test's own: --action reaches it, and so does
// an independent client of the bus.
void Tst_Dbus_Face::action_asked_of_the_running_program() {
    Xvfb_Server xvfb;
    const QString display = xvfb.start();
    if (display.isEmpty()) {
        QSKIP("no Xvfb");
    }
    Program_Home home;
    Child_Process board;
    board.process.setProcessEnvironment(home.environment());
    board.process.start(QStringLiteral(TABRIX_VIRTUAL_BOARD), {});
    QVERIFY(board.process.waitForStarted(process_start_ms));
    QTRY_VERIFY_WITH_TIMEOUT(home.board_serving(), process_start_ms);

    Child_Process tool;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_bus);
    tool.process.setProcessEnvironment(env);
    tool.process.start(home.program(QStringLiteral(TABRIX_EXECUTABLE)), {});
    QVERIFY(tool.process.waitForStarted(process_start_ms));

    // Done once the board is connected: until then the answer is "not now".
    QTRY_COMPARE_WITH_TIMEOUT(
        run_tool(home, {QStringLiteral("--action"), QStringLiteral("volume-up")}, {}).exit_code, 0,
        answer_ms);
    const Result unknown =
        run_tool(home, {QStringLiteral("--action"), QStringLiteral("louder")}, {});
    QCOMPARE(unknown.exit_code, exit_unknown_action);
    QCOMPARE(run_tool(home, {QStringLiteral("--show")}, display).exit_code, 0);
    // With a display and a copy running, the answers are the same and nothing else starts.
    const Result version = run_tool(home, {QStringLiteral("--version")}, display);
    QCOMPARE(version.exit_code, 0);
    QCOMPARE(version.out, QStringLiteral("tabrix " TABRIX_VERSION "\n"));
    const Result bogus = run_tool(home, {QStringLiteral("--bogus")}, display);
    QCOMPARE(bogus.exit_code, exit_usage);
    QVERIFY(bogus.err.contains(QStringLiteral("Usage: tabrix [options]")));
    QCOMPARE(tool.process.state(), QProcess::Running);
    if (!missing_tools({"gdbus"}).isEmpty()) {
        QSKIP("not installed: gdbus (an independent client of the bus)");
    }
    QProcess gdbus;
    QProcessEnvironment client_env = QProcessEnvironment::systemEnvironment();
    client_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_bus);
    gdbus.setProcessEnvironment(client_env);
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QString::fromLatin1(Dbus_Face::service), QStringLiteral("--object-path"),
                 QString::fromLatin1(Dbus_Face::path), QStringLiteral("--method"),
                 QStringLiteral("org.korvantexa.Tabrix1.Action"), QStringLiteral("volume-down")});
    QVERIFY(gdbus.waitForFinished(process_start_ms));
    QCOMPARE(gdbus.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed(), QStringLiteral("()"));

    // Introspected, with the properties' values as the other client reads them.
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("introspect"), QStringLiteral("--session"),
                 QStringLiteral("--dest"), QString::fromLatin1(Dbus_Face::service),
                 QStringLiteral("--object-path"), QString::fromLatin1(Dbus_Face::path)});
    QVERIFY(gdbus.waitForFinished(process_start_ms));
    QCOMPARE(gdbus.exitCode(), 0);
    const QString described = QString::fromUtf8(gdbus.readAllStandardOutput());
    for (const char* line :
         {"interface org.korvantexa.Tabrix1 {", "Action(in  s name);", "ButtonPressed(s name,",
          "readonly b Connected = true;", "readonly s PowerState = '",
          "readonly d BatteryVoltage = 12.", "readonly d OutputVoltage",
          "readonly d Temperature = ", "readonly i LightLevel = ", "readonly i Volume = ",
          "readonly b HardMute = "}) {
        QVERIFY2(described.contains(QString::fromLatin1(line)),
                 qPrintable(QStringLiteral("%1 not in:\n%2").arg(QLatin1String(line), described)));
    }
}

int main(int argc, char** argv) {
    Session_Bus bus;
    g_bus = bus.start();
    if (g_bus.isEmpty()) {
        g_missing = QStringLiteral("no session bus of the test's own (dbus-daemon)");
    }
    QApplication app(argc, argv);
    Tst_Dbus_Face test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbus_face.moc"
