// The virtual board program, driven as the tool drives a device: a raw socket in its own
// runtime directory, 65-byte reports, and commands on its standard input.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <csignal>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "board/board_model.h"
#include "board/fault_plan.h"
#include "board/unique_fd.h"
#include "hid/board_contract.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"

namespace {

// Starts the virtual board program as a child process with a private runtime directory, talks to
// it as a host over its device socket, and checks what comes back. Board_Process owns the process
// and its console: command writes a line to standard input and answer returns the next output line
// that does not start with "host ". Those "host " lines are recorded as events for saw_event. Host
// owns one stream socket and reads only through bounded polls, so a silent or closed device gives
// a short read instead of a hang. Each test starts a board, waits for its status answer, connects,
// reads the attribute bytes, and only then exchanges reports.
constexpr std::size_t payload = 2; // payload byte k is report byte k + 2
// Length of one frame in a board reply, as compared in frame_reaches_the_board; the expected
// arrays there have fields of 1 + 4 + 4 + 1 + 1 + 8 = 19 bytes.
constexpr std::size_t wire_frame_size = 19;
// These are upper bounds only: each wait returns as soon as its data is in, so large values cost
// time only when a check is about to fail.
constexpr int answer_timeout_ms = 2000;
constexpr int console_timeout_ms = 5000;
constexpr int end_timeout_ms = 5000;
constexpr int silence_ms = 300; // long enough to tell a lost reply from a prompt one
// The delay set on the board in faults. The check accepts three quarters of it (300 ms) so timer
// jitter passes, and a wait of a quarter (100 ms) is sure to end before the reply comes.
constexpr int played_delay_ms = 400;
// Keeps only the read, write and execute bits for user, group and others, so the 0700 and 0600
// comparisons ignore the file type bits in st_mode.
constexpr mode_t permission_bits = 0777;
// The board answers its console and ends within 100 ms at any load; the checks allow ten
// times that, so that a loaded machine does not fail them.
constexpr int responsive_ms = 1000;

using Report = std::array<std::uint8_t, hid_report_size>;

// Returns a zeroed report with the command code in byte 1. Byte 0 stays 0, and device_identity
// expects 0 in byte 0 of the reply as well.
Report request(std::uint8_t command) {
    Report report{};
    report[1] = command;
    return report;
}

// A reply carries the request's command code in byte 1. Tests compare it to tell which request a
// reply answers, which matters once replies are lost, late or queued.
int echo(const Report& reply) {
    return reply[1];
}

// Copies every byte of the report, zeros included, so the whole report goes out in one write.
QByteArray bytes_of(const Report& report) {
    return QByteArray(reinterpret_cast<const char*>(report.data()),
                      static_cast<qsizetype>(report.size()));
}

// Hardware trigger `index`, enabled: request layout trigger, enabled, 0, match, reply.
Report write_trigger(std::uint8_t index, const CanFrame& match, const CanFrame& reply) {
    // Offsets are within the payload: byte 0 is the index, byte 1 the enabled flag, byte 2 is left
    // 0, the match frame starts at byte 3, and the reply frame follows it directly.
    constexpr std::size_t enabled = 1;
    constexpr std::size_t match_at = 3;
    constexpr std::size_t reply_at = match_at + can_wire::frame_size;
    Report report = request(CMD_WRITE_HW_TRIGGER);
    // Both encodes write through this view. Payload offset 3 is therefore report byte 5.
    const auto body = std::span(report).subspan(payload);
    body[0] = index;
    body[enabled] = 1;
    encode_can_wire_frame(match, body.subspan(match_at).first<can_wire::frame_size>());
    encode_can_wire_frame(reply, body.subspan(reply_at).first<can_wire::frame_size>());
    return report;
}

// The host puts `frame` on the bus.
Report send_frame(const CanFrame& frame) {
    // The frame's encoding starts at report byte 2, right after byte 0 and the command code.
    Report report = request(CMD_CAN_SEND);
    encode_can_wire_frame(frame, std::span(report).subspan(payload).first<can_wire::frame_size>());
    return report;
}

// A standard-identifier frame with one data byte. Every other field keeps CanFrame's default.
CanFrame standard_frame(std::uint32_t id, std::uint8_t first_byte) {
    CanFrame frame;
    frame.std_id = id;
    frame.dlc = 1;
    frame.data[0] = first_byte;
    return frame;
}

// Gives the time left of a budget, clamped at zero. For example, a budget of 2000 with 2300 ms
// elapsed gives 0. This keeps poll and waitForReadyRead from ever getting a negative timeout; poll
// would wait without limit on one.
int remaining(const QElapsedTimer& clock, int timeout_ms) {
    return std::max(0, timeout_ms - static_cast<int>(clock.elapsed()));
}

// A host on the raw socket. Every wait is bounded.
class Host {
public:
    // Connects to the socket at path. If the path is too long for sun_path, or the connect fails,
    // fd stays invalid and connected() returns false.
    explicit Host(const QString& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        // The test is >= rather than > so that at least one byte of the zero-initialised sun_path
        // is left after the name as its terminator.
        if (static_cast<std::size_t>(name.size()) >= sizeof addr.sun_path) {
            return;
        }
        std::copy(name.begin(), name.end(), addr.sun_path);
        // The new socket is moved into fd only when connect succeeds; otherwise it goes out of
        // scope with this local.
        board::Unique_Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            fd = std::move(socket);
        }
    }

