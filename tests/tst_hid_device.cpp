// The board object: exchanges, the search for the board, and the device watch, against
// the board model in-process.
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/board_access.h"
#include "app/widget.h"
#include "hid/board_contract.h"
#include "hid/device_watch.h"
#include "hid/hid_device.h"
#include "hid/hidapi_backend.h"
#include "hid/virtual_backend.h"
#include "poll_fixture.h"
#include "protocol/commands.h"
#include "task_runner.h"
#include "test_board.h"

namespace {

// The debug lines written while it lives.
class Debug_Capture {
public:
    // Clears the shared list and installs a handler that keeps debug messages only, saving the
    // handler it replaces. Other message types are dropped, not passed on, while it lives. The
    // handler is a capture-less lambda so it converts to a plain function pointer, which is why
    // the lines live in a function-static list instead of in the object.
    Debug_Capture() {
        lines().clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtDebugMsg) {
                    lines() << text;
                }
            });
    }
    // Puts back the handler saved at construction; the captured lines stay readable afterwards.
    ~Debug_Capture() { qInstallMessageHandler(previous); }
    // Copying is deleted so the one handler install is undone exactly once.
    Debug_Capture(const Debug_Capture&) = delete;
    Debug_Capture& operator=(const Debug_Capture&) = delete;

    // A single list shared by every capture, reachable from the capture-less handler. The
    // constructor clears it, so only one capture should be alive at a time.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler previous = nullptr;
};

// A board object that found the in-process board.
struct Open_Board {
    // The device's clock reads the board model's now_ms, so waits and timeouts advance model time,
    // not wall time. The input wait also comes from the board. init with the board's IDs has to
    // come before open, and a failed open is recorded as a test failure.
    Open_Board() : board(Test_Board::create()), device(Hid_Backends{board}) {
        device.init(board_usb_vendor_id, board_usb_product_id);
        device.set_clock([b = board.get()] { return b->now_ms; });
        device.set_input_wait(board->input_wait());
        QVERIFY(device.open());
    }
    // Declared before device, so members are built in that order and board exists when the
    // device's backends are made from it.
    std::shared_ptr<Test_Board> board;
    Hid_Device device;
};

Hid_Device::Payload payload_of(std::initializer_list<std::uint8_t> bytes) {
    // Copies the given bytes to the front of a zeroed payload; the rest stays 0, so payload_of({})
    // is all zeros.
    Hid_Device::Payload p{};
    std::copy(bytes.begin(), bytes.end(), p.begin());
    return p;
}

// One exchange, awaited to its end.
bool exchange_with(Hid_Device& device, std::uint8_t command, Hid_Device::Reply* reply,
                   const Hid_Device::Payload* payload) {
    return run_task(device.exchange(command, reply, payload));
}

// How the exchange test breaks the exchange. closed closes the device beforehand, so nothing is
// written.
enum class Fault { none, wrong_echo, lost, late, closed };

// Either the first connection's replies are cut to cut_size bytes, or each of them is followed by
// junk_size extra bytes.
enum class Framing { short_reply, junk_after_reply };

// A virtual device of the test's own that breaks its report framing on its first
// connection and answers properly on the next: each request gets its echo back.
class Fake_Device {
public:
    // Bytes kept of each reply on the faulty connection under short_reply.
    static constexpr std::size_t cut_size = 30;
    // Bytes of 0x55 appended after each reply on the faulty connection under junk_after_reply.
    static constexpr std::size_t junk_size = 10;

    // Listens on fake.sock in the given directory, which the virtual backend is then pointed at.
    // ok is false if bind or listen failed. The server thread starts at once and runs until
    // destruction.
    Fake_Device(const QString& directory, Framing framing) : framing(framing) {
        const std::string path = (directory + QStringLiteral("/fake.sock")).toStdString();
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), addr.sun_path);
        ok = ::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
             ::listen(listener, 4) == 0;
        server = std::thread([this] { serve(); });
    }
    // stop ends both poll loops within one 20 ms slice. The thread is joined before the listener
    // is closed, so it never polls a closed descriptor.
    ~Fake_Device() {
        stop = true;
        server.join();
        ::close(listener);
    }
    Fake_Device(const Fake_Device&) = delete;
    Fake_Device& operator=(const Fake_Device&) = delete;

    bool ok = false;
    // Accepted connections so far. The server thread counts them and the test thread reads them,
    // hence atomic.
    std::atomic<int> connections{0};

