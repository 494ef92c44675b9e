// The bus monitor and sending against the in-process board: the receive loop, dispatch to
// the lists, view, log and UDP, the bit-rate scan, and the "Send Message" and mass send.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>

#include "can/can_log.h"
#include "can/can_monitor.h"
#include "can/can_text.h"
#include "can/udp_forwarder.h"
#include "frame_fixture.h"
#include "poll_fixture.h"
#include "printers.h"
#include "protocol/commands.h"
#include "task_runner.h"

namespace {

// The board's bit rate is 4000 kbit/s divided by the prescaler (see speed_text_data), so 4000 / 40
// gives the 100 kbit/s the fixture's bus runs at.
constexpr int prescaler_100_kbit = 40;
// Index of the CAN page in tabWidget; the fixture selects it so that the view counts as visible
// and can be refreshed.
constexpr int can_tab = 5;

// A connected window, past its first cycle, whose board's bus runs at 100 kbit/s.
struct Monitor_Fixture : Poll_Fixture {
    Monitor_Fixture() {
        // The view is refreshed only while it can be seen, at most every 100 ms.
        window.can_monitor().monitor_clock = [this] { return clock_ms += 1000; };
        // The page is selected before show() and before the first cycle, so every later cycle sees
        // a visible view unless a test switches tabs.
        control<QTabWidget>("tabWidget")->setCurrentIndex(can_tab);
        window.show();
        cycle();
        // The log goes into the fixture's own temporary folder, which is where log_lines() reads
        // can_log.txt from.
        window.bus().log_open(log_dir.path());
    }

    // Read and advanced only through monitor_clock: each reading adds 1000, so two readings are
    // always 1000 ms apart, well past the 100 ms wait.
    std::int64_t clock_ms = 0;

    // Hands the board model a CMD_CAN_ACTIVATE report directly, without going through the window,
    // so the window learns the new state only from its next cycle. A failed QVERIFY here returns
    // from this helper alone.
    void activate_bus(int prescaler = prescaler_100_kbit) {
        board::Report r{};
        r[1] = CMD_CAN_ACTIVATE;
        r[2] = 1;
        // The prescaler goes high byte first in r[3] and r[4]; 40 becomes 0x00, 0x28.
        r[3] = static_cast<std::uint8_t>(prescaler >> 8);
        r[4] = static_cast<std::uint8_t>(prescaler & 0xFF);
        QVERIFY(board->model.answer(r, board->now_ms));
    }

    // A vehicle node sends `frame`; the board's time runs on while the bus carries it.
    void on_bus(const CanFrame& frame, int times = 1) {
        constexpr int bus_ms_per_frame = 2; // more than a frame takes at 100 kbit/s
        // Each copy of the frame is put on the bus separately and the board's clock moves 2 ms
        // before advance(), so `times` copies take times × 2 ms of board time.
        for (int i = 0; i < times; ++i) {
            board->model.put_on_bus(frame);
            board->now_ms += bus_ms_per_frame;
            board->model.advance(board->now_ms);
        }
    }

    QStringList view_lines() const {
        const QString text = control<QPlainTextEdit>("can_recieved_plainTextEdit")->toPlainText();
        // An empty view yields an empty list rather than one empty string, so the list's size
        // equals the number of frames shown.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    QStringList list_items(const char* name) const {
        QStringList items;
        auto* list = control<QListWidget>(name);
        for (int i = 0; i < list->count(); ++i) {
            // Items are taken in display order, so tests can check how the list widget sorts them.
            items << list->item(i)->text();
        }
        return items;
    }

    QStringList log_lines() const {
        QFile f(log_dir.filePath(QStringLiteral("can_log.txt")));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // A log that was never created reads as no lines at all.
            return {};
        }
        // Each log line ends with a line feed, so the last element of the split is always an empty
        // string; log_file_lines expects it.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    }