    bool connected() const { return fd.valid(); }
    bool at_end() const { return end_seen; }

    // Up to `size` bytes: fewer when the device closes or the time runs out.
    QByteArray read(std::size_t size, int timeout_ms) {
        QElapsedTimer clock;
        clock.start();
        QByteArray got;
        if (!fd.valid()) {
            return got;
        }
        // Loops until size bytes are in. Each poll gets only the time still left, so the whole
        // call stays within timeout_ms.
        while (static_cast<std::size_t>(got.size()) < size) {
            pollfd p{fd.get(), POLLIN, 0};
            // A return of 0 is a time-out and a negative one an error. Both end the read with the
            // bytes gathered so far, without marking the end.
            if (::poll(&p, 1, remaining(clock, timeout_ms)) <= 0) {
                break;
            }
            std::array<char, hid_report_size> chunk{};
            // Asks only for what is still missing, so bytes of a following report stay in the
            // socket for the next call. For example, size 65 with 10 bytes in asks for 55.
            const std::size_t want =
                std::min(chunk.size(), size - static_cast<std::size_t>(got.size()));
            const ssize_t n = ::recv(fd.get(), chunk.data(), want, 0);
            // recv returns 0 when the peer has closed. An error is treated as the end as well.
            // end_seen is never cleared afterwards.
            if (n <= 0) {
                end_seen = true;
                break;
            }
            // Appends exactly n bytes; the rest of chunk is not used.
            got.append(chunk.data(), n);
        }
        return got;
    }

    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE in the test process. The
    // call succeeds only if one send takes every byte. On an invalid fd the send fails and false
    // is returned.
    bool write(const QByteArray& data) {
        return ::send(fd.get(), data.data(), static_cast<std::size_t>(data.size()), MSG_NOSIGNAL) ==
               data.size();
    }
    bool send(const Report& report) { return write(bytes_of(report)); }

    // Only a whole report counts. A short read, from a time-out or a close, gives nullopt, and the
    // bytes it did get are discarded.
    std::optional<Report> reply(int timeout_ms = answer_timeout_ms) {
        const QByteArray got = read(hid_report_size, timeout_ms);
        if (static_cast<std::size_t>(got.size()) != hid_report_size) {
            return std::nullopt;
        }
        Report report{};
        std::copy(got.begin(), got.end(), report.begin());
        return report;
    }

    // True when the device closes the connection within the time.
    bool closed_by_device(int timeout_ms) {
        QElapsedTimer clock;
        clock.start();
        // Reads and drops anything still pending until the close shows, so unread replies ahead of
        // the close cannot hide it.
        while (!end_seen && remaining(clock, timeout_ms) > 0) {
            read(hid_report_size, remaining(clock, timeout_ms));
        }
        return end_seen;
    }

private:
    board::Unique_Fd fd;
    // Set by read once the peer has closed or recv failed; at_end and closed_by_device report it.
    bool end_seen = false;
};

// One run of the program with a runtime directory of its own.
class Board_Process {
public:
    // Creates an owner-only runtime directory under a fresh temporary home and passes it as
    // XDG_RUNTIME_DIR. Each run therefore gets its own socket path, and nothing from one test
    // reaches another. Standard error goes to the test's own, while standard output is kept for
    // reading as the console.
    explicit Board_Process(const QStringList& arguments = {}) {
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(run_dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run_dir());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start does not wait for the program. The first sure sign that it runs is the status
        // answer read in started().
        process.start(QStringLiteral(TABRIX_VIRTUAL_BOARD), arguments);
    }
    // The destructor body runs before any member is destroyed, so a program still running is
    // killed and waited for before home's directory is removed. A failing check therefore never
    // leaves the program behind.
    ~Board_Process() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(end_timeout_ms);
        }
    }
    Board_Process(const Board_Process&) = delete;
    Board_Process& operator=(const Board_Process&) = delete;

    QString run_dir() const { return home.filePath(QStringLiteral("run")); }
    QString device_dir() const {
        return run_dir() + u'/' + QString::fromLatin1(virtual_hid_folder);
    }
    // This must be the exact path the program creates; the tests check its existence and mode on
    // it directly.
    QString socket_path() const {
        return device_dir() + QStringLiteral("/tabrix-board") +
               QString::fromLatin1(virtual_hid_socket_suffix);
    }

    // True once the program answers: its device is served from then on, unless it was
    // started unplugged.
    bool started(bool plugged = true) {
        // status is the first line sent, so an answer also proves that the console is being read.
        // The plugged field tells a normal start from one with --unplugged.
        return command("status").startsWith(plugged ? QLatin1String("ok plugged=yes")
                                                    : QLatin1String("ok plugged=no"));
    }

    // The next line that is not an event, empty when none came in time.
    QString answer() {
        // Lines that saw_event read while waiting are returned first, in the order they came.
        if (!answers.isEmpty()) {
            return answers.takeFirst();
        }
        QElapsedTimer clock;
        clock.start();
        // Event lines are skipped here because next_line has already recorded them. A null line
        // means time ran out inside next_line; the loop tries again until the console budget is
        // used up.
        while (remaining(clock, console_timeout_ms) > 0) {
            const QString line = next_line(remaining(clock, console_timeout_ms));
            if (!line.isNull() && !is_event(line)) {
                return line;
            }
        }
        // Returns a null string on time-out. The callers' startsWith and QCOMPARE checks then fail
        // instead of blocking.
        return {};
    }

    // Sends one console line; its answer.
    QString command(const QByteArray& line) {
        // Does not wait for the write itself; answer() blocks until a line arrives. If saw_event
        // has queued answers, the first queued one is returned instead of this line's answer.
        process.write(line + '\n');
        return answer();
    }

    // Waits until `event` ("host connected", "host disconnected") has been seen `count` times.
    bool saw_event(const QString& event, int count) {
        QElapsedTimer clock;
        clock.start();
        // events.count counts equal entries. Asking for 2 therefore needs the event line twice
        // over the program's life, as in one_host_at_a_time after two hosts have left.
        while (events.count(event) < count && remaining(clock, console_timeout_ms) > 0) {
            const QString line = next_line(remaining(clock, console_timeout_ms));
            if (!line.isNull() && !is_event(line)) {
                // Other lines are kept for answer() so that waiting for an event loses no command
                // answer.
                answers << line;
            }
        }
        return events.count(event) >= count;
    }

    QProcess process;