private:
    // Polls in 20 ms slices so the stop flag is noticed. Returns true once fd is readable, and
    // false only when stopping.
    bool wait_readable(int fd) {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                return true;
            }
        }
        return false;
    }

    // Each accepted connection first receives the virtual HID attributes for the board's IDs.
    // Requests are then assembled to a full Hid_Report, possibly over several recv calls, and each
    // complete one is echoed back.
    void serve() {
        while (wait_readable(listener)) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // Post-increment: only the connection counted as 0 is faulty, so the second connection
            // answers properly.
            const bool faulty = connections++ == 0;
            const Virtual_Hid_Attributes ids =
                virtual_hid_attributes(board_usb_vendor_id, board_usb_product_id);
            [[maybe_unused]] ssize_t n = ::send(fd, ids.data(), ids.size(), MSG_NOSIGNAL);
            Hid_Report request{};
            std::size_t got = 0;
            while (wait_readable(fd)) {
                const ssize_t r = ::recv(fd, request.data() + got, request.size() - got, 0);
                // A closed peer or an error ends this connection, and the outer loop waits for the
                // next one.
                if (r <= 0) {
                    break;
                }
                got += static_cast<std::size_t>(r);
                if (got < request.size()) {
                    continue;
                }
                // Reset so the next request is assembled from the start of the buffer.
                got = 0;
                std::vector<std::uint8_t> reply(request.begin(), request.end());
                // A short reply leaves the reader waiting for bytes that never come, and junk
                // makes the next reply start inside these extra bytes.
                if (faulty && framing == Framing::short_reply) {
                    reply.resize(cut_size);
                } else if (faulty) {
                    reply.insert(reply.end(), junk_size, 0x55);
                }
                n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    Framing framing;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread server;
};

// A hidraw node played by a datagram socket pair: the program's end is handed to the hidraw
// handle as the node's descriptor; the test answers on the other end, from the event loop.
struct Socket_Node : Hid_Backend {
    // SEQPACKET keeps each send a separate message that arrives whole, and NONBLOCK keeps reads on
    // the program's end from blocking. An empty file named hidraw7 is created in the temporary
    // directory, so the node's path exists and its removal can be observed. ok is false if either
    // step failed.
    Socket_Node() {
        ok = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds.data()) ==
             0;
        node = dir.filePath(QStringLiteral("hidraw7")).toStdString();
        QFile file(QString::fromStdString(node));
        ok = ok && file.open(QIODevice::WriteOnly);
        // The notifier on the test's end calls answer from the event loop whenever a request is
        // readable. An exchange is therefore answered only while the event loop runs.
        answering = std::make_unique<QSocketNotifier>(fds[1], QSocketNotifier::Read);
        QObject::connect(answering.get(), &QSocketNotifier::activated, [this] { answer(); });
    }
    // fds[0] is not closed here; it was handed to the hidraw handle by open.
    ~Socket_Node() override { ::close(fds[1]); }
    Socket_Node(const Socket_Node&) = delete;
    Socket_Node& operator=(const Socket_Node&) = delete;

    std::vector<std::string> enumerate() override { return {node}; }
    // Every open succeeds with a hidraw handle on fds[0] that carries the board's vendor and
    // product IDs.
    Hid_Open_Result open(const std::string& path) override {
        return {make_hidraw_handle(fds[0], path, {board_usb_vendor_id, board_usb_product_id}), 0,
                std::nullopt};
    }

    // Each request as hidraw hands it on (65 bytes, the report ID first) is answered with its
    // echo and 0x2A, as the board's 64 bytes without an ID, after `delay_ms`; or not at all.
    void answer() {
        Hid_Report request{};
        const ssize_t got = ::recv(fds[1], request.data(), request.size() + 1, 0);
        // The size recv returned is kept, so a test can check how many bytes the program wrote for
        // each request.
        sizes.push_back(static_cast<int>(got));
        if (silent) {
            return;
        }
        // The reply goes out from the event loop after delay_ms, and the command is taken from
        // request[1], after the report ID. The reply is 64 bytes: the command, then 0x2A, then
        // zeros.
        QTimer::singleShot(delay_ms, [this, command = request[1]] {
            const std::array<std::uint8_t, 64> reply{command, 0x2A};
            [[maybe_unused]] const ssize_t sent = ::send(fds[1], reply.data(), reply.size(), 0);
        });
    }

    QTemporaryDir dir;
    std::string node;
    std::array<int, 2> fds{-1, -1};
    bool ok = false;
    std::unique_ptr<QSocketNotifier> answering;
    std::vector<int> sizes; // of the requests the board end got
    // Delay before each reply in ms. With 0, the reply goes out on a later pass of the event loop.
    int delay_ms = 0;
    // When set, requests are still recorded but never answered.
    bool silent = false;
};

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Framing)
Q_DECLARE_METATYPE(std::vector<std::string>)