    // Declared after clock_ms; the folder and every log written into it are removed when the
    // fixture is destroyed.
    QTemporaryDir log_dir;
};

// The commands a cycle sends when no frame is read: an inactive bus, or an active one with nothing
// waiting, returns exactly these.
const Codes status_part{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM, CMD_CAN_STATUS};

// The expected codes for a cycle that also reads frames: the fixed status commands first, then the
// reads in the given order.
Codes with(Codes tail) {
    Codes c = status_part;
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

} // namespace

class Tst_Can_Monitor : public QObject {
    Q_OBJECT

private slots:
    void receive_loop_data();
    void receive_loop();
    void view_waits_while_out_of_sight();
    void inactive_bus_reads_nothing();
    void activation_controls_follow_the_board();
    void blocked_identifier_skips_view_and_known_list();
    void lists_move_and_stay_sorted();
    void one_line_view_and_cap();
    void log_file_lines();
    void udp_datagram();
    void identifier_lists_are_bounded();
    void udp_batch_tries_every_datagram();
    void previous_log_is_kept();
    void log_bounded_data();
    void log_bounded();
    void log_that_fails_says_why();
    void scan_without_traffic();
    void scan_finds_the_bus();
    void send_message_payload_data();
    void send_message_payload();
    void speed_text_data();
    void speed_text();
};

// Waiting frames are read three at a time only while three remain, and singly after that: 7 is
// 3+3+1, 5 is 3+1+1, 2 is 1+1, and 0 needs no read.
void Tst_Can_Monitor::receive_loop_data() {
    QTest::addColumn<int>("waiting");
    QTest::addColumn<Codes>("codes");
    QTest::newRow("7") << 7 << with({CMD_CAN_READ_THREE, CMD_CAN_READ_THREE, CMD_CAN_READ_ONE});
    QTest::newRow("5") << 5 << with({CMD_CAN_READ_THREE, CMD_CAN_READ_ONE, CMD_CAN_READ_ONE});
    QTest::newRow("2") << 2 << with({CMD_CAN_READ_ONE, CMD_CAN_READ_ONE});
    QTest::newRow("0") << 0 << status_part;
}

void Tst_Can_Monitor::receive_loop() {
    QFETCH(int, waiting);
    QFETCH(Codes, codes);
    Monitor_Fixture f;
    f.activate_bus();
    // Each frame has its own identifier 0x100 + i and data byte i, so every frame gets its own
    // view line and its own entry in the known list.
    for (int i = 0; i < waiting; ++i) {
        f.on_bus(
            standard(0x100 + static_cast<std::uint32_t>(i), 1, {static_cast<std::uint8_t>(i)}));
    }
    // All of the waiting frames are read in this one pass.
    QCOMPARE(f.cycle(), codes);
    QCOMPARE(f.control<QLineEdit>("can_status_lineEdit")->text(), QStringLiteral("ACTIVE"));
    QCOMPARE(f.control<QPushButton>("can_activate_pushButton")->text(),
             QStringLiteral("Deactivate"));
    const QStringList lines = f.view_lines();
    QCOMPARE(lines.size(), waiting);
    if (waiting > 0) {
        // Dispatched in the board's order.
        QCOMPARE(lines.front(), QStringLiteral("ID: STD=0x100   RTR: DATA   DLC: 1   DATA: 0x0"));
        QCOMPARE(lines.back(),
                 can_frame_to_text(standard(0x100 + static_cast<std::uint32_t>(waiting - 1), 1,
                                            {static_cast<std::uint8_t>(waiting - 1)})));
    }
    // After a single pass this field shows the number of frames read, which here is the whole
    // count.
    QCOMPARE(f.control<QLineEdit>("can_max_messages_lineEdit")->text(), QString::number(waiting));
    QCOMPARE(f.list_items("can_id_known_listWidget").size(), waiting);
}

// On tab 0 the view is hidden; frames are still read and dispatched, but their lines are held back
// until the page can be seen again.
void Tst_Can_Monitor::view_waits_while_out_of_sight() {
    Monitor_Fixture f;
    f.activate_bus();
    f.control<QTabWidget>("tabWidget")->setCurrentIndex(0);
    // Three copies of the same identifier: the view keeps every frame, even though the known list
    // holds the identifier once.
    f.on_bus(standard(0x400, 0), 3);
    f.cycle();
    f.control<QTabWidget>("tabWidget")->setCurrentIndex(can_tab);
    QVERIFY(f.view_lines().isEmpty());
    f.cycle(); // nothing new on the bus: the waiting lines come in now
    QCOMPARE(f.view_lines().size(), 3);

    // Within 100 ms of the last refresh the view waits too.
    f.window.can_monitor().monitor_clock = [] { return std::int64_t{0}; };
    // The clock now reads 0, which lies before the fixture's last 1000-step reading, so less than
    // 100 ms have passed and the new line waits.
    f.on_bus(standard(0x401, 0));
    f.cycle();
    QCOMPARE(f.view_lines().size(), 3);
    // 1'000'000 is far past the last refresh, so the line held back from the previous pass is
    // shown even though nothing new came in.
    f.window.can_monitor().monitor_clock = [] { return std::int64_t{1'000'000}; };
    f.cycle();
    QCOMPARE(f.view_lines().size(), 4);
}

// The pass leaves controls alone while the board's state stays the same; whatever else changed
// them (a click, the language) is put right by the next pass.
void Tst_Can_Monitor::activation_controls_follow_the_board() {
    Monitor_Fixture f;
    auto* button = f.control<QPushButton>("can_activate_pushButton");
    auto* prescaler = f.control<QSpinBox>("can_prescaler_spinBox");
    f.activate_bus();
    f.cycle();
    QCOMPARE(button->text(), QStringLiteral("Deactivate"));
    // While the bus is active the setup controls are locked, so the rate cannot be changed under a
    // running controller.
    QVERIFY(!f.control<QWidget>("can_setup_groupBox")->isEnabled());
    QCOMPARE(prescaler->value(), prescaler_100_kbit);

    // The board restarted at another rate by other means: shown while the bus stays active.
    constexpr int prescaler_200_kbit = prescaler_100_kbit / 2;
    // 40 / 2 = 20, and 4000 / 20 gives 200 kbit/s. The board is restarted without ever being
    // switched off, and the pass shows the new prescaler anyway.
    f.activate_bus(prescaler_200_kbit);
    f.cycle();
    QCOMPARE(prescaler->value(), prescaler_200_kbit);

    QEvent change(QEvent::LanguageChange);
    // A language change retranslates the form, which puts back the caption stored in the form,
    // whatever the board's state.
    QCoreApplication::sendEvent(&f.window.can_monitor(), &change);
    QCOMPARE(button->text(), QStringLiteral("Activate")); // the form's own caption
    f.cycle();
    QCOMPARE(button->text(), QStringLiteral("Deactivate"));

    // A click waits for the board's answer; the bus is active again by the next pass, as before.
    button->click();
    // The click asks for the opposite of the reported state, here "off". The button stays disabled
    // until a pass brings the board's answer.
    QVERIFY(!button->isEnabled());
    // The board is activated again before the pass, so the pass shows "Deactivate" from the
    // reported state, not from the request.
    f.activate_bus(prescaler_200_kbit);
    f.cycle();
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Deactivate"));
}

void Tst_Can_Monitor::inactive_bus_reads_nothing() {
    Monitor_Fixture f;
    // Frames put on the bus while the controller is off never reach the board's queue, so the
    // cycle does no reads.
    f.on_bus(standard(0x123, 0), 3); // not heard: the controller is off
    QCOMPARE(f.cycle(), status_part);
    QCOMPARE(f.control<QLineEdit>("can_status_lineEdit")->text(), QStringLiteral("NON ACTIVE"));
    QCOMPARE(f.control<QLineEdit>("can_max_messages_lineEdit")->text(), QStringLiteral("0"));
    QVERIFY(!f.control<QWidget>("can_send_groupBox")->isEnabled());
    QVERIFY(f.control<QWidget>("can_setup_groupBox")->isEnabled());

    // Activate from the button: the request is the opposite of the reported state.
    f.control<QSpinBox>("can_prescaler_spinBox")->setValue(prescaler_100_kbit);
    // Index 2 of the mode combo box goes out as the fourth payload byte.
    f.control<QComboBox>("can_mode_comboBox")->setCurrentIndex(2);
    f.control<QPushButton>("can_activate_pushButton")->click();
    // Activate payload: [0] on/off, [1] and [2] prescaler high and low byte (40 gives 0 and 40),
    // [3] mode.
    const auto& sent = f.last(CMD_CAN_ACTIVATE).payload;
    QCOMPARE(int{sent[0]}, 1);
    QCOMPARE(int{sent[1]}, 0);
    QCOMPARE(int{sent[2]}, prescaler_100_kbit);
    QCOMPARE(int{sent[3]}, 2);
    QVERIFY(!f.control<QPushButton>("can_activate_pushButton")->isEnabled());
    f.cycle();
    QCOMPARE(f.control<QLineEdit>("can_status_lineEdit")->text(), QStringLiteral("ACTIVE"));
    QVERIFY(f.control<QWidget>("can_send_groupBox")->isEnabled());
}

void Tst_Can_Monitor::blocked_identifier_skips_view_and_known_list() {
    Monitor_Fixture f;
    // Listens on the forwarder's host port so the test can see which frames are forwarded.
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, udp_port));
    f.control<QCheckBox>("udpObdSend_checkBox")->setChecked(true);
    f.activate_bus();
    f.on_bus(standard(0x200, 1, {0x01}));
    f.cycle();
    QCOMPARE(f.list_items("can_id_known_listWidget"), QStringList{"0x200"});
    auto* known = f.control<QListWidget>("can_id_known_listWidget");
    known->item(0)->setSelected(true);
    // Moving the selected identifier to the blocked list takes it out of the known list.
    f.control<QPushButton>("can_id_add_to_blocked_pushButton")->click();
    QCOMPARE(f.list_items("can_id_blocked_listWidget"), QStringList{"0x200"});
    f.control<QPushButton>("can_clear_pushButton")->click();
    QTRY_VERIFY(receiver.hasPendingDatagrams());
    // Drains the datagrams of the first frame, so the next check sees only what the blocked frame
    // sends.
    while (receiver.hasPendingDatagrams()) {
        receiver.receiveDatagram();
    }

    f.on_bus(standard(0x200, 1, {0x02}));
    f.cycle();
    QVERIFY(f.view_lines().isEmpty());
    QVERIFY(f.list_items("can_id_known_listWidget").isEmpty());
    QTRY_VERIFY(receiver.hasPendingDatagrams()); // still forwarded
    // Byte 4 of a datagram is the first data byte (see udp_datagram), so 0x02 shows this is the
    // blocked frame's datagram and not a leftover one.
    QCOMPARE(int{static_cast<std::uint8_t>(receiver.receiveDatagram().data()[4])}, 0x02);
}