private:
    // Only lines starting with "host " count as events. Every other line is treated as a command
    // answer.
    static bool is_event(const QString& line) { return line.startsWith(QLatin1String("host ")); }

    // One line of output, events recorded; null on time-out.
    QString next_line(int timeout_ms) {
        QElapsedTimer clock;
        clock.start();
        // waitForReadyRead may deliver only part of a line, so the loop continues until a whole
        // line can be read.
        while (!process.canReadLine()) {
            if (remaining(clock, timeout_ms) == 0 ||
                !process.waitForReadyRead(remaining(clock, timeout_ms))) {
                return {};
            }
        }
        // trimmed drops the newline and any blanks around it. A blank output line becomes an empty
        // string, not a null one.
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (is_event(line)) {
            events << line;
        }
        return line;
    }

    QTemporaryDir home;
    QStringList events;
    QStringList answers; // answers read while waiting for an event
};

mode_t mode_of(const QString& path) {
    struct stat info {};
    // lstat does not follow a final symlink. A missing path gives 0, which fails S_ISSOCK and
    // every mode comparison.
    return ::lstat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_mode : 0;
}

// Built once from the shared contract with the board's default vendor and product ids. These are
// the bytes a host reads first from a board started without --vid or --pid.
const QByteArray default_attributes = [] {
    const Virtual_Hid_Attributes ids =
        virtual_hid_attributes(board_usb_vendor_id, board_usb_product_id);
    return QByteArray(reinterpret_cast<const char*>(ids.data()), qsizetype(ids.size()));
}();

} // namespace

class Tst_Virtual_Board : public QObject {
    Q_OBJECT

private slots:
    void device_identity_data();
    void device_identity();
    void reports_split_and_joined();
    void one_host_at_a_time();
    void unplug_and_plug();
    void faults();
    void framing_faults();
    void trigger_storm();
    void console_lines_data();
    void console_lines();
    void sent_shows_the_boards_frames();
    void frame_reaches_the_board_data();
    void frame_reaches_the_board();
    void ends_cleanly_data();
    void ends_cleanly();
};

// Each row gives the program's arguments and the identity expected back. Only the option named in
// the row differs from the defaults row.
void Tst_Virtual_Board::device_identity_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("board_type");
    QTest::addColumn<int>("hardware_version");
    QTest::addColumn<int>("firmware_version");

    // The expected firmware version follows board::Identity's default instead of a literal, so it
    // stays right if that default changes.
    const int firmware = board::Identity{}.firmware_version;
    QTest::newRow("defaults") << QStringList{} << default_attributes << 2 << 4 << firmware;
    QTest::newRow("board type 3") << QStringList{QStringLiteral("--board-type"),
                                                 QStringLiteral("3")}
                                  << default_attributes << 3 << 4 << firmware;
    QTest::newRow("sniffer") << QStringList{QStringLiteral("--hardware-version"),
                                            QStringLiteral("100")}
                             << default_attributes << 2 << 100 << firmware;
    QTest::newRow("firmware 7") << QStringList{QStringLiteral("--firmware-version"),
                                               QStringLiteral("7")}
                                << default_attributes << 2 << 4 << 7;
    // The expected attributes are the bytes 0x12 0x34 0xbe 0xef, so a bare 1234 must be taken as
    // hex, just as 0xbeef is.
    QTest::newRow("other ids") << QStringList{QStringLiteral("--vid"), QStringLiteral("1234"),
                                              QStringLiteral("--pid"), QStringLiteral("0xbeef")}
                               << QByteArray::fromHex("1234beef") << 2 << 4 << firmware;
}