class Tst_Hid_Device : public QObject {
    Q_OBJECT

private slots:
    void exchange_data();
    void exchange();
    void payload_absent_repeats_previous();
    void drop_only_while_a_late_reply_may_wait();
    void late_reply_of_same_command_is_not_taken_data();
    void late_reply_of_same_command_is_not_taken();
    void broken_framing_closes_until_found_again_data();
    void broken_framing_closes_until_found_again();
    void hidraw_node_exchanges_on_its_descriptor();
    void reply_wakes_the_event_loop_and_the_bound_ends_the_wait();
    void other_device_is_opened_read_and_closed_first_data();
    void other_device_is_opened_read_and_closed_first();
    void search_stops_after_64_interfaces_data();
    void search_stops_after_64_interfaces();
    void unplugged_board_is_closed_by_next_open();
    void suspend_closes_and_skips_one_pass();
    void watch_thread_finds_and_loses_the_board();
    void refused_board_is_reported_until_it_opens();
    void refused_other_device_is_not_reported();
    void window_says_why_the_board_cannot_be_opened();
    void hidraw_ids_from_uevent_line_data();
    void hidraw_ids_from_uevent_line();
};

void Tst_Hid_Device::exchange_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("result");
    // The number of exchanges the board saw. A closed device sends none.
    QTest::addColumn<int>("writes");
    QTest::newRow("answered") << Fault::none << true << 1;
    QTest::newRow("wrong echo: false, reply untouched") << Fault::wrong_echo << false << 1;
    QTest::newRow("lost reply: false, reply untouched") << Fault::lost << false << 1;
    QTest::newRow("late reply: false, reply untouched") << Fault::late << false << 1;
    QTest::newRow("closed: nothing sent") << Fault::closed << false << 0;
}

void Tst_Hid_Device::exchange() {
    QFETCH(Fault, fault);
    QFETCH(bool, result);
    QFETCH(int, writes);
    Open_Board b;
    QVERIFY(b.device.connected);
    switch (fault) {
    case Fault::none:
        break;
    case Fault::wrong_echo:
        b.board->faults.wrong_echo_replies = 1;
        break;
    case Fault::lost:
        b.board->faults.drop_replies = 1;
        break;
    case Fault::late:
        // 5000 ms is longer than the exchange's wait, so the exchange gives up before the reply
        // comes.
        b.board->faults.delay_ms = 5000;
        break;
    case Fault::closed:
        b.device.close();
        break;
    }
    Hid_Device::Reply reply;
    // Filled with 0xEE so the test can show that a failed exchange leaves every byte as it was.
    reply.fill(0xEE);
    const Hid_Device::Payload request = payload_of({});
    QCOMPARE(exchange_with(b.device, CMD_IDENTIFY, &reply, &request), result);
    // writes is compared against what the board model recorded, including exchanges that later
    // failed.
    QCOMPARE(static_cast<int>(b.board->exchanges.size()), writes);
    if (result) {
        QCOMPARE(reply[0], std::uint8_t{CMD_IDENTIFY});
        // A successful reply starts with the command's echo.
        QCOMPARE(reply[1], std::uint8_t{2}); // board type
    } else {
        QVERIFY(std::all_of(reply.begin(), reply.end(), [](std::uint8_t v) { return v == 0xEE; }));
    }

    // A failed exchange does not close the device: the next one goes through.
    if (fault != Fault::closed) {
        // Clearing the failure settings lets the next exchange succeed. The null payload repeats
        // the previous one.
        b.board->faults = {};
        QVERIFY(b.device.connected);
        QVERIFY(exchange_with(b.device, CMD_IDENTIFY, &reply, nullptr));
        QCOMPARE(reply[0], std::uint8_t{CMD_IDENTIFY});
    }
}