void Tst_Can_Monitor::lists_move_and_stay_sorted() {
    Monitor_Fixture f;
    f.activate_bus();
    // The identifiers arrive unsorted: 0x20, 0x100, 0x7.
    for (std::uint32_t id : {0x20U, 0x100U, 0x7U}) {
        f.on_bus(standard(id, 0));
    }
    f.cycle();
    // The lists sort by text, not by number: "0x100" < "0x20" < "0x7" because '1' < '2' < '7'.
    QCOMPARE(f.list_items("can_id_known_listWidget"), (QStringList{"0x100", "0x20", "0x7"}));
    auto* known = f.control<QListWidget>("can_id_known_listWidget");
    known->item(1)->setSelected(true);
    f.control<QPushButton>("can_id_add_to_blocked_pushButton")->click();
    QCOMPARE(f.list_items("can_id_known_listWidget"), (QStringList{"0x100", "0x7"}));
    f.control<QListWidget>("can_id_blocked_listWidget")->item(0)->setSelected(true);
    f.control<QPushButton>("can_id_add_to_known_pushButton")->click();
    // An identifier moved back into the known list takes its sorted place again, not the end of
    // the list.
    QCOMPARE(f.list_items("can_id_known_listWidget"), (QStringList{"0x100", "0x20", "0x7"}));
    f.control<QPushButton>("can_id_add_all_to_blocked_pushButton")->click();
    QCOMPARE(f.list_items("can_id_blocked_listWidget"), (QStringList{"0x100", "0x20", "0x7"}));
    QVERIFY(f.list_items("can_id_known_listWidget").isEmpty());
    f.control<QPushButton>("can_clear_pushButton")->click();
    f.on_bus(standard(0x7, 0));
    f.cycle();
    // 0x7 is now in the blocked list, and the view had been cleared, so the view stays empty.
    QVERIFY(f.view_lines().isEmpty()); // all blocked now
    f.control<QPushButton>("can_id_add_all_to_known_pushButton")->click();
    QCOMPARE(f.list_items("can_id_known_listWidget").size(), 3);
}

