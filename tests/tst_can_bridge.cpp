// The CAN bridge: its messages read and written as tables, and sessions of clients over real
// loopback sockets with the time of each step passed in.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "bridge_client.h"
#include "can/bridge_protocol.h"
#include "can/can_bridge.h"
#include "frame_fixture.h"
#include "poll_fixture.h"
#include "printers.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"

// Tests the CAN bridge in two layers. First, table-driven checks of the pure pieces: parsing a
// client's command, writing a frame line, splitting a byte stream into messages, and the discovery
// beacon text. Then whole sessions, in which Bridge_Client connections talk to the bridge over
// loopback sockets and the test advances it by calling step with a time it chooses. Bridge_Fixture
// records every frame a client asks to send and, while board_takes is set, reports it back through
// frame_sent as accepted. Bridge_Window runs the same bridge inside the main window, so frames go
// through the board's command path and the log. These two declarations let CanFrame and
// Bridge_Command::Kind be used as QTest columns and with QFETCH.
Q_DECLARE_METATYPE(CanFrame)
Q_DECLARE_METATYPE(Bridge_Command::Kind)

namespace {

// Upper bound, in real milliseconds, on waiting for one expected answer or message; an empty
// result after it makes the comparisons fail.
constexpr int answer_ms = 2000;
constexpr int nothing_ms = 50; // how long "nothing more came" is looked for
// Bridge time added per traffic step, and the spacing of the steps in the beacon loop.
constexpr std::int64_t step_ms = 50;
// A fixed timestamp in microseconds: 1'680'000'000'000'000 µs is 1680000000 s, so frame lines
// stamped with it end in "1680000000.000000".
constexpr std::int64_t a_time_us = 1'680'000'000'000'000;

// Builds an extended-identifier data frame; unused data bytes stay zero and every other field
// keeps CanFrame's default.
CanFrame extended(std::uint32_t id, std::uint8_t dlc, std::array<std::uint8_t, 8> data = {}) {
    CanFrame f;
    f.ide = CanFrame::ide_extended;
    f.ext_id = id;
    f.dlc = dlc;
    f.data = data;
    return f;
}

// Takes the frame by value and marks only the copy remote; its DLC and data are kept as given.
CanFrame remote(CanFrame f) {
    f.rtr = CanFrame::rtr_remote;
    return f;
}

// A bridge on a free loopback port, and clients of it; `now` is the time of the next step.
struct Bridge_Fixture {
    // The send hook records every frame before deciding, so refused frames also appear in `sent`;
    // returning board_takes lets a test make the board refuse.
    Bridge_Fixture() {
        bridge.send_frame = [this](const CanFrame& f, Can_Bridge::Client_Id from) {
            sent.push_back({f, from});
            if (board_takes) {
                bridge.frame_sent(f, a_time_us, from); // as the tool does with a frame it sent
            }
            return board_takes;
        };
        // Port 0 lets the bridge take any free port; the chosen one is read back from
        // status().port.
        started = bridge.start(0, now);
    }

    // The single step after the socket is made lets the bridge accept the connection and queue its
    // greeting. The stalled-client test passes 1024 as receive_buffer.
    std::unique_ptr<Bridge_Client> connect(int receive_buffer = 0) {
        auto c = std::make_unique<Bridge_Client>(bridge.status().port, receive_buffer);
        step();
        return c;
    }
    void step() { bridge.step(now); }

    // Sends `text` and steps until an answer comes.
    QByteArray ask(Bridge_Client& c, std::string_view text) {
        c.send(text);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < answer_ms) {
            step();
            const QByteArray m = c.message(nothing_ms);
            if (!m.isEmpty()) {
                return m;
            }
        }
        return {};
    }

    // Greeting, open and rawmode, each answer in a read of its own as python-can reads them.
    bool raw_client(Bridge_Client& c) {
        // The final check on `received` makes sure no bytes arrived beyond the three answers, such
        // as a frame queued before rawmode.
        const bool greeted = c.message(answer_ms) == "< hi >";
        return greeted && ask(c, "< open can0 >") == "< ok >" &&
               ask(c, "< rawmode >") == "< ok >" && c.received.isEmpty();
    }

    struct Sent {
        CanFrame frame;
        Can_Bridge::Client_Id from;
    };
    Can_Bridge bridge;
    std::int64_t now = 0;
    bool started = false;
    // Cleared by a test to reproduce a board that refuses frames: send_frame then returns false
    // and frame_sent is not called.
    bool board_takes = true;
    // Every frame handed to send_frame, in call order, with the client it came from.
    std::vector<Sent> sent;
};

} // namespace

class Tst_Can_Bridge : public QObject {
    Q_OBJECT

private slots:
    void read_command_data();
    void read_command();
    void write_frame_data();
    void write_frame();
    void collect_messages_data();
    void collect_messages();
    void beacon_text();

