#pragma once

// Wayland desktops of the test's own: sway or mutter, headless, each with a runtime folder of
// its own (and mutter with a session bus of its own), and wev as the window that has the focus
// and writes down the keys it gets.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include "process_fixture.h"
#include "xvfb_fixture.h"

inline constexpr int compositor_start_ms = 15000;
inline constexpr int compositor_look_ms = 50;

// A session bus of the test's own (dbus-daemon), ended when it leaves scope.
class Session_Bus {
public:
    ~Session_Bus() { stop(); }
    // Its address; empty when it did not start.
    QString start() {
        if (!missing_tools({"dbus-daemon"}).isEmpty()) {
            return {};
        }
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(compositor_start_ms)) {
            return {};
        }
        QByteArray address;
        while (!address.contains('\n') && daemon.waitForReadyRead(compositor_start_ms)) {
            address += daemon.readAllStandardOutput();
        }
        return QString::fromLatin1(address.trimmed());
    }
    void stop() { end_process(daemon); }

private:
    QProcess daemon;
};

// A compositor's process and the socket it serves, ended when it leaves scope.
class Headless_Compositor {
public:
    Headless_Compositor() = default;
    ~Headless_Compositor() { stop(); }
    Headless_Compositor(const Headless_Compositor&) = delete;
    Headless_Compositor& operator=(const Headless_Compositor&) = delete;

    // sway refuses to run as root: as root it runs as nobody, in a runtime folder that user
    // owns. Empty when it did not come up; `why` says what is missing.
    QString start_sway(QString& why) {
        if (!missing_tools({"sway"}).isEmpty()) {
            why = QStringLiteral("not installed: sway");
            return {};
        }
        if (!make_runtime(geteuid() == 0)) {
            why = QStringLiteral("no runtime folder for the compositor");
            return {};
        }
        const QString config = home.filePath(QStringLiteral("sway.config"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write("default_border none\n") < 0) {
            why = QStringLiteral("cannot write sway's configuration");
            return {};
        }
        file.close();
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(home.filePath(QStringLiteral("compositor.log")));
        process.setStandardErrorFile(home.filePath(QStringLiteral("compositor.log")));
        if (geteuid() == 0) {
            process.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                           QStringLiteral("--clear-groups"), QStringLiteral("sway"),
                           QStringLiteral("-c"), config});
        } else {
            process.start(QStringLiteral("sway"), {QStringLiteral("-c"), config});
        }
        return wait_for_socket(why);
    }

    // mutter on a session bus of its own, which `bus_address` then names.
    QString start_mutter(QString& why) {
        const QStringList missing = missing_tools({"mutter", "dbus-daemon"});
        if (!missing.isEmpty()) {
            why = QStringLiteral("not installed: ") + missing.join(u' ');
            return {};
        }
        if (!make_runtime(false)) {
            why = QStringLiteral("no runtime folder for the compositor");
            return {};
        }
        if (bus_address.isEmpty()) {
            bus_address = bus.start();
        }
        if (bus_address.isEmpty()) {
            why = QStringLiteral("dbus-daemon did not start");
            return {};
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_address);
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(home.filePath(QStringLiteral("compositor.log")));
        process.setStandardErrorFile(home.filePath(QStringLiteral("compositor.log")));
        process.start(QStringLiteral("mutter"),
                      {QStringLiteral("--headless"), QStringLiteral("--wayland"),
                       QStringLiteral("--no-x11"), QStringLiteral("--virtual-monitor"),
                       QStringLiteral("1280x800")});
        return wait_for_socket(why);
    }

    void stop() {
        end_process(process);
        bus.stop();
    }

    // Ends the compositor alone, and what it left in its runtime folder: its session bus stays,
    // for start_mutter to start it again on.
    void end_compositor() {
        end_process(process);
        for (const QString& name :
             QDir(runtime).entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::Files)) {
            QFile::remove(runtime + u'/' + name);
        }
        socket_path.clear();
    }

    QString socket() const { return socket_path; }
    // sway's IPC socket, for swaymsg.
    QString sway_ipc() const {
        const QStringList found =
            QDir(runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        return found.isEmpty() ? QString() : runtime + u'/' + found.first();
    }
    // What swaymsg answers for `arguments` ("-t get_tree", or a command).
    QString swaymsg(const QStringList& arguments) const {
        QProcess msg;
        msg.start(QStringLiteral("swaymsg"),
                  QStringList{QStringLiteral("-s"), sway_ipc()} + arguments);
        if (!msg.waitForFinished(compositor_start_ms)) {
            return {};
        }
        return QString::fromUtf8(msg.readAllStandardOutput());
    }
    QString session_bus() const { return bus_address; }
    QString log() const {
        QFile file(home.filePath(QStringLiteral("compositor.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    bool make_runtime(bool for_nobody) {
        if (!home.isValid()) {
            return false;
        }
        runtime = home.filePath(QStringLiteral("run"));
        if (!QDir().mkpath(runtime)) {
            return false;
        }
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        // The folders above it must let that user through.
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ExeOther);
        return !for_nobody || QProcess::execute(QStringLiteral("chown"),
                                                {QStringLiteral("nobody:nogroup"), runtime}) == 0;
    }

    QString wait_for_socket(QString& why) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < compositor_start_ms && process.state() != QProcess::NotRunning) {
            const QStringList sockets =
                QDir(runtime).entryList({QStringLiteral("wayland-*")}, QDir::System);
            for (const QString& name : sockets) {
                if (!name.endsWith(QLatin1String(".lock"))) {
                    socket_path = runtime + u'/' + name;
                    return socket_path;
                }
            }
            process.waitForFinished(compositor_look_ms);
        }
        why = QStringLiteral("the compositor did not come up: ") + log().right(600);
        return {};
    }

    QTemporaryDir home;
    QString runtime;
    QString socket_path;
    QString bus_address;
    QProcess process;
    Session_Bus bus;
};