void Tst_Can_Monitor::one_line_view_and_cap() {
    Monitor_Fixture f;
    f.activate_bus();
    // 9 rounds × 60 frames = 540 frames, 40 more than the view keeps.
    for (int round = 0; round < 9; ++round) {
        for (int i = 0; i < 60; ++i) {
            f.on_bus(standard(0x300, 1, {static_cast<std::uint8_t>(i)}));
        }
        f.cycle();
    }
    // Only the newest 500 lines stay; the last one is the final frame of the last round (data 59).
    QCOMPARE(f.view_lines().size(), 500);
    QCOMPARE(f.view_lines().back(), can_frame_to_text(standard(0x300, 1, {59})));

    f.control<QCheckBox>("can_one_line_checkBox")->setChecked(true);
    f.on_bus(standard(0x301, 0), 4);
    f.on_bus(standard(0x302, 0));
    // In one-line mode a pass of five frames leaves only the text of the last one, 0x302.
    f.cycle();
    QCOMPARE(f.view_lines(), QStringList{can_frame_to_text(standard(0x302, 0))});

    f.control<QCheckBox>("can_one_line_checkBox")->setChecked(false);
    // With the log group unchecked the view takes no more frames, and the single line already
    // there stays.
    f.control<QWidget>("can_log_groupBox")->setProperty("checked", false);
    f.on_bus(standard(0x303, 0));
    f.cycle();
    QCOMPARE(f.view_lines().size(), 1); // the view no longer takes frames
}

void Tst_Can_Monitor::log_file_lines() {
    Monitor_Fixture f;
    f.control<QCheckBox>("can_write_log_checkBox")->setChecked(true);
    f.activate_bus();
    // Of the two frames only 0x5C1 is logged; 0x123 never shows up in the expected lines.
    f.on_bus(standard(0x5C1, 1, {0x06}));
    f.on_bus(standard(0x123, 1, {0x06}));
    f.cycle();
    auto* mass = f.control<QPlainTextEdit>("can_mass_send_plainTextEdit");
    // Each line that parses as a frame is sent and "prose" is skipped, so four sends result;
    // "0X662", with a capital X, is accepted.
    mass->setPlainText(QStringLiteral(
        "ID: STD=0x661   RTR: DATA   DLC: 8   DATA: 0x80 0x0 0x0 0x0 0x0 0x0 0x0 0x0\n"
        "prose\n"
        "ID: STD=0X662   RTR: DATA   DLC: 2   DATA: 0x01 0x02\n"
        "ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xa3\n"
        "ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xa4"));
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("can_mass_send_pushButton")->click();
    QCOMPARE(f.board->exchanges.size() - before, 4U);
    // The second send is 0x662. Send payloads carry a standard identifier in bytes 1–4, high byte
    // first, so byte 4 is 0x62.
    QCOMPARE(f.board->exchanges[before + 1].payload[4], std::uint8_t{0x62});

    const QStringList lines = f.log_lines();
    QVERIFY(lines[0].startsWith(QStringLiteral("Log started at: ")));
    // The log holds a header, a blank line, then entries; a sent frame is logged in the text as
    // typed ("0X662", "0x01"), while a received one is formatted anew in lower case ("0x5c1",
    // "0x6").
    const QStringList expected{
        QString(), QStringLiteral("RECV  <<    ID: STD=0x5c1   RTR: DATA   DLC: 1   DATA: 0x6"),
        QStringLiteral("SEND    >>  ID: STD=0X662   RTR: DATA   DLC: 2   DATA: 0x01 0x02"),
        QStringLiteral("SEND    >>  ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xa4"), QString()};
    QCOMPARE(lines.mid(1), expected);
}