void Tst_Hid_Device::payload_absent_repeats_previous() {
    Open_Board b;
    const Hid_Device::Payload first = payload_of({0x01, 0x00, 0x28, 0x02});
    QVERIFY(exchange_with(b.device, CMD_CAN_ACTIVATE, nullptr, &first));
    QVERIFY(exchange_with(b.device, CMD_CAN_STATUS, nullptr, nullptr));
    QCOMPARE(b.board->exchanges.size(), std::size_t{2});
    QCOMPARE(b.board->exchanges[1].command, std::uint8_t{CMD_CAN_STATUS});
    // The second exchange passed no payload, yet carried the first one's bytes.
    QVERIFY(b.board->exchanges[1].payload == first);
}

// A board in step costs its write and its read: what waits is dropped first only on a new
// connection and after a failed exchange, until the board has answered in time again.
void Tst_Hid_Device::drop_only_while_a_late_reply_may_wait() {
    Open_Board b;
    Hid_Device::Reply reply{};
    const auto exchanges = [&](int n) {
        for (int i = 0; i < n; ++i) {
            QVERIFY(exchange_with(b.device, CMD_READ_POWER, &reply, nullptr));
        }
    };
    // Each of the first answers_to_trust exchanges costs the board one discard, and the two after
    // them cost none.
    exchanges(Hid_Device::answers_to_trust + 2);
    QCOMPARE(b.board->discards, Hid_Device::answers_to_trust);

    // A lost reply counts as a failed exchange and starts the discarding over.
    b.board->faults.drop_replies = 1;
    QVERIFY(!exchange_with(b.device, CMD_READ_POWER, &reply, nullptr));
    const int before = b.board->discards;
    exchanges(Hid_Device::answers_to_trust + 2);
    QCOMPARE(b.board->discards - before, Hid_Device::answers_to_trust);

    // A wrong echo starts the discarding over just the same.
    b.board->faults.wrong_echo_replies = 1;
    QVERIFY(!exchange_with(b.device, CMD_READ_POWER, &reply, nullptr));
    const int after_echo = b.board->discards;
    exchanges(Hid_Device::answers_to_trust + 2);
    QCOMPARE(b.board->discards - after_echo, Hid_Device::answers_to_trust);
}

void Tst_Hid_Device::late_reply_of_same_command_is_not_taken_data() {
    QTest::addColumn<int>("delay_ms");
    QTest::addColumn<int>("pause_ms"); // between the failed exchange and the next
    QTest::newRow("3.2 s late, next exchange at once") << 3200 << 0;
    QTest::newRow("3.2 s late, after a poll interval") << 3200 << 50;
    QTest::newRow("just inside the settle time") << 3000 + Hid_Device::settle_quiet_ms - 1 << 0;
    QTest::newRow("already waiting") << 3200 << 1000;
}