    void session_in_raw_mode();
    void client_frames_go_through_the_tool();
    void errors_data();
    void errors();
    void overlong_message_ends_connection();
    void ninth_client_refused();
    void idle_client_dropped();
    void stalled_client_loses_frames_then_is_dropped();
    void start_failures_data();
    void start_failures();
    void beacon_only_beyond_loopback();
    void window_and_clients_share_the_sending_path();
    void frames_of_a_cycle_cut_short_are_errors();
};

// Expected parse of each message. The rows show the identifier rule: three or fewer hex digits
// with a value up to 0x7FF give a standard frame, while four or more digits or a larger value give
// an extended one. Nine digits, or a value above 29 bits, are malformed. Bytes must number exactly
// the DLC, and DLC 9 is rejected.
void Tst_Can_Bridge::read_command_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Bridge_Command::Kind>("kind");
    QTest::addColumn<CanFrame>("frame");  // send
    QTest::addColumn<QByteArray>("name"); // open

    using K = Bridge_Command::Kind;
    const CanFrame none;
    QTest::newRow("open") << QByteArray("< open can0 >") << K::open << none << QByteArray("can0");
    QTest::newRow("open, 16 characters") << QByteArray("< open abcdefghijklmnop >") << K::open
                                         << none << QByteArray("abcdefghijklmnop");
    QTest::newRow("rawmode") << QByteArray("< rawmode >") << K::rawmode << none << QByteArray();
    QTest::newRow("echo, blanks before it")
        << QByteArray("\r\n < echo >") << K::echo << none << QByteArray();
    QTest::newRow("standard, as python-can writes it")
        << QByteArray("< send 123 2 1 f1 >") << K::send << standard(0x123, 2, {1, 0xF1})
        << QByteArray();
    QTest::newRow("extended by its digits") << QByteArray("< send 1AAAAAAA 2 01 F1 >") << K::send
                                            << extended(0x1AAAAAAA, 2, {1, 0xF1}) << QByteArray();
    QTest::newRow("extended: 4 digits of a small value")
        << QByteArray("< send 0123 0 >") << K::send << extended(0x123, 0) << QByteArray();
    QTest::newRow("extended: 3 digits above 0x7FF")
        << QByteArray("< send 800 0 >") << K::send << extended(0x800, 0) << QByteArray();
    QTest::newRow("standard: 0x7FF")
        << QByteArray("< send 7ff 0 >") << K::send << standard(0x7FF, 0) << QByteArray();
    QTest::newRow("lower-case hex") << QByteArray("< send 1abcdef 1 ab >") << K::send
                                    << extended(0x1ABCDEF, 1, {0xAB}) << QByteArray();
    QTest::newRow("DLC 0 as python-can writes it")
        << QByteArray("< send 123 0  >") << K::send << standard(0x123, 0) << QByteArray();
    QTest::newRow("DLC 8") << QByteArray("< send 7DF 8 2 1 0 0 0 0 0 aa >") << K::send
                           << standard(0x7DF, 8, {2, 1, 0, 0, 0, 0, 0, 0xAA}) << QByteArray();
    QTest::newRow("remote") << QByteArray("< sendrtr 7df 3 >") << K::send
                            << remote(standard(0x7DF, 3)) << QByteArray();
    QTest::newRow("remote extended") << QByteArray("< sendrtr 18DAF110 8 >") << K::send
                                     << remote(extended(0x18DAF110, 8)) << QByteArray();

    // A malformed row expects no frame and no name.
    const auto bad = [&](const char* row, const char* message) {
        QTest::newRow(row) << QByteArray(message) << K::malformed << none << QByteArray();
    };
    bad("DLC 9", "< send 123 9 0 0 0 0 0 0 0 0 0 >");
    bad("fewer bytes than DLC", "< send 123 2 01 >");
    bad("more bytes than DLC", "< send 123 1 01 02 >");
    bad("byte of 3 digits", "< send 123 1 100 >");
    bad("byte not hex", "< send 123 1 0g >");
    bad("identifier of 9 digits", "< send 000000123 0 >");
    bad("identifier above 29 bits", "< send 20000000 0 >");
    bad("identifier not hex", "< send 12x 0 >");
    bad("send without DLC", "< send 123 >");
    bad("remote with bytes", "< sendrtr 123 1 01 >");
    bad("empty", "< >");
    bad("no opening <", "send 123 0 >");
    bad("open without a name", "< open >");
    bad("name of 17 characters", "< open abcdefghijklmnopq >");
    bad("rawmode with an argument", "< rawmode now >");
    bad("far too many words", "< send 1 8 1 2 3 4 5 6 7 8 9 10 11 12 13 >");
    // Rows that are well formed but name a command the bridge does not offer; matching is
    // case-sensitive, so "RAWMODE" lands here.
    const auto other = [&](const char* row, const char* message) {
        QTest::newRow(row) << QByteArray(message) << K::unsupported << none << QByteArray();
    };
    other("bcmmode", "< bcmmode >");
    other("subscribe", "< subscribe 0 0 123 >");
    other("unknown word", "< hello >");
    other("upper-case word", "< RAWMODE >");
}