void Tst_Can_Monitor::udp_datagram() {
    Monitor_Fixture f;
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, udp_port));
    f.control<QCheckBox>("udpObdSend_checkBox")->setChecked(true);
    f.activate_bus();
    // DLC 2 but three data bytes are given; the datagram below still carries 0xaa, so the bytes
    // the frame holds are copied whatever the DLC.
    f.on_bus(standard(0x7DF, 2, {0x02, 0x01, 0xAA}));
    CanFrame ext;
    ext.ide = CanFrame::ide_extended;
    ext.ext_id = 0x18DAF110;
    ext.dlc = 1;
    f.on_bus(ext);
    f.cycle();
    QTRY_VERIFY(receiver.hasPendingDatagrams());
    // Twelve bytes: 0x88 first, the identifier's low 16 bits high byte first (0x7DF gives 07 df),
    // the DLC, then eight data bytes padded with zeros.
    QCOMPARE(receiver.receiveDatagram().data().toHex(' '),
             QByteArray("88 07 df 02 02 01 aa 00 00 00 00 00"));
    QTRY_VERIFY(receiver.hasPendingDatagrams());
    // For 0x18DAF110 only the low 16 bits, f1 10, appear in bytes 1 and 2, followed by DLC 1.
    QCOMPARE(receiver.receiveDatagram().data().left(4).toHex(' '), QByteArray("88 f1 10 01"));
}

