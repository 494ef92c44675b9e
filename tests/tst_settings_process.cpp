// The program's settings over a whole run against the virtual board: what another program wrote
// into its settings file is there again, key by key, after a termination signal ended it.
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

#include "process_fixture.h"
#include "settings_fixture.h"
#include "xvfb_fixture.h"

namespace {

constexpr int process_start_ms = 5000;
constexpr int board_serving_ms = 5000;
constexpr int connect_ms = 5000;
constexpr int end_ms = 10000;

// The program is run from a folder of its own, so its settings file beside it is this test's.
struct Run_Folder {
    Run_Folder() {
        QDir(home.path()).mkpath(QStringLiteral("bin"));
        copied = QFile::copy(QStringLiteral(TABRIX_EXECUTABLE), program()) &&
                 QFile::setPermissions(program(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    }
    QString program() const { return home.path() + QStringLiteral("/bin/tabrix"); }
    QString settings_file() const { return home.path() + QStringLiteral("/bin/config.ini"); }

    Program_Home home;
    bool copied = false;
};

// How a run ends: a signal sent to the program, or its X server going away (a log-out that
// ends the server first); or, with `edit`, a double-press delay of 777 typed into the window,
// then SIGKILL once the settings' save has had its 2 s.
struct Run_End {
    int signal_number = 0; // 0: the X server goes
    bool edit = false;
};

// Where the double-press delay's field lies in the window, on the CAN Buttons tab the window
// opens on, in English (C locale), its size fixed.
constexpr int delay_field_x = 210;
constexpr int delay_field_y = 497;
// The save comes within 2 s of the edit's first key; the kill a little after.
constexpr int kill_after_edit_ms = 2300;

// Starts the board and the program, waits until the program has found the board (its start,
// and with it the loading of the settings, is over), then ends the run. True when the program
// ended by itself: with exit code 0 after a signal.
bool run_until(const Run_Folder& folder, Run_End end) {
    Child_Process board;
    Child_Process program;
    board.process.setProcessEnvironment(folder.home.environment());
    board.process.start(
        QStringLiteral(TABRIX_VIRTUAL_BOARD),
        {QStringLiteral("--scenario"), QStringLiteral("idle"), QStringLiteral("--can-active")});
    if (!board.process.waitForStarted(process_start_ms) ||
        !QTest::qWaitFor([&] { return folder.home.board_serving(); }, board_serving_ms)) {
        return false;
    }
    QProcessEnvironment env = folder.home.environment();
    Xvfb_Server xvfb;
    if (end.signal_number != 0 && !end.edit) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY")); // no hot keys grabbed on a desktop the test runs on
    } else {
        const QString display = xvfb.start();
        if (display.isEmpty()) {
            return false;
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    program.process.setProcessEnvironment(env);
    program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process.start(folder.program(), {});
    if (!program.process.waitForStarted(process_start_ms) ||
        !QTest::qWaitFor(
            [&] { return board_command(board.process, "status").contains(" connected=yes"); },
            connect_ms)) {
        return false;
    }
    if (end.signal_number == 0 || end.edit) {
        // The board connects from the watch thread while the window may still be coming up;
        // its start is over once the window is on the screen (Xvfb has no tray).
        QProcess shown;
        QProcessEnvironment shown_env = QProcessEnvironment::systemEnvironment();
        shown_env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        shown.setProcessEnvironment(shown_env);
        shown.start(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral("Korvantexa Tabrix R44")});
        if (!shown.waitForFinished(connect_ms) || shown.exitCode() != 0) {
            end_process(shown);
            return false;
        }
        if (end.edit) {
            const QString window = QString::fromLatin1(shown.readAllStandardOutput()).trimmed();
            if (xdotool(xvfb.display(),
                        {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QString::number(delay_field_x), QString::number(delay_field_y),
                         QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("key"),
                         QStringLiteral("ctrl+a"), QStringLiteral("type"), QStringLiteral("777")})
                    .exit_code != 0) {
                return false;
            }
            QTest::qWait(kill_after_edit_ms);
            ::kill(static_cast<pid_t>(program.process.processId()), end.signal_number);
            return program.process.waitForFinished(end_ms) &&
                   program.process.exitStatus() == QProcess::CrashExit;
        }
        xvfb.stop(); // the program goes down with its X connection
        return program.process.waitForFinished(end_ms) &&
               program.process.exitStatus() == QProcess::NormalExit;
    }
    ::kill(static_cast<pid_t>(program.process.processId()), end.signal_number);
    return program.process.waitForFinished(end_ms) &&
           program.process.exitStatus() == QProcess::NormalExit && program.process.exitCode() == 0;
}

// The file's inode: a new one once the file has been replaced by a complete new one.
ino_t inode(const QString& path) {
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class Tst_Settings_Process : public QObject {
    Q_OBJECT

private slots:
    void kept_at_termination_data();
    void kept_at_termination();
    void fifo_as_settings_file();
    void edit_kept_when_killed();
};

void Tst_Settings_Process::kept_at_termination_data() {
    QTest::addColumn<int>("signal_number"); // 0: the X server goes away
    QTest::newRow("SIGTERM") << int{SIGTERM};
    QTest::newRow("SIGINT") << int{SIGINT};
    QTest::newRow("SIGHUP") << int{SIGHUP};
    if (missing_tools({"Xvfb", "xdotool"}).isEmpty()) {
        QTest::newRow("X server gone") << 0;
    }
}

// Each key as written by another program, the unknown keys too; a second run leaves the same
// bytes as the first.
void Tst_Settings_Process::kept_at_termination() {
    QFETCH(int, signal_number);
    const Run_Folder folder;
    QVERIFY(folder.home.valid() && folder.copied);
    write_ini(folder.settings_file(), all_keys_changed() + unknown_keys());
    const ino_t written = inode(folder.settings_file());

    QVERIFY(run_until(folder, {signal_number}));
    QVERIFY(inode(folder.settings_file()) != written); // saved, not just left as it was
    const QByteArray first = file_bytes(folder.settings_file());
    compare_ini(folder.settings_file(), all_keys_changed() + unknown_keys());
    const QSettings ini(folder.settings_file(), QSettings::IniFormat);
    QCOMPARE(ini.allKeys().size(), all_keys_changed().size() + unknown_keys().size());

    QVERIFY(run_until(folder, {signal_number}));
    QCOMPARE(file_bytes(folder.settings_file()), first);
}

// A FIFO named config.ini is never opened: the program starts, ends at the signal, and leaves
// the FIFO beside the file it writes.
void Tst_Settings_Process::fifo_as_settings_file() {
    const Run_Folder folder;
    QVERIFY(folder.home.valid() && folder.copied);
    QCOMPARE(::mkfifo(QFile::encodeName(folder.settings_file()).constData(), 0600), 0);
    QVERIFY(run_until(folder, {SIGTERM}));
    struct stat kept = {};
    QCOMPARE(
        ::lstat(
            QFile::encodeName(folder.settings_file() + QStringLiteral(".unreadable")).constData(),
            &kept),
        0);
    QVERIFY(S_ISFIFO(kept.st_mode));
    QVERIFY(QFileInfo(folder.settings_file()).isFile());
    compare_ini(folder.settings_file(), {{"can_bridge_port", 29536}});
}

// An edit in the window reaches the file within 2 s: a kill that gives the program no chance to
// save (a crash, a compositor gone, the power cut) loses nothing older.
void Tst_Settings_Process::edit_kept_when_killed() {
    if (!missing_tools({"Xvfb", "xdotool"}).isEmpty()) {
        QSKIP("needs Xvfb and xdotool");
    }
    const Run_Folder folder;
    QVERIFY(folder.home.valid() && folder.copied);
    write_ini(folder.settings_file(), {{"cB_dblPush_delay", 500}});
    QVERIFY(run_until(folder, {SIGKILL, true}));
    const QSettings ini(folder.settings_file(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("cB_dblPush_delay")).toInt(), 777);
}

QTEST_MAIN(Tst_Settings_Process)
#include "tst_settings_process.moc"