// The frame is compared only for send rows, but the name is compared on every row, so non-open
// commands must leave it empty.
void Tst_Can_Bridge::read_command() {
    QFETCH(QByteArray, message);
    QFETCH(Bridge_Command::Kind, kind);
    QFETCH(CanFrame, frame);
    QFETCH(QByteArray, name);
    const Bridge_Command c =
        parse_bridge_command({message.constData(), std::size_t(message.size())});
    QCOMPARE(c.kind, kind);
    if (kind == Bridge_Command::Kind::send) {
        QCOMPARE(c.frame, frame);
    }
    QCOMPARE(QByteArray(c.name.data(), qsizetype(c.name.size())), name);
    const bool failed =
        kind == Bridge_Command::Kind::malformed || kind == Bridge_Command::Kind::unsupported;
    // The error text must be empty exactly when the kind is neither malformed nor unsupported.
    QCOMPARE(c.error.empty(), !failed);
}

// Expected lines. A standard identifier is written as three upper-case hex digits and an extended
// one as eight. The time is seconds with six decimals, and the data is the bytes run together in
// hex. A remote frame shows its DLC in place of data.
void Tst_Can_Bridge::write_frame_data() {
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<qint64>("time_us");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("standard") << standard(0x123, 4, {1, 2, 3, 4}) << qint64{a_time_us}
                              << QByteArray("< frame 123 1680000000.000000 01020304 >");
    QTest::newRow("standard of 1 digit, microseconds")
        << standard(0x5, 1, {0xAB}) << qint64{a_time_us + 7}
        << QByteArray("< frame 005 1680000000.000007 AB >");
    QTest::newRow("extended") << extended(0x1AAAAAAA, 2, {1, 0xF1}) << qint64{a_time_us + 999'999}
                              << QByteArray("< frame 1AAAAAAA 1680000000.999999 01F1 >");
    QTest::newRow("extended of small value")
        << extended(0x123, 1, {0}) << qint64{a_time_us}
        << QByteArray("< frame 00000123 1680000000.000000 00 >");
    // DLC 0 leaves the data field empty even though the array holds bytes, which gives two blanks
    // before ">".
    QTest::newRow("DLC 0: the data field is empty")
        << standard(0x7FF, 0, {9, 9}) << qint64{a_time_us}
        << QByteArray("< frame 7FF 1680000000.000000  >");
    QTest::newRow("DLC 8") << standard(0x661, 8, {0x80, 0, 0, 0, 0, 0, 0, 0xFF})
                           << qint64{a_time_us}
                           << QByteArray("< frame 661 1680000000.000000 80000000000000FF >");
    // A DLC above 8 still writes only the eight bytes the array holds.
    QTest::newRow("DLC 12 from the board: 8 bytes")
        << standard(0x100, 12, {1, 2, 3, 4, 5, 6, 7, 8}) << qint64{a_time_us}
        << QByteArray("< frame 100 1680000000.000000 0102030405060708 >");
    QTest::newRow("remote") << remote(standard(0x7DF, 3, {1, 2, 3})) << qint64{1'000'000}
                            << QByteArray("< rtr 7DF 1.000000 3 >");
    QTest::newRow("remote extended") << remote(extended(0x18DAF110, 8)) << qint64{0}
                                     << QByteArray("< rtr 18DAF110 0.000000 8 >");
    // An ide value that is neither standard nor extended must produce a zero-length line.
    CanFrame odd = standard(0x123, 1);
    odd.ide = 1;
    QTest::newRow("unknown identifier type: no line") << odd << qint64{0} << QByteArray();
}

void Tst_Can_Bridge::write_frame() {
    QFETCH(CanFrame, frame);
    QFETCH(qint64, time_us);
    QFETCH(QByteArray, line);
    Bridge_Frame_Line out;
    write_bridge_frame(frame, time_us, out);
    QCOMPARE(QByteArray(out.text.data(), qsizetype(out.size)), line);
}

// Each row feeds its reads in order and expects the listed messages. A message ends at the first
// '>', and anything after it waits for the next read. A message may be at most 256 bytes; reaching
// 257 without a '>' reports overlong.
void Tst_Can_Bridge::collect_messages_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<bool>("overlong");
    // "< echo " is 7 bytes and " >" is 2, so 247 filler bytes make exactly 256.
    const QByteArray longest = "< echo " + QByteArray(256 - 9, 'x') + " >";
    QCOMPARE(longest.size(), 256);
    QTest::newRow("split across reads")
        << QByteArrayList{"< sen", "d 123 0", "  >"} << QByteArrayList{"< send 123 0  >"} << false;
    QTest::newRow("joined in one read") << QByteArrayList{"< open can0 >< rawmode >< echo"}
                                        << QByteArrayList{"< open can0 >", "< rawmode >"} << false;
    QTest::newRow("unfinished one completed later")
        << QByteArrayList{"< echo >< ec", "ho >"} << QByteArrayList{"< echo >", "< echo >"}
        << false;
    QTest::newRow("garbage up to '>' is a message")
        << QByteArrayList{"xyz>< echo >"} << QByteArrayList{"xyz>", "< echo >"} << false;
    QTest::newRow("256 bytes") << QByteArrayList{longest} << QByteArrayList{longest} << false;
    // One leading '<' more makes 257 bytes before the '>', one past the limit, so no message is
    // given at all.
    QTest::newRow("257 bytes") << QByteArrayList{"<" + longest} << QByteArrayList{} << true;
    // 200 + 57 = 257 bytes with no '>' yet: the limit applies before any end arrives.
    QTest::newRow("257 bytes and no end yet")
        << QByteArrayList{QByteArray(200, '<'), QByteArray(57, 'x')} << QByteArrayList{} << true;
    // The first message is still returned before the 300 filler bytes run past the limit.
    QTest::newRow("the one after a good one too long")
        << QByteArrayList{"< echo >" + QByteArray(300, 'x')} << QByteArrayList{"< echo >"} << true;
}