// A bus of ever-new identifiers: the lists stop at their capacity, the frames still go
// everywhere else, and the page says how many frames found no place.
void Tst_Can_Monitor::identifier_lists_are_bounded() {
    // Log writing is switched on so the test can check that log frames are kept past the list
    // capacity.
    Monitor_Fixture f;
    f.control<QCheckBox>("can_write_log_checkBox")->setChecked(true);
    auto* known = f.control<QListWidget>("can_id_known_listWidget");
    auto* blocked = f.control<QListWidget>("can_id_blocked_listWidget");
    auto* notes = f.control<QLabel>("can_monitor_notes_label");
    QVERIFY(!notes->isVisible());
    // Frames go straight to the bus's receive side, skipping the board, and one forced flush
    // dispatches them all at once.
    const auto flood = [&f](std::uint32_t first, int count) {
        for (int i = 0; i < count; ++i) {
            CanFrame frame;
            frame.ide = CanFrame::ide_extended;
            frame.ext_id = first + static_cast<std::uint32_t>(i);
            f.window.bus().receive(frame);
        }
        run_task(f.window.can_monitor().can_dispatch_flush(true));
    };
    flood(0x10000, 10'000);
    QCOMPARE(known->count(), can_id_list_capacity);
    QVERIFY(notes->isVisible());
    // 5904 frames out of the 10,000 found room in neither list, since each identifier is new and
    // the blocked list is empty.
    QCOMPARE(notes->text(), QStringLiteral("Кадров вне списков: 5904"));
    CanFrame last;
    last.ide = CanFrame::ide_extended;
    last.ext_id = 0x10000 + 9'999;
    QCOMPARE(f.view_lines().back(), can_frame_to_text(last)); // still dispatched

    // A log frame beyond the capacity is still logged.
    f.window.bus().receive(standard(0x5C1, 1, {0x06}));
    // The log line is already there without a flush, so log frames are written when they arrive,
    // not when they are dispatched.
    QVERIFY(f.log_lines().contains(
        QStringLiteral("RECV  <<    ID: STD=0x5c1   RTR: DATA   DLC: 1   DATA: 0x6")));

    // Moves stop where the receiving list is full.
    f.control<QPushButton>("can_id_add_all_to_blocked_pushButton")->click();
    // Moving everything fills the blocked list to its capacity and empties the known list.
    QCOMPARE(blocked->count(), can_id_list_capacity);
    QCOMPARE(known->count(), 0);
    flood(0x20000, can_id_list_capacity + 1);
    // One more than the capacity arrives; the known list again stops at its capacity.
    QCOMPARE(known->count(), can_id_list_capacity);
    f.control<QPushButton>("can_id_add_all_to_blocked_pushButton")->click();
    // The blocked list is full, so the second "move all" moves nothing and both lists stay at
    // capacity.
    QCOMPARE(blocked->count(), can_id_list_capacity);
    QCOMPARE(known->count(), can_id_list_capacity);
}

// One datagram of a batch that the system refuses does not take the rest with it.
void Tst_Can_Monitor::udp_batch_tries_every_datagram() {
    // The forwarder is driven without a window; its sender is replaced by a function that behaves
    // like sendmmsg.
    Udp_Forwarder forwarder(udp_host, udp_port);
    std::vector<char> sent; // first byte of each datagram taken
    int calls = 0;
    bool refuse_second = true;
    // The fake sender returns how many datagrams it took, or -1 with errno set when the very first
    // one is refused. It refuses any datagram whose first byte is 2.
    forwarder.set_sender([&](int, mmsghdr* messages, unsigned count) {
        ++calls;
        for (unsigned i = 0; i < count; ++i) {
            const auto* part = messages[i].msg_hdr.msg_iov;
            const char first = static_cast<const char*>(part->iov_base)[0];
            if (refuse_second && first == 2) {
                errno = EAGAIN;
                return i == 0 ? -1 : static_cast<int>(i);
            }
            sent.push_back(first);
        }
        return static_cast<int>(count);
    });
    // Queues five datagrams marked 1 to 5. The first call takes 1 and returns 1; the next call
    // starts at 2 and gets -1, and the forwarder counts that datagram as failed and goes on to 3,
    // 4 and 5.
    for (char n = 1; n <= 5; ++n) {
        Udp_Forwarder::Datagram d{};
        d[0] = n;
        forwarder.queue(d);
    }
    forwarder.flush();
    QCOMPARE(sent, (std::vector<char>{1, 3, 4, 5}));
    QCOMPARE(forwarder.failed(), std::uint64_t{1});
    QCOMPARE(forwarder.last_error(), EAGAIN);
    QVERIFY(forwarder.take_failure_report());
    // A failure is reported once, until a batch goes through.
    QVERIFY(!forwarder.take_failure_report()); // said once

    // Still failing: counted, not said again; after a good batch a new failure is said.
    Udp_Forwarder::Datagram two{};
    // A second failing batch raises the count to 2, but no new report follows.
    two[0] = 2;
    forwarder.queue(two);
    forwarder.flush();
    QCOMPARE(forwarder.failed(), std::uint64_t{2});
    QVERIFY(!forwarder.take_failure_report());
    refuse_second = false;
    // This batch succeeds, which re-arms the report, so the failure that follows is reported
    // again.
    forwarder.queue(two);
    forwarder.flush();
    refuse_second = true;
    forwarder.queue(two);
    forwarder.flush();
    QCOMPARE(forwarder.failed(), std::uint64_t{3});
    QVERIFY(forwarder.take_failure_report());
}

void Tst_Can_Monitor::previous_log_is_kept() {
    // A log from an earlier run is put in place before the log is opened.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("can_log.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the previous run\n");
    old.close();
    Poll_Fixture f;
    // Opening moves the old can_log.txt to can_log.txt.1 and starts a new file with the header.
    f.window.bus().log_open(dir.path());
    QFile kept(path + QStringLiteral(".1"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the previous run\n"));
    QFile fresh(path);
    QVERIFY(fresh.open(QIODevice::ReadOnly));
    QVERIFY(fresh.readAll().startsWith("Log started at: "));

    // The next start keeps only the run before it.
    f.window.bus().log_open(dir.path());
    // The same name is opened again, because after the second log_open the path names the moved
    // file from the run before.
    kept.close();
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().startsWith("Log started at: "));
}

void Tst_Can_Monitor::log_bounded_data() {
    // With text 20, a line is 6 + 20 + 1 = 27 bytes and 40 lines far exceed the bound of 200, so
    // the file turns over many times. With text 300, every line exceeds the bound on its own.
    QTest::addColumn<int>("text_length");
    QTest::addColumn<int>("lines");
    QTest::newRow("lines below the bound") << 20 << 40;
    QTest::newRow("each line larger than the bound") << 300 << 3;
}

// At the bound the file moves to .1, the one there is dropped, and a new one starts with its
// header: no line is lost at the turn or cut in two, and no file grows past the bound but by a
// line larger than the bound, which is written whole.
void Tst_Can_Monitor::log_bounded() {
    QFETCH(int, text_length);
    QFETCH(int, lines);
    // The bound in bytes, handed to Can_Log's constructor.
    constexpr qint64 bound = 200;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("can_log.txt"));
    Can_Log log(bound);
    QVERIFY(log.open(dir.path()));
    QStringList written;
    for (int n = 0; n < lines; ++n) {
        const QString text = QString::number(n).rightJustified(text_length, QLatin1Char('.'));
        log.write(u"RECV  ", text);
        written << QStringLiteral("RECV  ") + text;
    }
    QStringList kept;
    // The older file is read first, so `kept` is in writing order.
    for (const QString& name : {path + QStringLiteral(".1"), path}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("Log started at: "));
        QStringList file_lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        QVERIFY(file_lines.size() > 3);
        QCOMPARE(file_lines[1], QString());
        // Takes away the empty string that follows the last line feed.
        QCOMPARE(file_lines.takeLast(), QString()); // ends with its line feed
        // Only a file with more than one entry has to stay within the bound; a file with a single
        // oversized line may exceed it.
        if (file_lines.size() > 3) {
            QVERIFY2(bytes.size() <= bound, qPrintable(name));
        }
        // Skips the header and the blank line that follows it.
        kept += file_lines.mid(2);
    }
    QVERIFY(!QFile::exists(path + QStringLiteral(".2")));
    QVERIFY(kept.size() < written.size()); // the oldest were dropped
    // What is left must be the newest lines, in order and with none missing, which shows no line
    // was lost or split at a turn.
    QCOMPARE(kept, written.mid(written.size() - kept.size()));
}