void Tst_Virtual_Board::device_identity() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, attributes);
    QFETCH(int, board_type);
    QFETCH(int, hardware_version);
    QFETCH(int, firmware_version);

    Board_Process board(arguments);
    QVERIFY(board.started());
    // The device directory must be owner-only, and the socket owner read and write only.
    QCOMPARE(mode_of(board.device_dir()) & permission_bits, mode_t{0700});
    QVERIFY(S_ISSOCK(mode_of(board.socket_path())));
    QCOMPARE(mode_of(board.socket_path()) & permission_bits, mode_t{0600});

    Host host(board.socket_path());
    QVERIFY(host.connected());
    // The attribute bytes come on connect, before any request is sent; a report sent first would
    // be read out of step.
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), attributes);
    QVERIFY(host.send(request(CMD_IDENTIFY)));
    const auto reply = host.reply();
    QVERIFY(reply);
    QCOMPARE(int((*reply)[0]), 0);
    QCOMPARE(echo(*reply), int(CMD_IDENTIFY));
    // In the identify payload, byte 0 is the board type, byte 2 the hardware version and byte 3
    // the firmware version. Byte 1 is not checked.
    QCOMPARE(int((*reply)[payload + 0]), board_type);
    QCOMPARE(int((*reply)[payload + 2]), hardware_version);
    QCOMPARE(int((*reply)[payload + 3]), firmware_version);
}

void Tst_Virtual_Board::reports_split_and_joined() {
    Board_Process board;
    QVERIFY(board.started());
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);

    // One report in two writes with a pause between: one reply, once it is whole.
    const QByteArray identify = bytes_of(request(CMD_IDENTIFY));
    // Ten bytes is well short of a report. The silent wait that follows shows the board keeps
    // partial input and does not answer it.
    constexpr qsizetype first_part = 10;
    QVERIFY(host.write(identify.left(first_part)));
    QVERIFY(!host.reply(silence_ms));
    QVERIFY(host.write(identify.mid(first_part)));
    auto reply = host.reply();
    QVERIFY(reply);
    QCOMPARE(echo(*reply), int(CMD_IDENTIFY));

    // Two reports in one write: two replies, in order, and nothing more.
    QVERIFY(host.write(bytes_of(request(CMD_CAN_STATUS)) + identify));
    reply = host.reply();
    QVERIFY(reply);
    QCOMPARE(echo(*reply), int(CMD_CAN_STATUS));
    reply = host.reply();
    QVERIFY(reply);
    QCOMPARE(echo(*reply), int(CMD_IDENTIFY));
    // A one-byte read that times out empty shows that no third reply was sent.
    QVERIFY(host.read(1, silence_ms).isEmpty());
}

void Tst_Virtual_Board::one_host_at_a_time() {
    Board_Process board;
    QVERIFY(board.started());

    // Held by pointer so that reset() can end this host in the middle of the test.
    auto first = std::make_unique<Host>(board.socket_path());
    QCOMPARE(first->read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);
    // Waiting for the event makes sure the board has taken this host before the second one
    // connects.
    QVERIFY(board.saw_event(QStringLiteral("host connected"), 1));

    Host second(board.socket_path());
    // The second connection gets no attributes and is closed by the device, while the first still
    // gets replies.
    QVERIFY(second.read(virtual_hid_attributes_size, answer_timeout_ms).isEmpty());
    QVERIFY(second.at_end());

    QVERIFY(first->send(request(CMD_IDENTIFY)));
    QVERIFY(first->reply());
    first.reset();
    QVERIFY(board.saw_event(QStringLiteral("host disconnected"), 1));

    // A host that only enumerates: attributes, then it closes.
    {
        Host enumerating(board.socket_path());
        QCOMPARE(enumerating.read(virtual_hid_attributes_size, answer_timeout_ms),
                 default_attributes);
    }
    // The count is 2 because the first host's disconnect is already recorded.
    QVERIFY(board.saw_event(QStringLiteral("host disconnected"), 2));

    Host next(board.socket_path());
    QCOMPARE(next.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);
    QVERIFY(next.send(request(CMD_IDENTIFY)));
    QVERIFY(next.reply());
}

void Tst_Virtual_Board::unplug_and_plug() {
    Board_Process board({QStringLiteral("--unplugged")});
    QVERIFY(board.started(false));
    // While unplugged there is no socket file, so a connect cannot succeed.
    QVERIFY(!QFileInfo::exists(board.socket_path()));
    QVERIFY(!Host(board.socket_path()).connected());

    QCOMPARE(board.command("plug"), QStringLiteral("ok plugged"));
    QCOMPARE(mode_of(board.socket_path()) & permission_bits, mode_t{0600});
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);
    QVERIFY(board.saw_event(QStringLiteral("host connected"), 1));

    QCOMPARE(board.command("unplug"), QStringLiteral("ok unplugged"));
    // Unplugging closes the live connection from the device side, and the socket file is removed
    // as well.
    QVERIFY(host.closed_by_device(answer_timeout_ms));
    QVERIFY(board.saw_event(QStringLiteral("host disconnected"), 1));
    QVERIFY(!QFileInfo::exists(board.socket_path()));
    QVERIFY(!Host(board.socket_path()).connected());

    QCOMPARE(board.command("plug"), QStringLiteral("ok plugged"));
    Host again(board.socket_path());
    QCOMPARE(again.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);
    QVERIFY(again.send(request(CMD_IDENTIFY)));
    QVERIFY(again.reply());
}