// Drives the reader as a socket would: copy into the free space it offers, report the count with
// added(), then drain next() until it returns none.
void Tst_Can_Bridge::collect_messages() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, messages);
    QFETCH(bool, overlong);
    Bridge_Reader reader;
    QByteArrayList got;
    bool broken = false;
    for (const QByteArray& bytes : reads) {
        // Each read must fit the space the reader offers; a row that overflows it fails here
        // rather than writing past the buffer.
        QVERIFY(std::size_t(bytes.size()) <= reader.space_size());
        std::copy(bytes.begin(), bytes.end(), reader.space());
        reader.added(std::size_t(bytes.size()));
        for (Bridge_Reader::Next n = reader.next(); n.kind != Bridge_Reader::Next::Kind::none;
             n = reader.next()) {
            // Overlong ends everything, as it ends a connection: the rest of the row's reads are
            // not fed.
            if (n.kind == Bridge_Reader::Next::Kind::overlong) {
                broken = true;
                break;
            }
            got << QByteArray(n.message.data(), qsizetype(n.message.size()));
        }
        if (broken) {
            break;
        }
    }
    QCOMPARE(got, messages);
    QCOMPARE(broken, overlong);
}

void Tst_Can_Bridge::beacon_text() {
    QCOMPARE(QByteArray::fromStdString(bridge_beacon_text("carpc", "192.168.1.5", 29536)),
             QByteArray("<CANBeacon name=\"carpc\" type=\"adapter\" description=\"Korvantexa "
                        "Tabrix\"><URL>can://192.168.1.5:29536</URL><Bus name=\"can0\"/>"
                        "</CANBeacon>"));
}

// Frames reach a client only after the answer to its rawmode, in the order the tool saw them,
// received and sent alike; the answers come each in a read of their own.
void Tst_Can_Bridge::session_in_raw_mode() {
    // Frames are injected directly with frame_received and frame_sent, so nothing here passes
    // through send_frame.
    Bridge_Fixture f;
    QVERIFY(f.started);
    auto c = f.connect();
    QVERIFY(c->connected());
    QCOMPARE(c->message(answer_ms), QByteArray("< hi >"));
    QCOMPARE(f.ask(*c, "< open can0 >"), QByteArray("< ok >"));
    f.bridge.frame_received(standard(0x100, 0), a_time_us); // before rawmode: not for it
    QCOMPARE(f.ask(*c, "< rawmode >"), QByteArray("< ok >"));
    // A successful read that adds nothing shows that the frame received before rawmode was never
    // queued for this client.
    QVERIFY(c->read(nothing_ms));
    QVERIFY(c->received.isEmpty());
    QCOMPARE(f.bridge.status().clients, std::size_t{1});

    f.bridge.frame_received(standard(0x5C1, 2, {6, 0}), a_time_us);
    // A frame the tool reports as sent reaches the client like a received one, and keeps its place
    // in the order.
    f.bridge.frame_sent(extended(0x18DAF110, 3, {2, 0x10, 3}), a_time_us + 1, 0);
    f.bridge.frame_received(remote(standard(0x7DF, 8)), a_time_us + 2);
    // One step delivers all three queued frames; their times differ by 1 µs, which shows as
    // .000000, .000001 and .000002.
    f.step();
    QCOMPARE(c->message(answer_ms), QByteArray("< frame 5C1 1680000000.000000 0600 >"));
    QCOMPARE(c->message(answer_ms), QByteArray("< frame 18DAF110 1680000000.000001 021003 >"));
    QCOMPARE(c->message(answer_ms), QByteArray("< rtr 7DF 1680000000.000002 8 >"));
    QCOMPARE(f.ask(*c, "< echo >"), QByteArray("< echo >"));
    // The client itself sent nothing, so send_frame was never called.
    QVERIFY(f.sent.empty());
}