// wev, a Wayland client whose window takes the focus and prints the events it gets; the keys
// are written down as Typing_Window does: text as typed, Enter "\n", Control, Alt and Win held
// "^", "!", "#" before the key.
class Key_Recorder {
public:
    ~Key_Recorder() { end_process(process); }

    static QString missing() {
        const QStringList m = missing_tools({"wev", "stdbuf"});
        return m.isEmpty() ? QString() : QStringLiteral("not installed: ") + m.join(u' ');
    }

    bool start(const QString& socket, const QProcessEnvironment& base) {
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { read(); });
        // Line-buffered: each event as soon as it comes.
        process.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("wev")});
        return process.waitForStarted(compositor_start_ms);
    }

    // True once wev holds the keyboard focus with a keymap.
    bool has_keyboard() const { return entered; }
    QString text() const { return received; }
    void clear() { received.clear(); }
    // When the last key press came (monotonic_ms()); -1 before any.
    std::int64_t last_key_ms() const { return last_key_at; }
    QString raw() const { return output.right(2000); }

private:
    void read() {
        pending += QString::fromUtf8(process.readAllStandardOutput());
        qsizetype end = 0;
        while ((end = pending.indexOf(u'\n')) >= 0) {
            const QString line = pending.left(end);
            pending.remove(0, end + 1);
            take(line);
        }
    }

    void take(const QString& line) {
        output += line + u'\n';
        if (line.contains(QLatin1String("wl_keyboard] enter"))) {
            entered = true;
        } else if (line.contains(QLatin1String("wl_keyboard] key:"))) {
            awaiting_sym = line.contains(QLatin1String("(pressed)"));
        } else if (line.contains(QLatin1String("depressed:"))) {
            depressed = line.section(QLatin1String("depressed:"), 1).trimmed();
        } else if (awaiting_sym && line.contains(QLatin1String("sym:"))) {
            awaiting_sym = false;
            last_key_at = monotonic_ms();
            write_down(line);
        }
    }

    // "sym: a            (97), utf8: 'a'"
    void write_down(const QString& line) {
        const QString sym = line.section(QLatin1String("sym:"), 1).trimmed().section(u' ', 0, 0);
        if (sym.endsWith(QLatin1String("_L")) || sym.endsWith(QLatin1String("_R"))) {
            return; // a modifier key itself
        }
        QString what;
        if (depressed.contains(QLatin1String("Control"))) {
            what += u'^';
        }
        if (depressed.contains(QLatin1String("Mod1"))) {
            what += u'!';
        }
        if (depressed.contains(QLatin1String("Mod4"))) {
            what += u'#';
        }
        const QString utf8 = line.section(QLatin1String("utf8: '"), 1);
        if (sym == QLatin1String("BackSpace")) {
            received.chop(1);
            return;
        }
        if (sym == QLatin1String("Tab")) {
            what += u'\t';
        } else if (sym == QLatin1String("Return")) {
            what += u'\n';
        } else if (what.isEmpty() && utf8.size() > 1) {
            what += utf8.chopped(1);
        } else if (sym.size() == 1) {
            what += sym;
        } else {
            what += u'<' + sym + u'>';
        }
        received += what;
    }

    QProcess process;
    QString pending;
    QString output;
    QString received;
    QString depressed;
    bool awaiting_sym = false;
    bool entered = false;
    std::int64_t last_key_at = -1;
};