void Tst_Virtual_Board::faults() {
    Board_Process board;
    QVERIFY(board.started());
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);

    // A lost reply: the next request gets its own answer, never the lost one.
    QCOMPARE(board.command("drop 1"), QStringLiteral("ok drop 1"));
    QVERIFY(host.send(request(CMD_IDENTIFY)));
    // After "drop 1" the identify reply never comes. The status request right after is then the
    // one that must get its own echo.
    QVERIFY(!host.reply(silence_ms));
    QVERIFY(host.send(request(CMD_CAN_STATUS)));
    auto reply = host.reply();
    QVERIFY(reply);
    QCOMPARE(echo(*reply), int(CMD_CAN_STATUS));

    QCOMPARE(board.command("wrong-echo 1"), QStringLiteral("ok wrong-echo 1"));
    QVERIFY(host.send(request(CMD_IDENTIFY)));
    reply = host.reply();
    QVERIFY(reply);
    // "wrong-echo 1" changes the echo of exactly one reply; the identify sent next echoes
    // correctly again.
    QCOMPARE(echo(*reply), int(board::Fault_Plan::wrong_code(CMD_IDENTIFY)));
    QVERIFY(host.send(request(CMD_IDENTIFY)));
    reply = host.reply();
    QVERIFY(reply);
    QCOMPARE(echo(*reply), int(CMD_IDENTIFY));

    // A slow board: the reply comes, late.
    QCOMPARE(board.command("delay " + QByteArray::number(played_delay_ms)),
             QStringLiteral("ok delay %1 ms").arg(played_delay_ms));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.send(request(CMD_IDENTIFY)));
    reply = host.reply();
    QVERIFY(reply);
    // Accepts anything from 400 * 3 / 4 = 300 ms up, and reports the measured time on failure.
    QVERIFY2(clock.elapsed() >= played_delay_ms * 3 / 4,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(echo(*reply), int(CMD_IDENTIFY));

    // A reply the host gave up on still arrives, before the answer to the next request.
    QVERIFY(host.send(request(CMD_IDENTIFY)));
    // Waits only 100 ms, so the reply, delayed by 400 ms, has not come yet and is left unread in
    // the socket.
    QVERIFY(!host.reply(played_delay_ms / 4));
    // The console still answers while a delayed reply is pending, and delay 0 applies to the next
    // request.
    QCOMPARE(board.command("delay 0"), QStringLiteral("ok delay 0 ms"));
    QVERIFY(host.send(request(CMD_CAN_STATUS)));
    reply = host.reply();
    QVERIFY(reply);
    // The late identify reply comes first and the status reply after it, so replies keep the order
    // of their requests.
    QCOMPARE(echo(*reply), int(CMD_IDENTIFY));
    reply = host.reply();
    QVERIFY(reply);
    QCOMPARE(echo(*reply), int(CMD_CAN_STATUS));
}

// A host reads whole reports; a reply cut short leaves it with a short read, trailing junk
// shifts the next report by the junk's length.
void Tst_Virtual_Board::framing_faults() {
    // Both sizes come from the board's own Fault_Plan, so the test follows any change to them.
    constexpr auto cut_size = qsizetype(board::Fault_Plan::short_reply_bytes);
    constexpr auto junk_size = qsizetype(board::Fault_Plan::junk_bytes);
    Board_Process board;
    QVERIFY(board.started());
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);

    QCOMPARE(board.command("short 1"), QStringLiteral("ok short 1"));
    QCOMPARE(board.command("junk 1"), QStringLiteral("ok junk 1"));
    // Both faults show in status as armed once, before any reply has used them.
    QVERIFY(board.command("status").contains(QLatin1String(" short=1 junk=1 ")));

    QVERIFY(host.send(request(CMD_IDENTIFY)));
    // Asks for a report's worth and gets only cut_size bytes before the silence time ends.
    const QByteArray cut = host.read(hid_report_size, silence_ms);
    QCOMPARE(cut.size(), cut_size);

    QVERIFY(host.send(request(CMD_IDENTIFY)));
    const auto whole = host.reply();
    QVERIFY(whole);
    QCOMPARE(echo(*whole), int(CMD_IDENTIFY));
    QCOMPARE(cut, bytes_of(*whole).left(cut_size)); // the start of the same reply

    QVERIFY(host.send(request(CMD_CAN_STATUS)));
    // This read of a report's worth starts with the junk left from the previous reply, followed by
    // the front of the status reply.
    const QByteArray shifted = host.read(hid_report_size, answer_timeout_ms);
    QCOMPARE(shifted.size(), qsizetype(hid_report_size));
    QCOMPARE(shifted.left(junk_size), QByteArray(junk_size, char(board::Fault_Plan::junk_byte)));
    QCOMPARE(int(shifted[junk_size]), 0); // the status reply's report ID and echo, late
    QCOMPARE(int(shifted[junk_size + 1]), int(CMD_CAN_STATUS));
    // The previous read took 65 - junk_size bytes of the status reply, so exactly junk_size bytes
    // remain.
    QCOMPARE(host.read(hid_report_size, answer_timeout_ms).size(), junk_size); // its tail
    QVERIFY(host.read(1, silence_ms).isEmpty());
    // Each counter drops back to 0 after being used once.
    QVERIFY(board.command("status").contains(QLatin1String(" short=0 junk=0 ")));
}