// A client's frame goes through the tool, which others see, but not the client itself.
void Tst_Can_Bridge::client_frames_go_through_the_tool() {
    // Both clients are taken to raw mode first, so each would get any frame sent from then on.
    Bridge_Fixture f;
    auto a = f.connect();
    auto b = f.connect();
    QVERIFY(f.raw_client(*a) && f.raw_client(*b));
    // Two commands in one write are both parsed in a single step and passed to send_frame in
    // order, both tagged with a's id.
    a->send("< send 123 2 1 f1 >< sendrtr 1abcdef0 2 >");
    f.step();
    QCOMPARE(f.sent.size(), std::size_t{2});
    QCOMPARE(f.sent[0].frame, standard(0x123, 2, {1, 0xF1}));
    QCOMPARE(f.sent[1].frame, remote(extended(0x1ABCDEF0, 2)));
    QVERIFY(f.sent[0].from != Can_Bridge::no_client && f.sent[0].from == f.sent[1].from);
    // b sees a's frames because the fixture's hook reported them through frame_sent, stamped with
    // a_time_us.
    QCOMPARE(b->message(answer_ms), QByteArray("< frame 123 1680000000.000000 01F1 >"));
    QCOMPARE(b->message(answer_ms), QByteArray("< rtr 1ABCDEF0 1680000000.000000 2 >"));
    QVERIFY(a->read(nothing_ms) && a->received.isEmpty());

    // A frame the tool could not send is said so; nothing else happens.
    f.board_takes = false;
    // With the board refusing, only the sender gets an error; frame_sent is not called, so b gets
    // nothing and both connections stay.
    QCOMPARE(f.ask(*a, "< send 7df 0 >"),
             QByteArray("< error frame not sent: the bus is not active >"));
    QVERIFY(b->read(nothing_ms) && b->received.isEmpty());
    QCOMPARE(f.bridge.status().clients, std::size_t{2});
}

// "before" is an empty array for a client that was only greeted, or the open command that must be
// answered ok first. "stays" is false only for a bus name the bridge does not offer.
void Tst_Can_Bridge::errors_data() {
    QTest::addColumn<QByteArray>("before"); // the state the client is in
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("stays");
    const QByteArray greeted;
    const QByteArray opened = "< open can0 >";
    QTest::newRow("garbage") << greeted << QByteArray("\x01\xff garbage>")
                             << QByteArray("< error malformed message >") << true;
    QTest::newRow("bad frame") << opened << QByteArray("< send 123 2 01 >")
                               << QByteArray("< error malformed frame >") << true;
    QTest::newRow("other mode") << opened << QByteArray("< bcmmode >")
                                << QByteArray("< error only rawmode is offered >") << true;
    QTest::newRow("unknown command") << opened << QByteArray("< frobnicate >")
                                     << QByteArray("< error unknown command >") << true;
    QTest::newRow("rawmode before open") << greeted << QByteArray("< rawmode >")
                                         << QByteArray("< error open the bus first >") << true;
    QTest::newRow("send before open") << greeted << QByteArray("< send 123 0 >")
                                      << QByteArray("< error open the bus first >") << true;
    QTest::newRow("open twice") << opened << QByteArray("< open can0 >")
                                << QByteArray("< error bus already open >") << true;
    QTest::newRow("another bus") << greeted << QByteArray("< open vcan7 >")
                                 << QByteArray("< error no such bus >") << false;
}

// A wrong message gets an error answer and nothing else; only a bus the tool does not offer
// ends the connection.
void Tst_Can_Bridge::errors() {
    // Each row begins from a fresh greeted client, taken to the state that "before" names.
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(bool, stays);
    Bridge_Fixture f;
    auto c = f.connect();
    QCOMPARE(c->message(answer_ms), QByteArray("< hi >"));
    if (!before.isEmpty()) {
        QCOMPARE(f.ask(*c, before.toStdString()), QByteArray("< ok >"));
    }
    QCOMPARE(f.ask(*c, message.toStdString()), answer);
    QVERIFY(f.sent.empty());
    if (stays) {
        // A working echo afterwards shows the connection kept going after the error.
        QCOMPARE(f.ask(*c, "< echo >"), QByteArray("< echo >"));
    } else {
        // One step lets the bridge close the socket after its answer, and a second one lets the
        // closed client leave the count.
        f.step();
        QVERIFY(c->closed_by_bridge(answer_ms));
        f.step();
        QCOMPARE(f.bridge.status().clients, std::size_t{0});
    }
}