void Tst_Hid_Device::late_reply_of_same_command_is_not_taken() {
    QFETCH(int, delay_ms);
    QFETCH(int, pause_ms);
    Open_Board b;
    Hid_Device::Reply reply{};
    const Hid_Device::Payload code_130 = payload_of({130});
    const Hid_Device::Payload code_200 = payload_of({200});
    // The board first holds code 130, so the late reply to the read that fails next would carry
    // 130.
    QVERIFY(exchange_with(b.device, CMD_WRITE_SERVICE, nullptr, &code_130));

    b.board->faults.delay_ms = delay_ms;
    QVERIFY(!exchange_with(b.device, CMD_READ_SERVICE, &reply, nullptr));
    // On the board's clock, the failed read advanced model time by exactly the timeout.
    QCOMPARE(b.board->now_ms, std::int64_t{Hid_Device::default_io_timeout_ms});
    b.board->faults.delay_ms = 0;
    // Only the board's clock moves. A long pause means the late reply is already waiting in the
    // input when the next exchange starts.
    b.board->now_ms += pause_ms;

    // The board changes meanwhile; the next read must show the new code, not the old answer
    // that arrives after the request.
    board::Report change{};
    // Written straight into the model, not through the device, so the device can learn of the new
    // code only by reading.
    change[1] = CMD_WRITE_SERVICE;
    change[2] = code_200[0];
    QVERIFY(b.board->model.answer(change, b.board->now_ms));
    // A late reply that came well into the settling may fail one more exchange; none takes it.
    bool answered = false;
    for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
        answered = exchange_with(b.device, CMD_READ_SERVICE, &reply, nullptr);
        // A failed attempt must not fill the reply with the old answer: byte 1 stays 0, as
        // zero-initialised.
        QVERIFY(answered || reply[1] == 0);
    }
    QVERIFY(answered);
    QCOMPARE(reply[1], std::uint8_t{200});
    // The late reply was read and dropped, not left queued for a later exchange.
    QVERIFY(b.board->input.empty());

    // Once settled, exchanges cost the board's time nothing again.
    const std::int64_t settled = b.board->now_ms;
    QVERIFY(exchange_with(b.device, CMD_READ_SERVICE, &reply, nullptr));
    QCOMPARE(b.board->now_ms, settled);
}

void Tst_Hid_Device::broken_framing_closes_until_found_again_data() {
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<int>("good_exchanges"); // before the break shows
    QTest::newRow("reply cut short") << Framing::short_reply << 0;
    // Junk follows the first reply, so the first exchange succeeds and the second runs into the
    // junk.
    QTest::newRow("junk after a reply") << Framing::junk_after_reply << 1;
}

void Tst_Hid_Device::broken_framing_closes_until_found_again() {
    QFETCH(Framing, framing);
    QFETCH(int, good_exchanges);
    QTemporaryDir dir;
    Fake_Device fake(dir.path(), framing);
    QVERIFY(fake.ok);
    Hid_Device device(Hid_Backends{std::make_shared<Virtual_Backend>(dir.path().toStdString())});
    device.init(board_usb_vendor_id, board_usb_product_id);
    // A 200 ms timeout bounds the wait for the missing bytes of a cut reply.
    device.set_io_timeout_ms(200);
    QVERIFY(device.open());
    // Cleared as a first-connect sequence would, so the test can see the close set it again.
    device.identify_pending = false;

    Hid_Device::Reply reply{};
    for (int i = 0; i < good_exchanges; ++i) {
        QVERIFY(exchange_with(device, CMD_READ_POWER, &reply, nullptr));
    }
    // Every later report would be read out of step: the device is closed as if unplugged.
    QVERIFY(!exchange_with(device, CMD_READ_POWER, &reply, nullptr));
    QVERIFY(!device.connected);
    QVERIFY(device.identify_pending);

    // The watch finds it again, and the new connection starts on a report boundary.
    QVERIFY(device.open());
    // The reopen made a second connection, which the fake answers properly.
    QCOMPARE(fake.connections.load(), 2);
    QVERIFY(exchange_with(device, CMD_READ_POWER, &reply, nullptr));
    QCOMPARE(reply[0], std::uint8_t{CMD_READ_POWER});
    QVERIFY(exchange_with(device, CMD_CAN_STATUS, &reply, nullptr));
    QCOMPARE(reply[0], std::uint8_t{CMD_CAN_STATUS});
}

void Tst_Hid_Device::hidraw_node_exchanges_on_its_descriptor() {
    auto node = std::make_shared<Socket_Node>();
    QVERIFY(node->ok);
    Hid_Device device(Hid_Backends{node});
    device.init(board_usb_vendor_id, board_usb_product_id);
    QVERIFY(device.open());
    Hid_Device::Reply reply{};
    QVERIFY(exchange_with(device, CMD_IDENTIFY, &reply, nullptr));
    // Exactly one request reached the board's end, of hid_report_size bytes.
    QCOMPARE(node->sizes, std::vector<int>{static_cast<int>(hid_report_size)});
    QCOMPARE(int{reply[0]}, int{CMD_IDENTIFY});
    // 0x2A is the byte the node puts after the echo, which shows the reply came from the node.
    QCOMPARE(int{reply[1]}, 0x2A);
    QVERIFY(device.check_present());

    // An unplugged board takes its node with it.
    QVERIFY(QFile::remove(QString::fromStdString(node->node)));
    // check_present sees the node's file gone and closes the device, so the next exchange fails.
    QVERIFY(!device.check_present());
    QVERIFY(!device.connected);
    QVERIFY(!exchange_with(device, CMD_IDENTIFY, &reply, nullptr));
}