// Two hardware triggers answer the display's acknowledgement with a block end, which the
// volkswagen display acknowledges again 10 ms later: the frames double every round until
// the bus is full. The program still answers its console and its host, and ends on SIGTERM.
void Tst_Virtual_Board::trigger_storm() {
    Board_Process board({QStringLiteral("--scenario"), QStringLiteral("volkswagen"),
                         QStringLiteral("--bitrate"), QStringLiteral("1000"),
                         QStringLiteral("--can-active")});
    QVERIFY(board.started());
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);
    const CanFrame acknowledgement = standard_frame(0x681, 0xB1);
    const CanFrame block_end = standard_frame(0x680, 0x10);
    // Each trigger write gets its own reply, read here so later replies are not taken for these.
    for (const std::uint8_t index : {0, 1}) {
        QVERIFY(host.send(write_trigger(index, acknowledgement, block_end)));
        QVERIFY(host.reply());
    }
    // A single frame from the console starts the chain.
    QVERIFY(board.command("frame 681 b1").startsWith(QLatin1String("ok frame ")));

    const QRegularExpression dropped_field(QStringLiteral(" bus-dropped=(\\d+)$"));
    QElapsedTimer clock;
    clock.start();
    qulonglong dropped = 0;
    // Polls status until bus-dropped, the last field of the line, is above zero. Every poll also
    // checks that the field is there.
    while (dropped == 0 && clock.elapsed() < console_timeout_ms) {
        const QRegularExpressionMatch field = dropped_field.match(board.command("status"));
        QVERIFY(field.hasMatch());
        dropped = field.captured(1).toULongLong();
    }
    QVERIFY2(dropped > 0, "the bus never filled");

    clock.restart();
    // The console and the host must each answer within responsive_ms while the bus is still full.
    QVERIFY(board.command("status").startsWith(QLatin1String("ok plugged=yes")));
    QVERIFY2(clock.elapsed() < responsive_ms, qPrintable(QString::number(clock.elapsed())));
    clock.restart();
    QVERIFY(host.send(request(CMD_CAN_STATUS)));
    const auto status = host.reply(responsive_ms);
    QVERIFY(status);
    QCOMPARE(echo(*status), int(CMD_CAN_STATUS));
    QVERIFY2(clock.elapsed() < responsive_ms, qPrintable(QString::number(clock.elapsed())));

    clock.restart();
    ::kill(static_cast<pid_t>(board.process.processId()), SIGTERM);
    // Ending must also be prompt and give exit code 0, and the socket file must be gone
    // afterwards.
    QVERIFY(board.process.waitForFinished(end_timeout_ms));
    QVERIFY2(clock.elapsed() < responsive_ms, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(board.process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(board.socket_path()));
}

