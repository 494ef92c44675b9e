// The bridge end to end: the real program against the virtual board program, with clients of
// the project's own and python-can's socketcand interface.
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <optional>

#include "bridge_client.h"
#include "process_fixture.h"
#include "settings_fixture.h"

namespace {

constexpr int process_start_ms = 5000;
constexpr int board_serving_ms = 5000;
constexpr int connect_ms = 10000;
constexpr int answer_ms = 5000;
constexpr int frames_ms = 10000; // for frames of the board's bus to come through
constexpr int python_ms = 30000;
// The scenario's 0x1A0 comes every 100 ms and the poll fetches it within its 50 ms; a gap this
// long between two of them means the poll was held up.
constexpr qint64 poll_held_up_ms = 600;
constexpr int stall_drop_ms = 40000; // queue filled, then the stall limit
constexpr int sends_per_burst = 48;

// A frame line as the bridge writes it, its parts taken apart.
struct Frame_Line {
    QString kind; // "frame" or "rtr"
    QString id;
    qint64 time_us = 0;
    QString data;
};
std::optional<Frame_Line> frame_line(const QByteArray& message) {
    static const QRegularExpression form(
        QStringLiteral("^< (frame|rtr) ([0-9A-F]{3}|[0-9A-F]{8}) ([0-9]+)\\.([0-9]{6}) "
                       "([0-9A-F]*) >$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(message));
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return Frame_Line{m.captured(1), m.captured(2),
                      m.captured(3).toLongLong() * 1'000'000 + m.captured(4).toLongLong(),
                      m.captured(5)};
}

// The board, and the program with the bridge switched on in its settings file.
struct Bridge_Run {
    Bridge_Run() {
        program_path = home.program(QStringLiteral(TABRIX_EXECUTABLE));
        write_ini(QFileInfo(program_path).absolutePath() + QStringLiteral("/config.ini"),
                  {{"can_bridge_enabled", true}, {"can_bridge_port", int{port}}});
        board.process.setProcessEnvironment(home.environment());
        board.process.start(
            QStringLiteral(TABRIX_VIRTUAL_BOARD),
            {QStringLiteral("--scenario"), QStringLiteral("idle"), QStringLiteral("--can-active")});
        if (!board.process.waitForStarted(process_start_ms) ||
            !QTest::qWaitFor([&] { return home.board_serving(); }, board_serving_ms)) {
            return;
        }
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        program.process.setProcessEnvironment(env);
        program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.process.start(program_path, {});
        running =
            program.process.waitForStarted(process_start_ms) &&
            QTest::qWaitFor(
                [&] {
                    return board_command(board.process, "status").contains(" connected=yes") &&
                           board_command(board.process, "status").contains("can=active");
                },
                connect_ms);
    }

    // A client past the greeting (and open and rawmode when `raw`).
    std::unique_ptr<Bridge_Client> client(bool raw, int receive_buffer = 0) {
        std::unique_ptr<Bridge_Client> c;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < connect_ms) {
            c = std::make_unique<Bridge_Client>(port, receive_buffer);
            if (c->connected()) {
                break;
            }
            QTest::qWait(50); // the program is still starting
        }
        const bool greeted = c->message(answer_ms) == "< hi >";
        const bool opened =
            greeted && c->send("< open can0 >") && c->message(answer_ms) == "< ok >";
        if (raw && !(opened && c->send("< rawmode >") && c->message(answer_ms) == "< ok >")) {
            return nullptr;
        }
        return opened ? std::move(c) : nullptr;
    }

    // True once the board's record of what it put on the bus holds `line`.
    bool board_sent(const QByteArray& line) {
        return QTest::qWaitFor(
            [&] {
                const QByteArray answer = board_command(board.process, "sent 50");
                const int count = answer.split(' ').value(2).toInt();
                bool found = false;
                for (int i = 0; i < count; ++i) {
                    board.process.waitForReadyRead(answer_ms / 10);
                    found = found || board.process.readLine().trimmed() == "sent " + line;
                }
                return found;
            },
            answer_ms);
    }

    Program_Home home;
    std::uint16_t port = free_loopback_port();
    QString program_path;
    Child_Process board;
    Child_Process program;
    bool running = false;
};

} // namespace

class Tst_Can_Bridge_Process : public QObject {
    Q_OBJECT

private slots:
    void frames_both_ways();
    void stalled_client_does_not_hold_the_poll();
    void python_can_client();
};

// The board's frames in order with their fields and receive times; a client's frame on the
// board's bus and at the other clients, not back at itself.
void Tst_Can_Bridge_Process::frames_both_ways() {
    Bridge_Run run;
    QVERIFY(run.running);
    auto a = run.client(true);
    auto b = run.client(true);
    QVERIFY(a && b);

    const qint64 before_us = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (const QByteArray& line :
         {QByteArray("frame 18daf110 ext 02 10 03"), QByteArray("frame 5c1 06 00"),
          QByteArray("frame 123"),
          QByteArray("frame ID: STD=0x7df   RTR: REMOTE   DLC: 3   DATA: 0x0")}) {
        QVERIFY(board_command(run.board.process, line).startsWith("ok"));
    }
    const QList<QPair<QString, QString>> injected{
        {QStringLiteral("18DAF110"), QStringLiteral("021003")},
        {QStringLiteral("5C1"), QStringLiteral("0600")},
        {QStringLiteral("123"), QString()},
        {QStringLiteral("7DF"), QStringLiteral("3")}};
    qsizetype next = 0;
    int counter = -1; // byte 0 of the scenario's 0x1A0: one more each time, nothing lost
    int counted = 0;
    QElapsedTimer clock;
    clock.start();
    while ((next < injected.size() || counted < 5) && clock.elapsed() < frames_ms) {
        const QByteArray m = a->message(frames_ms);
        const std::optional<Frame_Line> f = frame_line(m);
        QVERIFY2(f, m.constData());
        QVERIFY(f->time_us >= before_us - 1'000'000 &&
                f->time_us <= QDateTime::currentMSecsSinceEpoch() * 1000 + 1'000'000);
        if (f->id == QStringLiteral("1A0")) {
            QCOMPARE(f->kind, QStringLiteral("frame"));
            QCOMPARE(f->data.size(), 16);
            const int now = f->data.left(2).toInt(nullptr, 16);
            QVERIFY2(counter < 0 || now == (counter + 1) % 256, m.constData());
            counter = now;
            ++counted;
        } else if (next < injected.size() && f->id == injected[next].first) {
            QCOMPARE(f->data, injected[next].second);
            QCOMPARE(f->kind, QLatin1String(f->id == QStringLiteral("7DF") ? "rtr" : "frame"));
            ++next;
        }
    }
    QCOMPARE(next, injected.size());

    QVERIFY(a->send("< send 321 2 aa 55 >"));
    QVERIFY(run.board_sent("ID: STD=0x321   RTR: DATA   DLC: 2   DATA: 0xaa 0x55"));
    QElapsedTimer seen;
    seen.start();
    bool at_b = false;
    while (!at_b && seen.elapsed() < frames_ms) {
        const std::optional<Frame_Line> f = frame_line(b->message(frames_ms));
        at_b = f && f->id == QStringLiteral("321") && f->data == QStringLiteral("AA55");
    }
    QVERIFY(at_b);
    // Everything a has been sent until b saw the frame, and none of it is a's own frame.
    QVERIFY(a->read(100));
    for (QByteArray m = a->message(0); !m.isEmpty(); m = a->message(0)) {
        QVERIFY2(!m.startsWith("< frame 321 "), m.constData());
    }
}

// One client stops reading while another sends a stream of frames: the reading client still
// gets the scenario's frames at the poll's pace, and the stalled one is dropped.
void Tst_Can_Bridge_Process::stalled_client_does_not_hold_the_poll() {
    Bridge_Run run;
    QVERIFY(run.running);
    auto stalled = run.client(true, 1024);
    auto reader = run.client(true);
    auto sender = run.client(false);
    QVERIFY(stalled && reader && sender);
    ::fcntl(sender->fd, F_SETFL, ::fcntl(sender->fd, F_GETFL) | O_NONBLOCK);
    QByteArray burst;
    for (int i = 0; i < sends_per_burst; ++i) {
        burst += "< send 123 8 1 2 3 4 5 6 7 8 >";
    }

    qint64 last_1a0_us = 0;
    qint64 longest_gap_us = 0;
    int echoes = 0;
    bool dropped = false;
    QElapsedTimer clock;
    clock.start();
    while (!dropped && clock.elapsed() < stall_drop_ms) {
        pollfd room{sender->fd, POLLOUT, 0}; // whole bursts only: a cut line would be garbage
        if (::poll(&room, 1, 0) > 0) {
            ::send(sender->fd, burst.constData(), std::size_t(burst.size()), MSG_NOSIGNAL);
        }
        QVERIFY(reader->read(20));
        for (QByteArray m = reader->message(0); !m.isEmpty(); m = reader->message(0)) {
            const std::optional<Frame_Line> f = frame_line(m);
            QVERIFY2(f, m.constData());
            if (f->id == QStringLiteral("1A0")) {
                if (last_1a0_us != 0) {
                    longest_gap_us = std::max(longest_gap_us, f->time_us - last_1a0_us);
                }
                last_1a0_us = f->time_us;
            } else if (f->id == QStringLiteral("123")) {
                ++echoes;
            }
        }
        pollfd p{stalled->fd, 0, 0}; // looks without reading: reading would be progress
        dropped = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
    }
    QVERIFY2(dropped, qPrintable(QStringLiteral("still connected after %1 frames").arg(echoes)));
    QVERIFY(echoes > 1000); // the stream that filled its queue went on to the reader
    QVERIFY2(longest_gap_us < poll_held_up_ms * 1000,
             qPrintable(QStringLiteral("0x1A0 gap %1 ms").arg(longest_gap_us / 1000)));
}

// python-can's socketcand interface as the client: it prints the board's frames and sends one.
void Tst_Can_Bridge_Process::python_can_client() {
    Bridge_Run run;
    QVERIFY(run.running);
    const QString script =
        QStringLiteral("import can, sys\n"
                       "bus = can.Bus(interface='socketcand', channel='can0', "
                       "host='127.0.0.1', port=%1)\n"
                       "bus.send(can.Message(arbitration_id=0x321, data=[0xaa, 0x55], "
                       "is_extended_id=False))\n"
                       "print('sent', flush=True)\n"
                       "for message in bus:\n"
                       "    print('%X %d %s' % (message.arbitration_id, message.dlc, "
                       "message.data.hex()), flush=True)\n")
            .arg(run.port);
    Child_Process python;
    // Started elsewhere than the source tree, whose can/ would stand in for python-can's.
    python.process.setWorkingDirectory(run.home.path());
    python.process.setProcessEnvironment(run.home.environment());
    python.process.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-I"), QStringLiteral("-c"), script});
    QVERIFY(python.process.waitForStarted(process_start_ms));
    const auto line_of_python = [&](const QByteArray& wanted) {
        return QTest::qWaitFor(
            [&] {
                while (python.process.canReadLine()) {
                    if (python.process.readLine().trimmed() == wanted) {
                        return true;
                    }
                }
                python.process.waitForReadyRead(answer_ms / 100);
                return false;
            },
            python_ms);
    };
    QVERIFY2(line_of_python("sent"), python.process.readAllStandardError().constData());
    QVERIFY(run.board_sent("ID: STD=0x321   RTR: DATA   DLC: 2   DATA: 0xaa 0x55"));
    QVERIFY(board_command(run.board.process, "frame 5c1 06 00").startsWith("ok"));
    QVERIFY2(line_of_python("5C1 2 0600"), python.process.readAllStandardError().constData());
    QVERIFY(board_command(run.board.process, "frame 18daf110 ext 02 10 03").startsWith("ok"));
    QVERIFY(line_of_python("18DAF110 3 021003"));
    QVERIFY(board_command(run.board.process, "frame 7ff").startsWith("ok"));
    QVERIFY(line_of_python("7FF 0"));
}

QTEST_MAIN(Tst_Can_Bridge_Process)
#include "tst_can_bridge_process.moc"