// The event loop runs while the reply is on its way: the reply wakes the exchange, and the
// bound ends the wait for one that never comes.
void Tst_Hid_Device::reply_wakes_the_event_loop_and_the_bound_ends_the_wait() {
    auto node = std::make_shared<Socket_Node>();
    QVERIFY(node->ok);
    Hid_Device device(Hid_Backends{node});
    device.init(board_usb_vendor_id, board_usb_product_id);
    // The exchange's bound is 300 ms. With the node answering after 100 ms, the first exchange
    // must end between the two.
    device.set_io_timeout_ms(300);
    QVERIFY(device.open());

    node->delay_ms = 100;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    // The 10 ms timer ticks only if the event loop runs during the exchange.
    tick.start(10);
    Hid_Device::Reply reply{};
    QElapsedTimer took;
    took.start();
    QVERIFY(exchange_with(device, CMD_READ_POWER, &reply, nullptr));
    QCOMPARE(int{reply[0]}, int{CMD_READ_POWER});
    QVERIFY(took.elapsed() >= 100 && took.elapsed() < 300);
    QVERIFY(ticks > 0); // the window's timers ran meanwhile

    node->silent = true;
    took.restart();
    QVERIFY(!exchange_with(device, CMD_READ_POWER, &reply, nullptr));
    // With a silent node, the exchange waits out the whole bound. It then marks the device not
    // answering but leaves it connected.
    QVERIFY(took.elapsed() >= 300);
    QVERIFY(device.not_answering);
    QVERIFY(device.connected);
}

void Tst_Hid_Device::other_device_is_opened_read_and_closed_first_data() {
    QTest::addColumn<bool>("lists_ids");
    QTest::addColumn<std::vector<std::string>>("events");
    // Without listed IDs, the other device must be opened to learn its IDs and is closed before
    // the board is opened.
    QTest::newRow("IDs known only once opened")
        << false << std::vector<std::string>{"open other-0", "close other-0", "open test-board"};
    QTest::newRow("IDs listed by the system: only the board is opened")
        << true << std::vector<std::string>{"open test-board"};
}

void Tst_Hid_Device::other_device_is_opened_read_and_closed_first() {
    QFETCH(bool, lists_ids);
    QFETCH(std::vector<std::string>, events);
    auto board = Test_Board::create();
    board->lists_ids = lists_ids;
    board->add_other_device({0x046D, 0xC52B});
    Hid_Device device(Hid_Backends{board});
    device.init(board_usb_vendor_id, board_usb_product_id);
    QVERIFY(device.open());
    QVERIFY(device.connected);
    // A fresh connection leaves an identify to be done.
    QVERIFY(device.identify_pending);
    QCOMPARE(board->events, events);
}

void Tst_Hid_Device::search_stops_after_64_interfaces_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<bool>("found");
    // 63 other devices put the board 64th in the list, and 64 put it 65th, past the search's
    // limit.
    QTest::newRow("board is the 64th") << 63 << true;
    QTest::newRow("board is the 65th") << 64 << false;
}

void Tst_Hid_Device::search_stops_after_64_interfaces() {
    QFETCH(int, others);
    QFETCH(bool, found);
    auto board = Test_Board::create();
    for (int i = 0; i < others; ++i) {
        // Each other device gets its own product ID under one vendor ID that is not the board's.
        board->add_other_device({0x1234, static_cast<std::uint16_t>(i)});
    }
    Hid_Device device(Hid_Backends{board});
    device.init(board_usb_vendor_id, board_usb_product_id);
    device.set_input_wait(board->input_wait());
    QCOMPARE(device.open(), found);
    QCOMPARE(device.connected.load(), found);
    Hid_Device::Reply reply{};
    // Without a connection, the exchange fails as well.
    QCOMPARE(exchange_with(device, CMD_IDENTIFY, &reply, nullptr), found);
}