void Tst_Virtual_Board::console_lines_data() {
    // Lines before the last set the scene and must answer ok.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("answer"); // the start of the last answer; empty: no answer at all

    const QString error = QStringLiteral("error:");
    const QString ok = QStringLiteral("ok ");
    QTest::newRow("unknown command") << QByteArray("jump") << error;
    QTest::newRow("word for a number") << QByteArray("battery abc") << error;
    QTest::newRow("light out of range") << QByteArray("light 1024") << error;
    QTest::newRow("negative count") << QByteArray("drop -1") << error;
    QTest::newRow("short without a count") << QByteArray("short") << error;
    QTest::newRow("short with a word") << QByteArray("short some") << error;
    QTest::newRow("junk beyond the range") << QByteArray("junk 1000001") << error;
    QTest::newRow("missing argument") << QByteArray("acc") << error;
    QTest::newRow("extra argument") << QByteArray("status now") << error;
    QTest::newRow("bad data byte") << QByteArray("frame 5c1 zz") << error;
    QTest::newRow("standard id too big") << QByteArray("frame 800 01") << error;
    QTest::newRow("nine data bytes") << QByteArray("frame 5c1 1 2 3 4 5 6 7 8 9") << error;
    QTest::newRow("frame line with bad type")
        << QByteArray("frame ID: STD=0x5c1   RTR: MAYBE   DLC: 1   DATA: 0x6") << error;
    QTest::newRow("unknown scenario") << QByteArray("scenario nowhere") << error;
    QTest::newRow("unknown button") << QByteArray("press nosuch 100") << error;
    QTest::newRow("button in a scenario without buttons")
        << QByteArray("press vol_up 100") << error;
    QTest::newRow("press, a pause without its hold")
        << QByteArray("scenario buttons\npress vol_up 100 200") << error;
    QTest::newRow("press, pause 0")
        << QByteArray("scenario buttons\npress vol_up 100 0 100") << error;
    // Seventeen numbers are a hold followed by eight pause-and-hold pairs: nine holds, one too
    // many. The next row has fifteen, which is eight holds, and is accepted.
    QTest::newRow("press, nine holds")
        << QByteArray("scenario buttons\npress vol_up 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1") << error;
    QTest::newRow("press, eight holds")
        << QByteArray("scenario buttons\npress vol_up 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1") << ok;
    QTest::newRow("short press") << QByteArray("scenario volvo\npress vol_up 100")
                                 << QStringLiteral("ok press vol_up 100 ms");
    QTest::newRow("long press") << QByteArray("scenario volvo\nPRESS Mode 1500")
                                << QStringLiteral("ok press mode 1500 ms");
    QTest::newRow("double press") << QByteArray("scenario opel\npress next 100 200 100")
                                  << QStringLiteral("ok press next 100 ms, pause 200 ms, 100 ms");
    QTest::newRow("screen off") << QByteArray("scenario opel\nscreen off")
                                << QStringLiteral("ok screen off");
    QTest::newRow("screen on") << QByteArray("scenario opel\nScreen ON")
                               << QStringLiteral("ok screen on");
    QTest::newRow("screen dimmed") << QByteArray("scenario opel\nscreen dim") << error;
    QTest::newRow("screen without a word") << QByteArray("scenario opel\nscreen") << error;
    QTest::newRow("screen without a scenario") << QByteArray("screen on") << error;
    QTest::newRow("screen in volkswagen") << QByteArray("scenario volkswagen\nscreen off")
                                          << QStringLiteral("error: no head-unit screen in "
                                                            "scenario volkswagen (only in opel)");
    // A very long line and one with binary bytes must each still get one error answer, not
    // several.
    QTest::newRow("very long line") << QByteArray(100000, 'a') << error;
    QTest::newRow("binary garbage") << QByteArray("\x01\xff\xfe\x00zz\x7f", 7) << error;
    // An empty answer column means the line gets no answer at all, so the next answer read must be
    // the status line.
    QTest::newRow("empty line") << QByteArray("") << QString();
    QTest::newRow("blanks") << QByteArray(" \t \r") << QString();
    QTest::newRow("comment") << QByteArray("# a note") << QString();
    QTest::newRow("keyword in capitals") << QByteArray("ACC On") << ok;
    QTest::newRow("battery") << QByteArray("battery 12.6") << ok;
    QTest::newRow("temperature below zero") << QByteArray("temperature -20.5") << ok;
    QTest::newRow("short frame") << QByteArray("frame 5c1 06 00") << ok;
    QTest::newRow("help") << QByteArray("help") << ok;
    QTest::newRow("short") << QByteArray("short 3") << QStringLiteral("ok short 3");
    QTest::newRow("junk") << QByteArray("JUNK 2") << QStringLiteral("ok junk 2");
    // A fresh board has put nothing on the bus.
    QTest::newRow("sent") << QByteArray("sent") << QStringLiteral("ok sent 0 of 0");
    QTest::newRow("sent 3") << QByteArray("sent 3") << QStringLiteral("ok sent 0 of 0");
    QTest::newRow("sent, the whole record")
        << QByteArray("sent 1024") << QStringLiteral("ok sent 0 of 0");
    QTest::newRow("sent clear") << QByteArray("Sent CLEAR") << QStringLiteral("ok sent cleared 0");
    QTest::newRow("sent, negative count") << QByteArray("sent -1") << error;
    // 1024 is accepted and 1025 refused: the upper bound for the count after sent.
    QTest::newRow("sent beyond the record") << QByteArray("sent 1025") << error;
    QTest::newRow("sent with a word") << QByteArray("sent all") << error;
    QTest::newRow("sent, two counts") << QByteArray("sent 3 4") << error;
    QTest::newRow("sent clear with a count") << QByteArray("sent clear 3") << error;
}

// Every line gets exactly its one answer, and the program goes on working.
void Tst_Virtual_Board::console_lines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, answer);

    Board_Process board;
    QVERIFY(board.started());
    // status follows the line so that there is always a final answer to check. If the line gave an
    // extra answer or none, status would not come where it is expected.
    board.process.write(line + "\nstatus\n");
    // Each newline inside line marks a scene-setting line before the last one. For example,
    // "scenario opel\nscreen off" has one newline, so one ok is read first.
    for (qsizetype scene = line.count('\n'); scene > 0; --scene) {
        const QString got = board.answer();
        QVERIFY2(got.startsWith(QLatin1String("ok ")), qPrintable(got));
    }
    if (!answer.isEmpty()) {
        const QString got = board.answer();
        QVERIFY2(got.startsWith(answer), qPrintable(got));
    }
    const QString status = board.answer();
    QVERIFY2(status.startsWith(QLatin1String("ok plugged=yes")), qPrintable(status));
}

// What a host puts on the bus shows in `sent`, oldest first, until `sent clear`.
void Tst_Virtual_Board::sent_shows_the_boards_frames() {
    Board_Process board({QStringLiteral("--can-active")});
    QVERIFY(board.started());
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);
    for (const CanFrame& frame : {standard_frame(0x680, 0xB6), standard_frame(0x123, 0x01)}) {
        QVERIFY(host.send(send_frame(frame)));
        QVERIFY(host.reply());
    }
    const QString first = QStringLiteral("sent ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xb6");
    const QString last = QStringLiteral("sent ID: STD=0x123   RTR: DATA   DLC: 1   DATA: 0x1");

    // sent answers with a header and then one line per frame, oldest first.
    QCOMPARE(board.command("sent"), QStringLiteral("ok sent 2 of 2"));
    QCOMPARE(board.answer(), first);
    QCOMPARE(board.answer(), last);
    QCOMPARE(board.command("sent 1"), QStringLiteral("ok sent 1 of 2"));
    QCOMPARE(board.answer(), last);
    QCOMPARE(board.command("sent clear"), QStringLiteral("ok sent cleared 2"));
    QCOMPARE(board.command("sent"), QStringLiteral("ok sent 0 of 0"));
    QVERIFY(board.started()); // the next line answers status: no frame line was left over
}