void Tst_Can_Bridge::overlong_message_ends_connection() {
    Bridge_Fixture f;
    auto c = f.connect();
    QVERIFY(f.raw_client(*c));
    // 13 + 250 + 2 = 265 bytes with no '>' before the end, more than the 256-byte limit, so one
    // step closes the connection without sending anything.
    c->send("< send 123 1 " + std::string(250, '0') + " >");
    f.step();
    QVERIFY(c->closed_by_bridge(answer_ms));
    QVERIFY(f.sent.empty());
    QCOMPARE(f.bridge.status().clients, std::size_t{0});
}

// Fills every place, each client getting its greeting, then shows that the next one is refused
// with an error and closed while the count stays at max_clients.
void Tst_Can_Bridge::ninth_client_refused() {
    Bridge_Fixture f;
    std::vector<std::unique_ptr<Bridge_Client>> clients;
    for (std::size_t n = 0; n < Can_Bridge::max_clients; ++n) {
        clients.push_back(f.connect());
        QCOMPARE(clients.back()->message(answer_ms), QByteArray("< hi >"));
    }
    auto ninth = f.connect();
    QCOMPARE(ninth->message(answer_ms), QByteArray("< error too many clients >"));
    QVERIFY(ninth->closed_by_bridge(answer_ms));
    QCOMPARE(f.bridge.status().clients, Can_Bridge::max_clients);

    clients.pop_back(); // a place comes free
    // The step lets the bridge see the closed socket and free its place before the new connection
    // arrives.
    f.step();
    auto again = f.connect();
    QCOMPARE(again->message(answer_ms), QByteArray("< hi >"));
}

// Connections that never open the bus cannot hold the places for ever.
void Tst_Can_Bridge::idle_client_dropped() {
    // Both clients connect at time 0; only the second opens the bus, and it never enters raw mode.
    Bridge_Fixture f;
    auto idle = f.connect();
    auto opened = f.connect();
    QCOMPARE(opened->message(answer_ms), QByteArray("< hi >"));
    QCOMPARE(f.ask(*opened, "< open can0 >"), QByteArray("< ok >"));
    // One millisecond before open_limit_ms nothing is dropped; at the limit itself the client that
    // never opened is closed and counted.
    f.now = Can_Bridge::open_limit_ms - 1;
    f.step();
    QCOMPARE(f.bridge.status().clients, std::size_t{2});
    f.now = Can_Bridge::open_limit_ms;
    f.step();
    QVERIFY(idle->closed_by_bridge(answer_ms));
    QCOMPARE(f.bridge.status().clients, std::size_t{1});
    QCOMPARE(f.bridge.status().dropped_clients, std::uint64_t{1});
    QCOMPARE(f.ask(*opened, "< echo >"), QByteArray("< echo >"));
}

// A client that stops reading fills its queue and loses frames, counted, while the others get
// every one; once its queue has not been empty for the stall limit it is dropped. The steps
// never wait for it.
void Tst_Can_Bridge::stalled_client_loses_frames_then_is_dropped() {
    // The 1024-byte receive buffer makes the stalled client's socket fill after a few steps, while
    // the other client reads everything after each step.
    Bridge_Fixture f;
    auto stalled = f.connect(1024);
    auto reader = f.connect();
    QVERIFY(f.raw_client(*stalled) && f.raw_client(*reader));
    constexpr int frames_per_step = 200;
    constexpr int max_steps = 2000;
    std::uint32_t next = 0;
    std::uint32_t expected = 0;
    bool in_order = true;
    // Drains every complete message, then reads the socket again; it stops once a read fails or
    // adds no bytes. Each message must match the next expected counter.
    const auto read_all = [&] {
        while (true) {
            for (QByteArray m = reader->message(0); !m.isEmpty(); m = reader->message(0)) {
                // The counter travels as the four data bytes, high byte first, so frame 26 appears
                // as "0000001A".
                const QByteArray want =
                    QByteArray("< frame 123 1680000000.000000 ") +
                    QByteArray::number(expected++, 16).rightJustified(8, '0').toUpper() + " >";
                in_order = in_order && m == want;
            }
            const qsizetype had = reader->received.size();
            if (!reader->read(0) || reader->received.size() == had) {
                return;
            }
        }
    };
    // Each step injects 200 frames, moves time on by step_ms, steps the bridge once and lets the
    // reader catch up.
    const auto traffic = [&] {
        for (int i = 0; i < frames_per_step; ++i, ++next) {
            f.bridge.frame_received(standard(0x123, 4,
                                             {std::uint8_t(next >> 24), std::uint8_t(next >> 16),
                                              std::uint8_t(next >> 8), std::uint8_t(next)}),
                                    a_time_us);
        }
        f.now += step_ms;
        f.step();
        read_all();
    };
    int steps = 0;
    // The first phase runs until the first frame is lost, bounded at 2000 steps (400000 frames).
    while (f.bridge.status().lost_frames == 0 && steps++ < max_steps) {
        traffic();
    }
    QVERIFY(f.bridge.status().lost_frames > 0);
    const std::int64_t first_loss = f.now;
    QCOMPARE(f.bridge.status().clients, std::size_t{2});
    // The second phase runs until the stalled client is gone, or until stall_limit_ms has passed
    // since the first loss, in which case the comparison below fails.
    while (f.bridge.status().clients == 2 && f.now - first_loss <= Can_Bridge::stall_limit_ms) {
        traffic();
    }
    QCOMPARE(f.bridge.status().clients, std::size_t{1});
    QCOMPARE(f.bridge.status().dropped_clients, std::uint64_t{1});
    QVERIFY(stalled->closed_by_bridge(answer_ms));
    // The reader lost nothing: every frame, in order.
    QVERIFY(QTest::qWaitFor(
        [&] {
            read_all();
            return expected == next;
        },
        answer_ms));
    QVERIFY(in_order);
}