void Tst_Hid_Device::unplugged_board_is_closed_by_next_open() {
    Open_Board b;
    QVERIFY(b.device.connected);
    b.device.identify_pending = false; // as after a first-connect sequence
    QVERIFY(b.device.open());          // still there: kept as it is
    // The second open on a still-present board recorded no new event; only the first open is in
    // the list.
    QCOMPARE(b.board->events.size(), std::size_t{1});

    b.board->plugged = false;
    // Once the board is unplugged, open finds nothing, closes the old connection and marks an
    // identify as pending.
    QVERIFY(!b.device.open());
    QVERIFY(!b.device.connected);
    QVERIFY(b.device.identify_pending);
    // With the device closed, even an exchange without reply or payload fails.
    QVERIFY(!exchange_with(b.device, CMD_IDENTIFY, nullptr, nullptr));

    b.board->plugged = true;
    QVERIFY(b.device.open());
    // A reconnection asks for an identify again.
    QVERIFY(b.device.identify_pending);
}

void Tst_Hid_Device::suspend_closes_and_skips_one_pass() {
    Open_Board b;
    std::atomic<bool> enabled{true};
    std::atomic<int> skip{0};
    b.device.identify_pending = false;

    // Suspending closes the board. While enabled is false, a watch pass returns no handle.
    suspend_watch(b.device, enabled, skip);
    QVERIFY(!b.device.connected);
    QVERIFY(b.device.identify_pending);
    QVERIFY(!run_watch_pass(b.device, enabled, skip).handle); // asleep: the watch does nothing
    QVERIFY(!b.device.connected);

    resume_watch(enabled);
    // Resuming again while already resumed leaves enabled and skip as they were.
    resume_watch(enabled); // a second resume message changes nothing
    // The first pass after resuming is skipped and brings skip back to 0; the next pass finds the
    // board, and adopt connects it.
    QVERIFY(!run_watch_pass(b.device, enabled, skip).handle);
    QCOMPARE(skip.load(), 0);
    QVERIFY(b.device.adopt(run_watch_pass(b.device, enabled, skip)));
    QVERIFY(b.device.connected);

    // A close while a search ran wins over what it found.
    b.device.close();
    // The search runs after the first close and finds the board.
    Hid_Device::Found found = run_watch_pass(b.device, enabled, skip);
    QVERIFY(found.handle);
    b.device.close();
    // The second close comes between the search and adopt, so adopt refuses the handle and the
    // device stays closed.
    QVERIFY(!b.device.adopt(std::move(found)));
    QVERIFY(!b.device.connected);
}

void Tst_Hid_Device::watch_thread_finds_and_loses_the_board() {
    auto board = Test_Board::create();
    board->plugged = false;
    // The window's own watch is used, with the model installed as backend after the window is
    // built.
    Widget window;
    window.session().hid.set_input_wait(board->input_wait());
    window.session().hid.set_backends(Hid_Backends{board});
    QVERIFY(!window.session().hid.connected);

    board->plugged = true;
    // QTRY polls while running the event loop, so the watch has up to 1200 ms to notice the board.
    QTRY_VERIFY_WITH_TIMEOUT(window.session().hid.connected, 1200);
    // Cleared as a first-connect sequence would, so the loss can be seen to set it again.
    window.session().hid.identify_pending = false;

    board->plugged = false;
    QTRY_VERIFY_WITH_TIMEOUT(!window.session().hid.connected, 700);
    QVERIFY(window.session().hid.identify_pending);

    // The watch slept while the board was open; the close wakes it to search again.
    board->plugged = true;
    QTRY_VERIFY_WITH_TIMEOUT(window.session().hid.connected, 1200);
}