void Tst_Virtual_Board::frame_reaches_the_board_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("prescaler");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("wire"); // the frame as the board reports it

    // The 19 bytes the board is expected to report for this standard frame, written in fields of
    // 1, 4, 4, 1, 1 and 8 bytes. Both standard-frame rows share it.
    const QByteArray standard_5c1 = QByteArray::fromHex("00"
                                                        "000005c1"
                                                        "00000000"
                                                        "00"
                                                        "02"
                                                        "0600000000000000");
    QTest::newRow("short form") << QStringList{} << 40 << QByteArray("frame 5c1 06 00")
                                << standard_5c1;
    QTest::newRow("frame line") << QStringList{} << 40
                                << QByteArray("FRAME ID: STD=0x5c1   RTR: DATA   DLC: 2   DATA: "
                                              "0x6 0x0")
                                << standard_5c1;
    QTest::newRow("extended, 125 kbit/s")
        << QStringList{QStringLiteral("--bitrate"), QStringLiteral("125")} << 32
        << QByteArray("frame 18daf110 EXT 02 10 03")
        << QByteArray::fromHex("04"
                               "00000000"
                               "18daf110"
                               "00"
                               "03"
                               "0210030000000000");
}

// The host activates the bus with the prescaler of its bit rate, a vehicle node sends, and
// the host reads the frame from the board.
void Tst_Virtual_Board::frame_reaches_the_board() {
    QFETCH(QStringList, arguments);
    QFETCH(int, prescaler);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, wire);

    Board_Process board(arguments);
    QVERIFY(board.started());
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);

    Report activate = request(CMD_CAN_ACTIVATE);
    // In the activation payload, byte 0 is 1 and bytes 1 and 2 hold the prescaler, high byte
    // first. For example, 40 gives 0x00 0x28.
    activate[payload + 0] = 1;
    activate[payload + 1] = static_cast<std::uint8_t>(prescaler >> 8);
    activate[payload + 2] = static_cast<std::uint8_t>(prescaler);
    QVERIFY(host.send(activate));
    QVERIFY(host.reply());
    QVERIFY(board.command(command).startsWith(QLatin1String("ok frame ")));

    QElapsedTimer clock;
    clock.start();
    int waiting = 0;
    // Polls status until payload byte 1 is non-zero. Payload byte 0 must be non-zero on every
    // reply, and exactly one frame must be waiting at the end.
    while (waiting == 0 && clock.elapsed() < answer_timeout_ms) {
        QVERIFY(host.send(request(CMD_CAN_STATUS)));
        const auto status = host.reply();
        QVERIFY(status);
        QVERIFY((*status)[payload + 0] != 0);
        waiting = (*status)[payload + 1];
    }
    QCOMPARE(waiting, 1);
    QVERIFY(host.send(request(CMD_CAN_READ_ONE)));
    const auto reply = host.reply();
    QVERIFY(reply);
    // The frame in the reply starts at the payload offset and is compared byte for byte.
    QCOMPARE(bytes_of(*reply).mid(payload, wire_frame_size), wire);
}

void Tst_Virtual_Board::ends_cleanly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("quit") << QStringLiteral("quit");
    QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << QStringLiteral("SIGINT");
    QTest::newRow("end of input, then SIGTERM") << QStringLiteral("eof");
}

// A host still connected sees the device go; the socket file goes with it.
void Tst_Virtual_Board::ends_cleanly() {
    QFETCH(QString, how);

    Board_Process board;
    QVERIFY(board.started());
    Host host(board.socket_path());
    QCOMPARE(host.read(virtual_hid_attributes_size, answer_timeout_ms), default_attributes);

    const auto pid = static_cast<pid_t>(board.process.processId());
    // "quit" is answered on the console before the program ends; the signal paths give no answer
    // to read.
    if (how == QLatin1String("quit")) {
        QCOMPARE(board.command("quit"), QStringLiteral("ok bye"));
    } else if (how == QLatin1String("SIGINT")) {
        ::kill(pid, SIGINT);
    } else {
        if (how == QLatin1String("eof")) {
            board.process.closeWriteChannel();
            // With standard input closed, the program keeps running and still serves its host;
            // only the signal that follows ends it.
            QVERIFY(!board.process.waitForFinished(silence_ms));
            QVERIFY(host.send(request(CMD_IDENTIFY)));
            QVERIFY(host.reply());
        }
        ::kill(pid, SIGTERM);
    }
    QVERIFY(board.process.waitForFinished(end_timeout_ms));
    QCOMPARE(board.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.process.exitCode(), 0);
    // The host sees the close from the device after the process has ended.
    QVERIFY(host.closed_by_device(answer_timeout_ms));
    QVERIFY(!QFileInfo::exists(board.socket_path()));
}

QTEST_GUILESS_MAIN(Tst_Virtual_Board)
#include "tst_virtual_board.moc"