// A port already held by another bridge must fail with EADDRINUSE. A name that is not an address
// must fail with the error left at 0.
void Tst_Can_Bridge::start_failures_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("port_taken");
    QTest::addColumn<int>("error");
    QTest::newRow("port taken") << QStringLiteral("127.0.0.1") << true << int{EADDRINUSE};
    QTest::newRow("no address") << QStringLiteral("localhost-ish") << false << 0;
}

// The reason is kept for the window; a later start on a good port works.
void Tst_Can_Bridge::start_failures() {
    QFETCH(QString, address);
    QFETCH(bool, port_taken);
    QFETCH(int, error);
    // The holder keeps its listening port open, so a start on that port is refused.
    Bridge_Fixture holder;
    Can_Bridge bridge;
    bridge.set_address(address);
    // A failed start leaves the failed state, the error number and the address in status() for the
    // window to show.
    QVERIFY(!bridge.start(port_taken ? holder.bridge.status().port : 0, 0));
    QCOMPARE(bridge.status().state, Can_Bridge::State::failed);
    QCOMPARE(bridge.status().error, error);
    QCOMPARE(bridge.status().address, address);
    bridge.step(0); // harmless
    // After a failure the same object can be started again on the loopback address and a free
    // port.
    bridge.set_address(QStringLiteral("127.0.0.1"));
    QVERIFY(bridge.start(0, 0));
    QCOMPARE(bridge.status().state, Can_Bridge::State::listening);
}

// Discovery every 3 s beyond loopback, never on it.
void Tst_Can_Bridge::beacon_only_beyond_loopback() {
    // The steps run from 0 to twice the beacon interval, inclusive, in 50 ms steps. Only the
    // wildcard address must send beacons.
    for (const QString& address :
         {QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("0.0.0.0")}) {
        Can_Bridge bridge;
        std::vector<std::string> beacons;
        bridge.send_beacon = [&](std::string_view d) { beacons.emplace_back(d); };
        bridge.set_address(address);
        QVERIFY2(bridge.start(0, 0), qPrintable(address));
        for (std::int64_t now = 0; now <= 2 * Can_Bridge::beacon_interval_ms; now += step_ms) {
            bridge.step(now);
        }
        if (address != QStringLiteral("0.0.0.0")) {
            QVERIFY2(beacons.empty(), qPrintable(address));
            continue;
        }
        QCOMPARE(beacons.size(), std::size_t{3}); // at 0, 3 s and 6 s
        const QString port = QString::number(bridge.status().port);
        // The URL must carry a dotted address and the port actually bound, not 0.
        QVERIFY(QString::fromStdString(beacons[0])
                    .contains(QRegularExpression(
                        QStringLiteral("<URL>can://[0-9.]+:%1</URL>").arg(port))));
    }
}

// In the window: a client's frame goes out with command 0x40 and into the log like the window's
// own frames; the window's frames reach the client; with the bus off a client's frame is
// refused, not dropped unseen.
namespace {

// The window with its bridge on a free port and the board's bus active; `client` is past open
// and rawmode once connect_client() is done.
struct Bridge_Window : Poll_Fixture {
    // Fixing the receive clock makes the window's frame lines carry a_time_us. The spin box and
    // check box start the bridge on a free port. The board model's CMD_CAN_ACTIVATE answer with 1
    // in its third value makes the bus active; the tests later give 0 there to turn it off.
    Bridge_Window() {
        window.bus().receive_clock_us = [] { return a_time_us; };
        port = free_loopback_port();
        control<QSpinBox>("can_bridge_port_spinBox")->setValue(port);
        control<QCheckBox>("can_bridge_checkBox")->setChecked(true);
        board->model.answer({0, CMD_CAN_ACTIVATE, 1, 0, 40, 0}, board->now_ms);
        cycle();
    }

