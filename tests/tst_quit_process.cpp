// The program ends at a termination signal while it sends to a board that answers every
// exchange 3.2 s late: the signal is seen between two exchanges, not after the last line of
// what is being sent.
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <csignal>

#include "process_fixture.h"

namespace {

constexpr int process_start_ms = 5000;
constexpr int board_serving_ms = 5000;
constexpr int connect_ms = 5000;
constexpr int reply_late_ms = 3200;
// Twenty lines 3.2 s apart took a minute to send before a signal was seen; one exchange and the
// program's end take 4 s at most. The bound between the two leaves room for a loaded machine.
constexpr int end_ms = 15000;

} // namespace

class Tst_Quit_Process : public QObject {
    Q_OBJECT

private slots:
    void ends_while_a_timer_sends_to_a_slow_board_data();
    void ends_while_a_timer_sends_to_a_slow_board();
};

void Tst_Quit_Process::ends_while_a_timer_sends_to_a_slow_board_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("first_connection"); // the board slow from the start
    QTest::newRow("SIGTERM") << int{SIGTERM} << false;
    QTest::newRow("SIGINT") << int{SIGINT} << false;
    QTest::newRow("SIGHUP") << int{SIGHUP} << false;
    QTest::newRow("SIGTERM while the first connection reads") << int{SIGTERM} << true;
}

void Tst_Quit_Process::ends_while_a_timer_sends_to_a_slow_board() {
    QFETCH(int, signal_number);
    QFETCH(bool, first_connection);
    const Program_Home home;
    QVERIFY(home.valid());
    const QString program = home.program(QStringLiteral(TABRIX_EXECUTABLE));
    {
        QSettings ini(QFileInfo(program).dir().filePath(QStringLiteral("config.ini")),
                      QSettings::IniFormat);
        QStringList lines;
        for (int id = 1; id <= 20; ++id) {
            lines << QStringLiteral("ID: STD=0x%1   RTR: DATA   DLC: 1   DATA: 0x1").arg(id, 0, 16);
        }
        ini.setValue(QStringLiteral("can_timer_1_msg"), lines.join(QLatin1Char('\n')));
        ini.setValue(QStringLiteral("can_timer_1_interval"), 10);
        ini.setValue(QStringLiteral("can_timer_1_enabled"), true);
    }

    Child_Process board;
    board.process.setProcessEnvironment(home.environment());
    board.process.start(
        QStringLiteral(TABRIX_VIRTUAL_BOARD),
        {QStringLiteral("--scenario"), QStringLiteral("none"), QStringLiteral("--can-active")});
    QVERIFY(board.process.waitForStarted(process_start_ms));
    QVERIFY(QTest::qWaitFor([&] { return home.board_serving(); }, board_serving_ms));
    if (first_connection) {
        QVERIFY(board_command(board.process, "delay " + QByteArray::number(reply_late_ms))
                    .startsWith("ok"));
    }
    Child_Process tool;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    tool.process.setProcessEnvironment(env);
    tool.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.process.start(program, {});
    QVERIFY(tool.process.waitForStarted(process_start_ms));
    QVERIFY(QTest::qWaitFor(
        [&] { return board_command(board.process, "status").contains(" connected=yes"); },
        connect_ms));
    // The timer's frames go out; then every reply comes late, and an exchange is under way.
    if (!first_connection) {
        QVERIFY(QTest::qWaitFor(
            [&] { return board_command(board.process, "sent 0").split(' ').last().toInt() >= 20; },
            connect_ms));
        QVERIFY(board_command(board.process, "delay " + QByteArray::number(reply_late_ms))
                    .startsWith("ok"));
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return board_command(board.process, "status").contains(" replies-waiting=1"); },
        connect_ms));

    // The exchange under way is abandoned: the program ends long before its reply would come.
    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(tool.process.processId()), signal_number);
    QVERIFY(tool.process.waitForFinished(end_ms));
    QVERIFY2(ending.elapsed() < reply_late_ms / 2, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(tool.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process.exitCode(), 0);
}

QTEST_MAIN(Tst_Quit_Process)
#include "tst_quit_process.moc"