// A log that cannot be opened, or that a line no longer fits (the file size limit of the
// kernel stands for a full disk), closes and says why; the page says it on the status line
// once "Write Log" has a line for it.
void Tst_Can_Monitor::log_that_fails_says_why() {
    QTemporaryDir dir;
    // A plain file stands where a folder is expected, so the log cannot be created inside it.
    const QString not_a_folder = dir.filePath(QStringLiteral("file"));
    QFile file(not_a_folder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Can_Log unopened;
    QVERIFY(!unopened.open(not_a_folder));
    QVERIFY2(unopened.failure().startsWith(not_a_folder + QStringLiteral("/can_log.txt: ")),
             qPrintable(unopened.failure()));

    Can_Log log;
    QVERIFY(log.open(dir.path()));
    QVERIFY(log.failure().isEmpty());
    {
        // Each write is "RECV  " plus 100 characters and a line feed, 107 bytes, so about 38 lines
        // fit in 4096 bytes and 100 tries are enough to reach the limit.
        constexpr rlim_t fits = 4096;
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        // Without ignoring SIGXFSZ, a write past the limit would end the process.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN); // a write past it fails instead
        const rlimit small{fits, before.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        for (int n = 0; n < 100 && log.is_open(); ++n) {
            log.write(u"RECV  ", QString(100, QLatin1Char('x')));
        }
        // The limit and the signal handler are put back before the checks below, so a failed check
        // cannot leave the smaller limit in place for the later tests.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);
    }
    QVERIFY(!log.is_open());
    QVERIFY2(log.failure().startsWith(dir.filePath(QStringLiteral("can_log.txt: "))),
             qPrintable(log.failure()));

    Monitor_Fixture f;
    // The window's log fails to open in the same way as `unopened` above, so its failure text must
    // match that one.
    f.window.bus().log_open(not_a_folder);
    auto* status = f.control<QLabel>("settings_status_label");
    CanFrame frame;
    frame.std_id = 0x5C1;          // the buttons' identifier: logged as it comes
    f.window.bus().receive(frame); // "Write Log" is off: nothing to say
    run_task(f.window.can_monitor().can_dispatch_flush(true));
    QVERIFY(!status->toolTip().contains(QStringLiteral("Журнал CAN")));
    f.control<QCheckBox>("can_write_log_checkBox")->setChecked(true);
    f.window.bus().receive(frame);
    run_task(f.window.can_monitor().can_dispatch_flush(true));
    // Once "Write Log" is on and a log frame arrives, the status line gives the log's own failure
    // text.
    QCOMPARE(status->toolTip(),
             QStringLiteral("Журнал CAN не пишется: %1").arg(unopened.failure()));
}

// Without traffic the scan tries each prescaler from 4 to 250 in turn and finds nothing.
void Tst_Can_Monitor::scan_without_traffic() {
    Monitor_Fixture f;
    std::int64_t now = 0;
    // The monitor's clock and the board's clock move together in 50 ms steps, so scan timing
    // depends only on the loop below.
    f.window.can_monitor().monitor_clock = [&now] { return now; };
    f.control<QPushButton>("canScan_pushButton")->click();
    QVERIFY(!f.control<QPushButton>("canScan_pushButton")->isEnabled());
    const std::size_t before = f.board->exchanges.size();
    // At most 2000 steps of 50 ms, which is 100 s; the loop ends as soon as the scan button is
    // enabled again.
    for (int i = 0; i < 2000 && !f.control<QPushButton>("canScan_pushButton")->isEnabled(); ++i) {
        now += 50;
        f.board->now_ms = now;
        f.cycle();
    }
    std::vector<std::pair<int, int>> activations; // (on, prescaler)
    for (std::size_t i = before; i < f.board->exchanges.size(); ++i) {
        const auto& e = f.board->exchanges[i];
        if (e.command == CMD_CAN_ACTIVATE) {
            // The prescaler is rebuilt from its high and low bytes, the same layout as the
            // activate payload.
            activations.emplace_back(e.payload[0], e.payload[1] << 8 | e.payload[2]);
            QCOMPARE(int{e.payload[3]}, 0); // always the normal mode
        }
    }
    std::vector<std::pair<int, int>> expected;
    // One "on" and one "off" for each prescaler: 247 rates, so 494 activations in all.
    for (int p = 4; p <= 250; ++p) {
        expected.emplace_back(1, p);
        expected.emplace_back(0, p);
    }
    QCOMPARE(activations, expected);
    // The scan leaves the board switched off, and the next pass shows that state.
    QVERIFY(!f.board->model.can_active());
    f.cycle();
    QCOMPARE(f.control<QLineEdit>("can_status_lineEdit")->text(), QStringLiteral("NON ACTIVE"));
    QVERIFY(f.control<QPushButton>("canScan_pushButton")->isEnabled());
}

void Tst_Can_Monitor::scan_finds_the_bus() {
    Monitor_Fixture f;
    std::int64_t now = 0;
    f.window.can_monitor().monitor_clock = [&now] { return now; };
    // 4000 / 125 = 32, so the scan must stop at prescaler 32.
    f.board->model.set_bus_bitrate_kbit(125);
    // The "idle" scenario puts traffic on the bus, which the scan needs to hear at the right rate.
    QVERIFY(f.board->model.load_scenario("idle", now));
    f.control<QSpinBox>("canScanTime_spinBox")->setValue(300);
    f.control<QPushButton>("canScan_pushButton")->click();
    for (int i = 0; i < 2000 && !f.control<QPushButton>("canScan_pushButton")->isEnabled(); ++i) {
        now += 50;
        f.board->now_ms = now;
        f.cycle();
    }
    QVERIFY(f.board->model.can_active());
    // The board, the prescaler box and the speed text all take the rate that was found, and the
    // bus stays active.
    QCOMPARE(int{f.board->model.prescaler()}, 32);
    QCOMPARE(f.control<QSpinBox>("can_prescaler_spinBox")->value(), 32);
    QCOMPARE(f.control<QLineEdit>("can_speed_lineEdit")->text(), QStringLiteral("125.0 kbit/s"));
    QVERIFY(!f.view_lines().isEmpty());
}

void Tst_Can_Monitor::send_message_payload_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<QString>("data1");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("id_after");
    // Send payload: byte 0 (04 here, 00 for a standard identifier), bytes 1–4 the standard
    // identifier, bytes 5–8 the extended one, byte 9, byte 10 the DLC, bytes 11–18 data. The value
    // from data1 lands in byte 12.
    QTest::newRow("ext 1fffffff, dlc 2, eight fields")
        << "1fffffff" << true << 2 << "0x5"
        << QByteArray("04 00000000 1fffffff 00 02 8305000000000000") << "1fffffff";
    // An identifier that does not parse is sent as 0 and written back as "0x0"; data "zz" does the
    // same.
    QTest::newRow("word corrected to 0x0")
        << "hello" << false << 8 << "zz"
        << QByteArray("00 00000000 00000000 00 08 8300000000000000") << "0x0";
}

void Tst_Can_Monitor::send_message_payload() {
    QFETCH(QString, id);
    QFETCH(bool, extended);
    QFETCH(int, dlc);
    QFETCH(QString, data1);
    QFETCH(QByteArray, payload);
    QFETCH(QString, id_after);
    Monitor_Fixture f;
    f.activate_bus();
    // Without this pass the send group would still be disabled and the click would do nothing.
    f.cycle(); // the group is enabled while the bus is active
    f.control<QLineEdit>("can_send_id_lineEdit")->setText(id);
    f.control<QRadioButton>(extended ? "can_send_ExtID_radioButton" : "can_send_StdID_radioButton")
        ->setChecked(true);
    f.control<QSpinBox>("can_send_dlc_spinBox")->setValue(dlc);
    f.control<QLineEdit>("can_send_data1_lineEdit")->setText(data1);
    f.control<QPushButton>("can_send_pushButton")->click();
    const auto& sent = f.last(CMD_CAN_SEND).payload;
    // Only the first 19 bytes are compared, the layout described in the data rows.
    const QByteArray bytes(reinterpret_cast<const char*>(sent.data()), 19);
    QCOMPARE(bytes.toHex(), QByteArray::fromHex(payload.replace(' ', "")).toHex());
    // A valid identifier stays as typed, without a "0x" being added.
    QCOMPARE(f.control<QLineEdit>("can_send_id_lineEdit")->text(), id_after);
    if (data1 == QLatin1String("zz")) {
        QCOMPARE(f.control<QLineEdit>("can_send_data1_lineEdit")->text(), QStringLiteral("0x0"));
    }
}

void Tst_Can_Monitor::speed_text_data() {
    QTest::addColumn<int>("prescaler");
    QTest::addColumn<QString>("text");
    QTest::newRow("40") << 40 << "100.0 kbit/s";
    // 4000 / 1 = 4000.0 and 4000 / 3 = 1333.33 shown with one decimal; 4000 / 255 = 15.69 rounds
    // to 15.7.
    QTest::newRow("1") << 1 << "4000.0 kbit/s";
    QTest::newRow("3") << 3 << "1333.3 kbit/s";
    QTest::newRow("255") << 255 << "15.7 kbit/s";
}

void Tst_Can_Monitor::speed_text() {
    QFETCH(int, prescaler);
    QFETCH(QString, text);
    // The result must match to the character, including one decimal place and the " kbit/s"
    // suffix.
    QCOMPARE(can_speed_text(prescaler), text);
}

// Builds the application object the widget tests need and runs every private slot in order.
QTEST_MAIN(Tst_Can_Monitor)
#include "tst_can_monitor.moc"