void Tst_Hid_Device::refused_board_is_reported_until_it_opens() {
    auto board = Test_Board::create();
    board->refuse_open = EACCES;
    Hid_Device device(Hid_Backends{board});
    device.init(board_usb_vendor_id, board_usb_product_id);
    // Captures debug lines only from here on, so only the messages from the opens below count.
    const Debug_Capture debug;

    QVERIFY(!device.open());
    // A second refused open must not log again.
    QVERIFY(!device.open());
    QVERIFY(!device.connected);
    // The refusal keeps the path and errno of the refused open.
    const Hid_Device::Refusal expected{Test_Board::board_path, EACCES};
    QCOMPARE(device.refusal(), std::optional(expected));
    // Told once, though the watch tries again and again.
    QCOMPARE(Debug_Capture::lines().size(), 1);
    QVERIFY(Debug_Capture::lines().front().contains(QLatin1String(Test_Board::board_path)));
    QVERIFY(Debug_Capture::lines().front().contains(QString::fromLocal8Bit(std::strerror(EACCES))));

    board->refuse_open = 0;
    QVERIFY(device.open());
    // A successful open clears the refusal and logs nothing more.
    QVERIFY(!device.refusal());
    QCOMPARE(Debug_Capture::lines().size(), 1);
}

void Tst_Hid_Device::refused_other_device_is_not_reported() {
    auto board = Test_Board::create();
    board->refuse_open = EACCES;
    Hid_Device device(Hid_Backends{board});
    // These IDs match no listed device, so the refused device is not the sought board and no
    // refusal is kept.
    device.init(0x1234, 0x5678); // the listed board is not the one sought
    QVERIFY(!device.open());
    QVERIFY(!device.refusal());
}

void Tst_Hid_Device::window_says_why_the_board_cannot_be_opened() {
    Poll_Fixture f;
    auto* indicator = f.control<QLabel>("status_label");
    f.board->refuse_open = EACCES;
    // Closed first, so the next open goes through a search and meets the refusal.
    f.window.session().hid.close();
    QVERIFY(!f.window.session().hid.open());
    f.cycle();

    // The same text is expected in the indicator's tooltip and in the note on the Info page. It
    // must name the errno message and the udev rule path.
    const QString expected =
        board_refusal_text(QString::fromLatin1(Test_Board::board_path), EACCES);
    QVERIFY(expected.contains(QString::fromLocal8Bit(std::strerror(EACCES))));
    QVERIFY(expected.contains(QLatin1String(board_udev_rule_path)));
    QCOMPARE(indicator->toolTip(), expected);
    auto* note = f.control<QLabel>("board_access_label");
    QVERIFY(note != nullptr);
    QCOMPARE(note->text(), expected);
    QVERIFY(!note->isHidden());
    QVERIFY(note->isEnabled()); // the rest of the Info page is disabled without a board

    f.board->refuse_open = 0;
    QVERIFY(f.window.session().hid.open());
    f.cycle();
    // Once the board opens, the tooltip is empty and the note is hidden again.
    QCOMPARE(indicator->toolTip(), QString());
    QVERIFY(note->isHidden());
}

void Tst_Hid_Device::hidraw_ids_from_uevent_line_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("vendor"); // -1: not an ID line
    QTest::addColumn<int>("product");
    // The bus field before the first colon is skipped. Vendor and product are the two 8-digit
    // fields after it, read as hex in either case.
    QTest::newRow("the board on USB") << "HID_ID=0003:00008D88:000000CC" << 0x8D88 << 0x00CC;
    QTest::newRow("lower case") << "HID_ID=0003:0000046d:0000c52b" << 0x046D << 0xC52B;
    QTest::newRow("another key") << "HID_NAME=Board" << -1 << -1;
    QTest::newRow("IDs cut short") << "HID_ID=0003:00008D88" << -1 << -1;
    // A value above 0xFFFF is refused rather than cut down to 16 bits.
    QTest::newRow("ID beyond 16 bits") << "HID_ID=0003:00018D88:000000CC" << -1 << -1;
    // The product field must end the line; anything after it makes the line refused.
    QTest::newRow("trailing junk") << "HID_ID=0003:00008D88:000000CCzz" << -1 << -1;
}

void Tst_Hid_Device::hidraw_ids_from_uevent_line() {
    QFETCH(QString, line);
    QFETCH(int, vendor);
    QFETCH(int, product);
    // Every row with -1 must give nullopt, and every other row must give both IDs.
    const std::optional<Hid_Attributes> ids = parse_hid_id(line.toStdString());
    QCOMPARE(ids.has_value(), vendor >= 0);
    if (ids) {
        QCOMPARE(int{ids->vendor_id}, vendor);
        QCOMPARE(int{ids->product_id}, product);
    }
}

QTEST_MAIN(Tst_Hid_Device)
#include "tst_hid_device.moc"
