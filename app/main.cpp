#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFont>
#include <QSessionManager>
#include <QTextStream>
#include <array>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "app/command_line.h"
#include "app/dbus_face.h"
#include "app/decode_command.h"
#include "app/single_instance.h"
#include "app/translation.h"
#include "app/widget.h"
#include "os/unix_signal_watch.h"

namespace {
const QString rise_up_message = QStringLiteral("Rise up!");
const QString show_message = QStringLiteral("Show!");
// An action may wait for the board's settings to be read (Widget::action_wait_ms).
constexpr int action_timeout_ms = 25'000;
constexpr int rise_up_timeout_ms = 5000;
// A session's end, a service stop and Ctrl+C all end the program through its quit path.
constexpr std::array<int, 3> termination_signals{SIGTERM, SIGINT, SIGHUP};

// A log-out may take the X server away before the program hears of it; the X connection's
// loss then ends the process through exit() from inside the event loop, and main never
// unwinds to the window's destructor. The settings are saved on that way out too.
Widget* window_to_save_at_exit = nullptr;

void save_at_exit() {
    if (window_to_save_at_exit != nullptr) {
        window_to_save_at_exit->save_settings();
    }
}
// --action: the running copy does it, asked over the session bus. Needs no display.
int ask_running_copy(int argc, char* argv[], const QString& action) {
    const QCoreApplication core(argc, argv);
    QTextStream err(stderr);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err << "tabrix: no session bus, so no running copy to ask: " << bus.lastError().message()
            << '\n';
        return exit_no_copy;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(Dbus_Face::service), QString::fromLatin1(Dbus_Face::path),
        QString::fromLatin1(Dbus_Face::interface), QStringLiteral("Action"));
    call << action;
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, action_timeout_ms);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return 0;
    }
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        err << "tabrix: Korvantexa Tabrix is not running\n";
        return exit_no_copy;
    }
    err << "tabrix: " << reply.errorMessage() << '\n';
    if (reply.errorName() == QLatin1String(Dbus_Face::error_unknown_action)) {
        return exit_unknown_action;
    }
    // Refused now, or no answer in time: no copy answered.
    return reply.errorName() == QLatin1String(Dbus_Face::error_not_now) ? exit_not_now
                                                                        : exit_no_copy;
}

} // namespace

int main(int argc, char* argv[]) {
    // Read before any window exists: the answers need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const Command_Line line = parse_command_line(arguments);
    switch (line.run) {
    case Command_Line::Run::help:
        QTextStream(stdout) << command_line_usage();
        return 0;
    case Command_Line::Run::version:
        QTextStream(stdout) << "tabrix " TABRIX_VERSION "\n";
        return 0;
    case Command_Line::Run::usage_error:
        QTextStream(stderr) << "tabrix: " << line.error << "\n\n" << command_line_usage();
        return exit_usage;
    case Command_Line::Run::unknown_action:
        QTextStream(stderr) << "tabrix: " << line.error << '\n';
        return exit_unknown_action;
    case Command_Line::Run::action:
        return ask_running_copy(argc, argv, line.action);
    case Command_Line::Run::decode:
        return decode_log(line.database, line.log);
    case Command_Line::Run::show:
    case Command_Line::Run::start:
        break;
    }
    const bool show = line.run == Command_Line::Run::show;

    // Qt 6 reads and writes UTF-8 throughout: the Russian texts need no codec set-up.
    QApplication app(argc, argv);
    // A Wayland desktop finds the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvantexa.tabrix"));
    // The tray keeps the program running while no window is visible; the window itself
    // ends the event loop when the user quits.
    QApplication::setQuitOnLastWindowClosed(false);
    // The window's fixed layout is drawn for an 8-point interface font.
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);

    // Installed first, so a termination signal from the very start still ends the program
    // through its quit path (it waits in the event loop's queue until the loop runs).
    Unix_Signal_Watch signal_watch(termination_signals);
    Single_Instance instance(
        Single_Instance::default_server_path(QApplication::applicationFilePath()));
    if (instance.is_running()) {
        instance.send_message(show ? show_message : rise_up_message, rise_up_timeout_ms);
        return 0;
    }

    const Ui_Translation translation;
    auto window = std::make_unique<Widget>();
    QObject::connect(&instance, &Single_Instance::message_received, window.get(),
                     &Widget::message_arrived);
    QObject::connect(&signal_watch, &Unix_Signal_Watch::termination_requested, window.get(),
                     &Widget::request_quit);
    window->termination_signalled = &Unix_Signal_Watch::signalled;
    // A session manager asks before the log-out.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(),
                     [w = window.get()](QSessionManager&) { w->save_settings(); });
    // Registered after the window has read its settings, so what saving needs of Qt's own
    // statics is torn down after this runs.
    window_to_save_at_exit = window.get();
    std::atexit(save_at_exit);
    window->show_if_no_tray();
    if (show) {
        window->run_action(QString::fromLatin1(action_show), [](Dbus_Face::Outcome) {});
    }
    // The face on the session bus; the program works on without one.
    Dbus_Face face(
        [w = window.get()](const QString& name, Dbus_Face::Answer answer) {
            w->run_action(name, std::move(answer));
        },
        nullptr);
    QString why;
    window->show_dbus_face(face.start(QDBusConnection::sessionBus(), why), why);
    window->attach_dbus_face(&face);

    const int code = QApplication::exec();
    window->attach_dbus_face(nullptr);
    window_to_save_at_exit = nullptr;
    window.reset();
    return code;
}