    // Sends `text` and runs poll cycles until the answer comes: the bridge's step ends every
    // poll cycle.
    QByteArray ask(std::string_view text) {
        client->send(text);
        QByteArray answer;
        for (int n = 0; n < 100 && answer.isEmpty(); ++n) {
            cycle();
            answer = client->message(nothing_ms);
        }
        return answer;
    }

    bool connect_client() {
        client = std::make_unique<Bridge_Client>(port);
        // A zero port fails at once, before any connection is tried. ask("") sends nothing and
        // only waits for the greeting.
        return port != 0 && ask("") == "< hi >" && ask("< open can0 >") == "< ok >" &&
               ask("< rawmode >") == "< ok >";
    }

    std::uint16_t port = 0;
    std::unique_ptr<Bridge_Client> client;
};

} // namespace

// The log is opened in a temporary directory and writing is switched on, so the client's frame can
// be looked for in can_log.txt.
void Tst_Can_Bridge::window_and_clients_share_the_sending_path() {
    Bridge_Window f;
    QTemporaryDir log_dir;
    f.window.bus().log_open(log_dir.path());
    f.control<QCheckBox>("can_write_log_checkBox")->setChecked(true);
    QVERIFY(f.connect_client());
    Bridge_Client& c = *f.client;

    // Only the exchanges after this index come from the client's frame; among them exactly one
    // CMD_CAN_SEND must carry it.
    const std::size_t before = f.board->exchanges.size();
    c.send("< send 662 2 1 2 >");
    f.cycle();
    std::vector<CanFrame> sent;
    for (std::size_t i = before; i < f.board->exchanges.size(); ++i) {
        if (f.board->exchanges[i].command == CMD_CAN_SEND) {
            sent.push_back(decode_can_wire_frame(f.board->exchanges[i].payload.data()));
        }
    }
    QCOMPARE(sent, std::vector<CanFrame>{standard(0x662, 2, {1, 2})});
    QFile log(log_dir.filePath(QStringLiteral("can_log.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(
        log.readAll().contains("SEND    >>  ID: STD=0x662   RTR: DATA   DLC: 2   DATA: 0x1 0x2\n"));

    f.control<QPlainTextEdit>("can_mass_send_plainTextEdit")
        ->setPlainText(QStringLiteral("ID: EXT=0x18daf110   RTR: DATA   DLC: 1   DATA: 0x3e"));
    // Presses the window's mass-send button by calling its slot directly; the frame it sends must
    // reach the client.
    QMetaObject::invokeMethod(&f.window.can_monitor(), "on_can_mass_send_pushButton_clicked",
                              Qt::DirectConnection);
    f.cycle();
    QCOMPARE(c.message(answer_ms), QByteArray("< frame 18DAF110 1680000000.000000 3E >"));

    f.board->model.answer({0, CMD_CAN_ACTIVATE, 0, 0, 40, 0}, f.board->now_ms);
    f.cycle(); // the poll sees the bus off
    // No CMD_CAN_SEND may follow the bus going off: the client's frame is refused with an error.
    const std::size_t off = f.board->exchanges.size();
    QCOMPARE(f.ask("< send 662 0 >"),
             QByteArray("< error frame not sent: the bus is not active >"));
    for (std::size_t i = off; i < f.board->exchanges.size(); ++i) {
        QVERIFY(f.board->exchanges[i].command != CMD_CAN_SEND);
    }
}

// A cycle that an unanswered exchange cut short sends nothing more: a client's frames taken in
// it are errors to the client, never passed off as sent.
void Tst_Can_Bridge::frames_of_a_cycle_cut_short_are_errors() {
    Bridge_Window f;
    QVERIFY(f.connect_client());
    // The board answers no exchange at all, so the cycle that takes the client's frames is cut
    // short.
    f.board->faults.drop_replies = 1000;
    const std::size_t before = f.board->exchanges.size();
    QVERIFY(f.client->send("< send 662 0 >< send 663 0 >< send 664 0 >"));
    f.cycle(); // cut short: the frames are taken, and not sent
    f.cycle(); // the errors reach the client with the next step
    QByteArray said;
    // The first wait allows for the whole answer time; after that the loop gathers the remaining
    // errors and stops at the first silent wait.
    for (QByteArray m = f.client->message(answer_ms); !m.isEmpty();
         m = f.client->message(nothing_ms)) {
        said += m;
    }
    const QByteArray error("< error frame not sent: the board did not take it >");
    // One error for each of the three frames, and no CMD_CAN_SEND among the exchanges.
    QCOMPARE(said, error + error + error);
    for (std::size_t i = before; i < f.board->exchanges.size(); ++i) {
        QVERIFY(f.board->exchanges[i].command != CMD_CAN_SEND);
    }
}

// Builds the test executable, which needs an application object because the window tests use
// widgets.
QTEST_MAIN(Tst_Can_Bridge)
#include "tst_can_bridge.moc"
