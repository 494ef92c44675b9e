// The CAN pages beyond the monitor, against the in-process board: the software timers, the
// hardware timers and triggers read at connection and written on Apply, the acceptance
// filters, the software trigger page and the display text page.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include "can/can_text.h"
#include "frame_fixture.h"
#include "poll_fixture.h"
#include "printers.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"

namespace {

// Sends one report to the board model as the host would, outside the window.
void board_command(Poll_Fixture& f, std::initializer_list<std::uint8_t> bytes) {
    board::Report r{};
    // Byte 0 is left alone, so the first given byte, the command, lands at index 1, where the
    // hand-built reports below also put it. Any byte not listed stays 0 from the value-initialised
    // report.
    std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
    // The board answers at its current time, as it would a write from the host, so the record is
    // in place before the window reads it.
    QVERIFY(f.board->model.answer(r, f.board->now_ms));
}

// Collects, in order, the exchanges from index `from` onward that carry command `code`. Callers
// pass the exchange count taken just before an action, so only that action's traffic is seen. A
// `from` at or past the end gives an empty list.
std::vector<Test_Board::Exchange> sent(const Poll_Fixture& f, std::size_t from, int code) {
    std::vector<Test_Board::Exchange> out;
    for (std::size_t i = from; i < f.board->exchanges.size(); ++i) {
        if (f.board->exchanges[i].command == code) {
            out.push_back(f.board->exchanges[i]);
        }
    }
    return out;
}

QByteArray bytes(const Test_Board::Exchange& e, int from, int count) {
    // Renders `count` payload bytes from offset `from` as lowercase hex separated by spaces, so a
    // timer write's first four bytes come out as "00 01 00 fa" and a failed QCOMPARE shows both
    // sides as plain byte strings.
    return QByteArray(reinterpret_cast<const char*>(e.payload.data()) + from, count).toHex(' ');
}

} // namespace

class Tst_Can_Pages : public QObject {
    Q_OBJECT

private slots:
    void replies_go_before_the_next_fetch_on_a_slow_board();
    void software_timer_sends_only_while_the_bus_is_active();
    void software_timer_interval_and_text_box();
    void hardware_timers_read_and_applied();
    void hardware_timer_without_a_frame_line_is_not_written();
    void hardware_triggers_read_and_applied();
    void filter_apply_data();
    void filter_apply();
    void filter_apply_sends_every_pair_as_read();
    void filters_not_read_whole_are_never_written_data();
    void filters_not_read_whole_are_never_written();
    void hardware_notes_go_with_the_next_read();
    void trigger_made_in_the_window_answers_a_frame();
    void faulty_trigger_replies_are_said_once();
    void trigger_reply_not_taken_is_said_until_one_is();
    void fired_one_shot_shows_switched_off();
    void trigger_numbers_only_grow();
    void display_text_goes_out_a_block_at_a_time();
    void display_text_halves_at_once();
};

void Tst_Can_Pages::software_timer_sends_only_while_the_bus_is_active() {
    Poll_Fixture f;
    QTemporaryDir log_dir;
    // Logging goes into a temporary directory, so the check at the end can read the file the bus
    // writes and nothing is left behind after the test.
    f.window.bus().log_open(log_dir.path());
    f.control<QCheckBox>("can_write_log_checkBox")->setChecked(true);
    f.cycle();
    // The settings file gives the timers their texts; without one they start empty.
    f.control<QPlainTextEdit>("can_timer_2_send_msg_plainTextEdit")
        ->setPlainText(QStringLiteral(
            "ID: STD=0x661   RTR: DATA   DLC: 8   DATA: 0x80 0x0 0x0 0x0 0x0 0x0 0x0 0x0"));
    f.control<QSpinBox>("can_timer_2_interval_spinBox")->setValue(1000);
    // Enabling starts the named QTimer with the spin box value, which the next two checks confirm.
    f.control<QCheckBox>("can_timer_2_enabled_checkBox")->click();
    auto* timer = f.window.findChild<QTimer*>(QStringLiteral("can_timer_2"));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);

    std::size_t before = f.board->exchanges.size();
    // The handler is invoked directly instead of waiting for the timer to fire. The tick then
    // happens at once, and the test does not depend on the one-second interval.
    QMetaObject::invokeMethod(&f.window.can_tools(), "can_timer_2_handler", Qt::DirectConnection);
    QVERIFY(sent(f, before, CMD_CAN_SEND).empty()); // bus inactive: the tick is dropped
    // A dropped tick leaves the timer running, so sending resumes on its own once the bus turns
    // active.
    QVERIFY(timer->isActive());

    // The bus is activated on the board model directly, around the window. The window learns of it
    // only from the next poll, which is why a cycle follows.
    board_command(f, {CMD_CAN_ACTIVATE, 1, 0, 40, 0});
    f.cycle(); // the poll reports the bus active
    before = f.board->exchanges.size();
    QMetaObject::invokeMethod(&f.window.can_tools(), "can_timer_2_handler", Qt::DirectConnection);
    const auto frames = sent(f, before, CMD_CAN_SEND);
    QCOMPARE(frames.size(), std::size_t{1});
    // The sent payload decodes to exactly the frame typed in the text box, all eight data bytes
    // included.
    QVERIFY(decode_can_wire_frame(frames[0].payload.data()) ==
            standard(0x661, 8, {0x80, 0, 0, 0, 0, 0, 0, 0}));
    // The log is opened only to show that a timer's frame is sent without being written to it.
    QFile log(log_dir.filePath(QStringLiteral("can_log.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains("0x661")); // a quiet frame
}

void Tst_Can_Pages::software_timer_interval_and_text_box() {
    Poll_Fixture f;
    auto* enabled = f.control<QCheckBox>("can_timer_1_enabled_checkBox");
    auto* text = f.control<QPlainTextEdit>("can_timer_1_send_msg_plainTextEdit");
    auto* timer = f.window.findChild<QTimer*>(QStringLiteral("can_timer_1"));
    f.control<QSpinBox>("can_timer_1_interval_spinBox")->setValue(1000);
    enabled->click();
    // While the timer runs the text box is disabled, so the frame being sent cannot change under
    // it.
    QVERIFY(!text->isEnabled());
    // Just after starting at 1000 ms, more than half the interval remains. This sets up the
    // contrast with the restart below.
    QVERIFY(timer->remainingTime() > 500);
    // Changing the interval of a running timer restarts it with the new value. The remaining time
    // dropping under 500 ms shows a restart and not just a new interval.
    f.control<QSpinBox>("can_timer_1_interval_spinBox")->setValue(100);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->remainingTime() < 500); // restarted with the new interval
    // A second click stops the timer and gives the text box back.
    enabled->click();
    QVERIFY(text->isEnabled());
    QVERIFY(!timer->isActive());
}

void Tst_Can_Pages::hardware_timers_read_and_applied() {
    Poll_Fixture f;
    // Timer 1 on the board: enabled, 250 ms, 0x661 80.
    board::Report r{};
    // The record goes in as a write: r[2] is the timer index (0 for timer 1), r[3] the enabled
    // flag, r[4..5] the interval big-endian, and the frame starts at r[6]. The host's writes below
    // carry the same layout, starting from payload offset 0.
    r[1] = CMD_WRITE_HW_TIMER;
    r[2] = 0;
    r[3] = 1;
    r[5] = 250;
    encode_can_wire_frame(standard(0x661, 1, {0x80}), r.data() + 6);
    // The record is stored before the first cycle, so the read made when the window connects fills
    // timer 1's controls from it.
    QVERIFY(f.board->model.answer(r, 0));
    f.cycle();
    QVERIFY(f.control<QCheckBox>("can_hw_timer_1_enabled_checkBox")->isChecked());
    QCOMPARE(f.control<QSpinBox>("can_hw_timer_1_interval_spinBox")->value(), 250);
    QCOMPARE(f.control<QPlainTextEdit>("can_hw_timer_1_send_msg_plainTextEdit")->toPlainText(),
             QStringLiteral("ID: STD=0x661   RTR: DATA   DLC: 1   DATA: 0x80"));
    auto* apply = f.control<QPushButton>("can_hw_timers_apply_pushButton");
    // Apply stays disabled because the controls were filled by the read and not edited by the
    // user.
    QVERIFY(!apply->isEnabled()); // filled by the program: nothing to apply

    // Editing timer 2's interval and text marks the page changed, which enables Apply.
    f.control<QSpinBox>("can_hw_timer_2_interval_spinBox")->setValue(10000);
    f.control<QPlainTextEdit>("can_hw_timer_2_send_msg_plainTextEdit")
        ->setPlainText(QStringLiteral("prose\nID: STD=0x439   RTR: DATA   DLC: 2   DATA: 0xb 0x1\n"
                                      "ID: STD=0x123   RTR: DATA   DLC: 1   DATA: 0x5"));
    QVERIFY(apply->isEnabled());
    const std::size_t before = f.board->exchanges.size();
    // Apply sends one write for each of the two timers and then disables itself until the next
    // edit.
    apply->click();
    QVERIFY(!apply->isEnabled());
    const auto writes = sent(f, before, CMD_WRITE_HW_TIMER);
    QCOMPARE(writes.size(), std::size_t{2});
    // Timer 1 goes back as read: index 0, enabled 1, interval 0x00fa = 250, big-endian.
    QCOMPARE(bytes(writes[0], 0, 4), QByteArray("00 01 00 fa"));
    // Timer 2: index 1, not enabled, interval 0x2710 = 10000. Its frame follows at payload offset
    // 4.
    QCOMPARE(bytes(writes[1], 0, 4), QByteArray("01 00 27 10"));
    QVERIFY(decode_can_wire_frame(writes[1].payload.data() + 4) ==
            standard(0x439, 2, {0x0b, 0x01})); // only the first valid line
}

void Tst_Can_Pages::hardware_timer_without_a_frame_line_is_not_written() {
    Poll_Fixture f;
    f.cycle();
    // Timer 1's text holds no frame line. Apply therefore skips that timer and shows its note
    // instead.
    f.control<QPlainTextEdit>("can_hw_timer_1_send_msg_plainTextEdit")
        ->setPlainText(QStringLiteral("no frame here"));
    auto* note = f.control<QLabel>("can_hw_timer_1_note_label");
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("can_hw_timers_apply_pushButton")->click();
    const auto writes = sent(f, before, CMD_WRITE_HW_TIMER);
    QCOMPARE(writes.size(), std::size_t{1});
    // payload[0] is the timer index, so 1 is the second timer. Its note stays hidden because its
    // text had a frame.
    QCOMPARE(int{writes[0].payload[0]}, 1); // timer 2 only
    QVERIFY(!note->isHidden());
    QVERIFY(!note->text().isEmpty());
    QVERIFY(f.control<QLabel>("can_hw_timer_2_note_label")->isHidden());
}

void Tst_Can_Pages::hardware_triggers_read_and_applied() {
    Poll_Fixture f;
    board::Report r{};
    // Trigger record: r[2] is the index (1 for trigger 2) and r[3] the enabled flag. The received
    // frame starts at r[5] and the reply frame at r[24]. In the host's write these sit at payload
    // offsets 3 and 22, two less, because the payload begins at the index.
    r[1] = CMD_WRITE_HW_TRIGGER;
    r[2] = 1;
    r[3] = 1;
    encode_can_wire_frame(standard(0x681, 2, {0xb1, 0x22}), r.data() + 5);
    encode_can_wire_frame(standard(0x680, 1, {0xb2}), r.data() + 24);
    QVERIFY(f.board->model.answer(r, 0));
    f.cycle();
    // Trigger 1 was never written on the board, so it reads back disabled while trigger 2 shows
    // the record.
    QVERIFY(!f.control<QCheckBox>("can_hw_trigger_1_enabled_checkBox")->isChecked());
    QVERIFY(f.control<QCheckBox>("can_hw_trigger_2_enabled_checkBox")->isChecked());
    QCOMPARE(f.control<QLineEdit>("can_hw_trgger_2_recv_msg_lineEdit")->text(),
             QStringLiteral("ID: STD=0x681   RTR: DATA   DLC: 2   DATA: 0xb1 0x22"));
    QCOMPARE(f.control<QLineEdit>("can_hw_trigger_2_send_msg_lineEdit")->text(),
             QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xb2"));
    auto* apply = f.control<QPushButton>("can_hw_triggers_apply_pushButton");
    QVERIFY(!apply->isEnabled());

    f.control<QLineEdit>("can_hw_trigger_2_send_msg_lineEdit")
        ->setText(QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xb3"));
    // Changing only the reply is enough to enable Apply.
    QVERIFY(apply->isEnabled());
    const std::size_t before = f.board->exchanges.size();
    apply->click();
    const auto writes = sent(f, before, CMD_WRITE_HW_TRIGGER);
    // Apply sends two trigger writes, and the second one carries trigger 2.
    QCOMPARE(writes.size(), std::size_t{2});
    // Trigger 2 goes back with index 1, enabled 1 and a 0 at offset 2. Its received frame is kept
    // as read, and its reply frame now holds the edited byte.
    QCOMPARE(bytes(writes[1], 0, 3), QByteArray("01 01 00"));
    QVERIFY(decode_can_wire_frame(writes[1].payload.data() + 3) ==
            standard(0x681, 2, {0xb1, 0x22}));
    QVERIFY(decode_can_wire_frame(writes[1].payload.data() + 22) == standard(0x680, 1, {0xb3}));
    // The board runs what was applied: the trigger answers its frame.
    board_command(f, {CMD_CAN_ACTIVATE, 1, 0, 40, 0});
    // The transmit log is cleared first, so the single frame counted below can only be the
    // trigger's answer.
    f.board->model.clear_transmitted();
    f.board->model.put_on_bus(standard(0x681, 2, {0xb1, 0x22}));
    // Advancing the model 10 ms lets the board match the frame and send its reply with no host
    // cycle in between.
    f.board->model.advance(f.board->now_ms + 10);
    QCOMPARE(f.board->model.transmitted().size(), std::size_t{1});
    QVERIFY(f.board->model.transmitted().front() == standard(0x680, 1, {0xb3}));
}

// Each row types an id and a mask for filter 5, then checks what the fields show after Apply and
// the eight bytes sent. An 11-bit value is shifted left by 5 into the high word, so 0x7ff becomes
// ff e0 and 0x5c1 becomes b8 20, and the low words are 0.
void Tst_Can_Pages::filter_apply_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("id_shown");
    QTest::addColumn<QString>("mask_shown");
    QTest::addColumn<QByteArray>("sent_bytes"); // id high, id low, mask high, mask low
    // Valid text stays in the field as typed, case included: the mask "0x7FF" is not rewritten.
    QTest::newRow("0x7ff / 0x7ff") << "0x7ff"
                                   << "0x7FF"
                                   << "0x7ff"
                                   << "0x7FF" << QByteArray("ff e0 00 00 ff e0 00 00");
    // An id above 0x7ff does not fit in 11 bits. The field is reset to 0x0 and zeros are sent,
    // while the valid mask is kept.
    QTest::newRow("0x800 rejected") << "0x800"
                                    << "0x7ff"
                                    << "0x0"
                                    << "0x7ff" << QByteArray("00 00 00 00 ff e0 00 00");
    // An empty mask is filled with 0x7ff and sent as ff e0.
    QTest::newRow("empty mask") << "0x5c1"
                                << ""
                                << "0x5c1"
                                << "0x7ff" << QByteArray("b8 20 00 00 ff e0 00 00");
    // Text that is not hex falls back the same way: id 0x0 and mask 0x7ff.
    QTest::newRow("words") << "car"
                           << "mask"
                           << "0x0"
                           << "0x7ff" << QByteArray("00 00 00 00 ff e0 00 00");
}

void Tst_Can_Pages::filter_apply() {
    QFETCH(QString, id);
    QFETCH(QString, mask);
    QFETCH(QString, id_shown);
    QFETCH(QString, mask_shown);
    QFETCH(QByteArray, sent_bytes);
    Poll_Fixture f;
    f.cycle();
    // Row 5 is filter 5. It travels in the pair that starts at filter 4, which is the third write.
    f.control<QListWidget>("can_filters_listWidget")->setCurrentRow(5);
    auto* id_field = f.control<QLineEdit>("can_filters_id_lineEdit");
    auto* mask_field = f.control<QLineEdit>("can_filters_mask_lineEdit");
    id_field->setText(id);
    mask_field->setText(mask);
    f.control<QCheckBox>("can_filters_enabled_checkBox")->setChecked(true);
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("can_filters_apply_pushButton")->click();
    QCOMPARE(id_field->text(), id_shown);
    QCOMPARE(mask_field->text(), mask_shown);
    const auto writes = sent(f, before, CMD_WRITE_FILTERS);
    // Apply writes all twelve pairs, not only the one that was edited.
    QCOMPARE(writes.size(), std::size_t{12});
    const Test_Board::Exchange& pair = writes[2];
    // payload[0] is the pair's first filter number, and each filter then takes 13 bytes. Filter
    // 5's enabled flag is therefore at offset 14, and its id and mask words at 16 to 23.
    QCOMPARE(int{pair.payload[0]}, 4);
    QCOMPARE(int{pair.payload[14]}, 1); // filter 5 on
    QCOMPARE(bytes(pair, 16, 8), sent_bytes);
}

// Every pair goes back with the fields the tool does not edit exactly as the board sent them.
void Tst_Can_Pages::filter_apply_sends_every_pair_as_read() {
    Poll_Fixture f;
    // Filter 3 on the board: on, fifo 1, id 0x1234 : 0x5678, mask 0xffe0 : 0x0007, mode 2,
    // number 9, scale 1.
    board_command(f, {CMD_WRITE_FILTERS,
                      2,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      1,
                      1,
                      0x12,
                      0x34,
                      0x56,
                      0x78,
                      0xff,
                      0xe0,
                      0x00,
                      0x07,
                      2,
                      9,
                      1});
    // The connection's read returns pair 2: filter 2 all zeros and filter 3 as described. Each
    // filter's 13 bytes follow the pair number.
    f.cycle();
    auto* list = f.control<QListWidget>("can_filters_listWidget");
    QCOMPARE(list->currentRow(), 0);
    list->setCurrentRow(3);
    // The id field shows the high word shifted back right by 5 (0x1234 >> 5 = 0x91), and the mask
    // shows 0xffe0 >> 5 = 0x7ff. The low words are not shown.
    QCOMPARE(f.control<QLineEdit>("can_filters_id_lineEdit")->text(), QStringLiteral("0x91"));
    QCOMPARE(f.control<QLineEdit>("can_filters_mask_lineEdit")->text(), QStringLiteral("0x7ff"));
    QVERIFY(f.control<QCheckBox>("can_filters_enabled_checkBox")->isChecked());

    // Only filter 4 is edited, so filter 3's fields must go back unchanged.
    list->setCurrentRow(4);
    f.control<QLineEdit>("can_filters_id_lineEdit")->setText(QStringLiteral("0x100"));
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("can_filters_apply_pushButton")->click();
    const auto writes = sent(f, before, CMD_WRITE_FILTERS);
    QCOMPARE(writes.size(), std::size_t{12});
    for (std::size_t k = 0; k < writes.size(); ++k) {
        // Pair numbers run 0, 2, 4 … 22: one write per pair, in order.
        QCOMPARE(int{writes[k].payload[0]}, static_cast<int>(2 * k));
    }
    // Filter 3 occupies bytes 14..26 of pair 2. It carries on, fifo 1, both words of id and mask,
    // mode 2, number 9 and scale 1, exactly as the board sent them.
    QCOMPARE(bytes(writes[1], 14, 13), QByteArray("01 01 12 34 56 78 ff e0 00 07 02 09 01"));
    // The edited filter 4: identifier 0x100 shifted, low words 0, its board fields as read.
    QCOMPARE(bytes(writes[2], 1, 13), QByteArray("00 00 20 00 00 00 00 00 00 00 00 04 01"));
}

void Tst_Can_Pages::filters_not_read_whole_are_never_written_data() {
    QTest::addColumn<int>("lost"); // the exchange whose reply is lost: 4..15 read the filters
    // Losing the reply at exchange 4 or at 15 cuts the filter read short at its first or its last
    // pair.
    QTest::newRow("first pair") << 4;
    QTest::newRow("last pair") << 15;
}

// A connection that did not read every filter leaves the page disabled with a note, and Apply
// writes nothing; the next connection that reads them all lets it write again.
void Tst_Can_Pages::filters_not_read_whole_are_never_written() {
    QFETCH(int, lost);
    Poll_Fixture f;
    // The fixture drops the reply to this exchange index, so the first cycle ends before all
    // filters are read.
    f.board->lose_reply_to = static_cast<std::size_t>(lost);
    f.cycle(); // cut short at the lost reply
    f.cycle(); // a steady pass, which presents the connection
    // The connection still shows good. Only the filter page is held back.
    QVERIFY(f.shows_green());
    auto* frame = f.control<QFrame>("can_filters_frame");
    auto* note = f.control<QLabel>("can_filters_note_label");
    QVERIFY(!frame->isEnabled());
    QVERIFY(note != nullptr);
    QVERIFY(!note->isHidden());
    std::size_t before = f.board->exchanges.size();
    // The slot is invoked directly because the disabled frame also disables the button, and a
    // click on a disabled button does nothing. Even reached this way, Apply writes nothing.
    QMetaObject::invokeMethod(&f.window.can_hardware(), "on_can_filters_apply_pushButton_clicked",
                              Qt::DirectConnection);
    QVERIFY(sent(f, before, CMD_WRITE_FILTERS).empty());

    // Closing and reopening the device starts a new connection, and this time its read loses
    // nothing.
    f.window.session().hid.close();
    QVERIFY(f.window.session().hid.open());
    f.cycle();
    QVERIFY(frame->isEnabled());
    QVERIFY(note->isHidden());
    before = f.board->exchanges.size();
    f.control<QPushButton>("can_filters_apply_pushButton")->click();
    QCOMPARE(sent(f, before, CMD_WRITE_FILTERS).size(), std::size_t{12});
}

// A "not written" note belongs to the edit it was about: the board's records read at the next
// connection take its place.
void Tst_Can_Pages::hardware_notes_go_with_the_next_read() {
    Poll_Fixture f;
    f.cycle();
    f.control<QPlainTextEdit>("can_hw_timer_1_send_msg_plainTextEdit")
        ->setPlainText(QStringLiteral("no frame here"));
    // Both notes come from Apply on edits that cannot be written: a timer text with no frame, and
    // a trigger pattern that is not a frame line.
    f.control<QPushButton>("can_hw_timers_apply_pushButton")->click();
    f.control<QLineEdit>("can_hw_trgger_2_recv_msg_lineEdit")->setText(QStringLiteral("none"));
    f.control<QPushButton>("can_hw_triggers_apply_pushButton")->click();
    auto* timer_note = f.control<QLabel>("can_hw_timer_1_note_label");
    auto* trigger_note = f.control<QLabel>("can_hw_trigger_2_note_label");
    QVERIFY(!timer_note->isHidden());
    QVERIFY(!trigger_note->isHidden());

    f.window.session().hid.close();
    QVERIFY(f.window.session().hid.open());
    // The reconnect rereads the board's records, and the notes go with the edits they described.
    f.cycle();
    QVERIFY(timer_note->isHidden());
    QVERIFY(trigger_note->isHidden());
    // Timer 1's text is the board's record again, and it holds a frame in place of the typed
    // prose.
    QVERIFY(can_text_first_frame(
        f.control<QPlainTextEdit>("can_hw_timer_1_send_msg_plainTextEdit")->toPlainText()));
}

namespace {

// A connected window past its first cycle, the bus active at 100 kbit/s.
struct Active_Bus : Poll_Fixture {
    Active_Bus() {
        // The first cycle connects. The bus is then activated on the board, and the second cycle
        // lets the window see it active.
        cycle();
        board_command(*this, {CMD_CAN_ACTIVATE, 1, 0, 40, 0});
        cycle();
    }

    // A vehicle node sends `frame`; the next cycle fetches and dispatches it.
    std::vector<CanFrame> receive(const CanFrame& frame) {
        board->model.put_on_bus(frame);
        const std::size_t before = board->exchanges.size();
        cycle();
        // Only CMD_CAN_SEND exchanges within that one cycle count as replies, decoded back into
        // frames. An empty list means nothing answered.
        std::vector<CanFrame> replies;
        for (const auto& e : sent(*this, before, CMD_CAN_SEND)) {
            replies.push_back(decode_can_wire_frame(e.payload.data()));
        }
        return replies;
    }

    QListWidget* triggers() const { return control<QListWidget>("can_trigger_listWidget"); }
    QCheckBox* trigger_enabled() const {
        return control<QCheckBox>("can_trigger_enabled_checkBox");
    }

    // Adds a trigger through the page and selects it.
    void add_trigger(const QString& pattern, const QString& reply, bool one_shot) {
        control<QPushButton>("can_trigger_add_pushButton")->click();
        // A new trigger is appended at the end, so the last row is selected to edit it.
        triggers()->setCurrentRow(triggers()->count() - 1);
        control<QLineEdit>("can_trgger_recv_msg_lineEdit")->setText(pattern);
        control<QPlainTextEdit>("can_trigger_send_msg_plainTextEdit")->setPlainText(reply);
        control<QCheckBox>("can_trigger_one_shot_checkBox")->setChecked(one_shot);
        // The enabled box is clicked last, after the pattern, reply and one-shot flag are set. A
        // new trigger starts unchecked, so this click turns it on.
        trigger_enabled()->click();
    }
};

// In the pattern, "{i}" takes the received byte's second hex digit, and the reply's "{i+1}" writes
// that value plus one. A received 0x15 gives i = 5 and a reply byte of 0xb6.
const QString head_unit_pattern =
    QStringLiteral("ID: STD=0x681   RTR: DATA   DLC: 3   DATA: 0x1{i}");
const QString head_unit_reply =
    QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xb{i+1}");

} // namespace

void Tst_Can_Pages::trigger_made_in_the_window_answers_a_frame() {
    Active_Bus f;
    f.add_trigger(head_unit_pattern, head_unit_reply, false);
    QCOMPARE(f.receive(standard(0x681, 3, {0x15, 0x01, 0x02})),
             std::vector<CanFrame>{standard(0x680, 1, {0xb6})});
    // A frame with a different identifier gets no reply.
    QCOMPARE(f.receive(standard(0x682, 3, {0x15})), std::vector<CanFrame>{});
    // The master switch holds every trigger back.
    f.control<QCheckBox>("can_all_triggers_enabled_checkBox")->setChecked(false);
    QCOMPARE(f.receive(standard(0x681, 3, {0x15})), std::vector<CanFrame>{});
    f.control<QCheckBox>("can_all_triggers_enabled_checkBox")->setChecked(true);
    // An edit takes effect from the next frame on.
    f.control<QLineEdit>("can_trgger_recv_msg_lineEdit")->setText(QStringLiteral("ID: STD=0x682"));
    QCOMPARE(f.receive(standard(0x682, 3, {0x1f})).size(), std::size_t{1});
}

// Two triggers whose replies hold lines that are no frames, and a clean one between them: the
// fault is said once, and stands until the triggers are edited.
void Tst_Can_Pages::faulty_trigger_replies_are_said_once() {
    Active_Bus f;
    const QString good = QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0x1");
    // Trigger 1's reply ends with a DLC 9 line, and trigger 2's reply starts with an extended id
    // wider than 29 bits. Each trigger still sends its valid line.
    f.add_trigger(QStringLiteral("ID: STD=0x681"),
                  good + QStringLiteral("\nID: STD=0x680   RTR: DATA   DLC: 9   DATA: 0x1"), false);
    f.add_trigger(QStringLiteral("ID: STD=0x682"),
                  QStringLiteral("ID: EXT=0x20000000   RTR: DATA   DLC: 1   DATA: 0x1\n") + good,
                  false);
    f.add_trigger(QStringLiteral("ID: STD=0x683"), good, false);
    // Exactly this one warning is expected. failOnWarning makes any further warning about skipped
    // lines a failure, so six frames over three triggers must report the fault only once.
    QTest::ignoreMessage(QtWarningMsg, "Триггеры: пропущено строк: 1 (DLC не от 0 до 8: 1)");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("пропущено")));
    // Each trigger fires twice, and every answer is the single good frame.
    for (const std::uint32_t id : {0x681U, 0x682U, 0x683U, 0x681U, 0x682U, 0x683U}) {
        f.board->now_ms += 10; // the bus carries the replies before the next frame
        QCOMPARE(f.receive(standard(id, 1, {0x1})),
                 std::vector<CanFrame>{standard(0x680, 1, {0x1})});
    }
    auto* status = f.control<QLabel>("settings_status_label");
    // After the run, the status tooltip still names a skipped line.
    QCOMPARE(status->toolTip(), QStringLiteral("Триггеры: пропущено строк: 1 (расширенный "
                                               "идентификатор шире 29 бит: 1)"));
    // Any trigger edit, here the one-shot box, clears the tooltip.
    f.control<QCheckBox>("can_trigger_one_shot_checkBox")->setChecked(true);
    QCOMPARE(status->toolTip(), QString());
}

// A trigger's reply the board did not take is said, until a later reply goes out.
void Tst_Can_Pages::trigger_reply_not_taken_is_said_until_one_is() {
    Active_Bus f;
    f.add_trigger(QStringLiteral("ID: STD=0x681"),
                  QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0x1"), false);
    bool lost = false;
    // The hook marks the reply to the first frame sent as lost, so the window sees that send fail.
    // Later sends are left alone.
    f.board->on_write = [&](const Test_Board::Exchange& e) {
        if (e.command == CMD_CAN_SEND && !lost) {
            lost = true;
            f.board->lose_reply_to = f.board->exchanges.size();
        }
    };
    f.receive(standard(0x681, 1, {0x1}));
    QVERIFY(lost);
    auto* status = f.control<QLabel>("settings_status_label");
    QVERIFY2(status->toolTip().startsWith(QStringLiteral("Триггеры: плата не приняла кадров: 1")),
             qPrintable(status->toolTip()));
    // Three plain cycles give the connection time to come back before the next frame arrives.
    for (int k = 0; k < 3; ++k) {
        f.cycle(); // the board answers in time again
    }
    f.board->now_ms += 10;
    QCOMPARE(f.receive(standard(0x681, 1, {0x1})).size(), std::size_t{1});
    // The next reply that goes out clears the tooltip.
    QCOMPARE(status->toolTip(), QString());
}

void Tst_Can_Pages::fired_one_shot_shows_switched_off() {
    Active_Bus f;
    const QString reply = QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xa0");
    f.add_trigger(QStringLiteral("ID: STD=0x681"), reply, true);
    QVERIFY(f.trigger_enabled()->isChecked());
    QCOMPARE(f.receive(standard(0x681, 1, {0x01})).size(), std::size_t{1});
    // A one-shot trigger unchecks itself after firing once, and it stays silent until it is
    // re-armed.
    QVERIFY(!f.trigger_enabled()->isChecked());
    QCOMPARE(f.receive(standard(0x681, 1, {0x01})).size(), std::size_t{0});
    // "Enable all one-shots" re-arms the trigger, and it answers again.
    f.control<QPushButton>("can_trigger_enable_all_one_shots_pushButton")->click();
    QVERIFY(f.trigger_enabled()->isChecked());
    QCOMPARE(f.receive(standard(0x681, 1, {0x01})).size(), std::size_t{1});
}

void Tst_Can_Pages::trigger_numbers_only_grow() {
    Active_Bus f;
    auto* add = f.control<QPushButton>("can_trigger_add_pushButton");
    add->click();
    add->click();
    f.triggers()->setCurrentRow(1);
    f.triggers()->item(1)->setSelected(true);
    f.control<QPushButton>("can_trigger_del_pushButton")->click();
    // After two adds, deleting the second and adding again yields "Trigger 3", so a number is not
    // reused.
    add->click();
    QCOMPARE(f.triggers()->count(), 2);
    QCOMPARE(f.triggers()->item(1)->text(), QStringLiteral("Trigger 3"));
    // Deleting the last one clears the edit controls.
    for (int i = 0; i < 2; ++i) {
        // Both the current row and the selection are set before Delete.
        f.triggers()->setCurrentRow(0);
        f.triggers()->item(0)->setSelected(true);
        f.control<QPushButton>("can_trigger_del_pushButton")->click();
    }
    QCOMPARE(f.triggers()->count(), 0);
    QVERIFY(f.control<QLineEdit>("can_trgger_recv_msg_lineEdit")->text().isEmpty());
    QVERIFY(!f.trigger_enabled()->isChecked());
}

void Tst_Can_Pages::display_text_goes_out_a_block_at_a_time() {
    Active_Bus f;
    // This queues the start text. Each can_text_queue_send call then sends one block of four
    // frames and returns true while more remains, false on the block that ends the text.
    f.control<QPushButton>("can_text_uni_send_pushButton")->click(); // the start text
    std::size_t before = f.board->exchanges.size();
    QVERIFY(f.window.can_tools().can_text_queue_send());
    auto frames = sent(f, before, CMD_CAN_SEND);
    QCOMPARE(frames.size(), std::size_t{4});
    const std::array<std::uint8_t, 4> first_block{0x20, 0x21, 0x22, 0x03};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const CanFrame frame = decode_can_wire_frame(frames[i].payload.data());
        // Every frame of the block goes to 0x680 with DLC 8, and its first byte takes the block's
        // four values in turn.
        QCOMPARE(frame.std_id, 0x680U);
        QCOMPARE(int{frame.dlc}, 8);
        QCOMPARE(frame.data[0], first_block[i]);
    }
    before = f.board->exchanges.size();
    QVERIFY(!f.window.can_tools().can_text_queue_send());
    frames = sent(f, before, CMD_CAN_SEND);
    QCOMPARE(frames.size(), std::size_t{4});
    const CanFrame last = decode_can_wire_frame(frames.back().payload.data());
    QCOMPARE(last.data[0], std::uint8_t{0x17});
    // The text ends in a short frame with DLC 3.
    QCOMPARE(int{last.dlc}, 3);
}

void Tst_Can_Pages::display_text_halves_at_once() {
    Active_Bus f;
    const std::size_t before = f.board->exchanges.size();
    QMetaObject::invokeMethod(&f.window.can_tools(), "on_can_text_2_send_pushButton_clicked",
                              Qt::DirectConnection);
    const auto frames = sent(f, before, CMD_CAN_SEND);
    // Text 2's button sends all four frames at once, with no queue step in between.
    QCOMPARE(frames.size(), std::size_t{4});
    QCOMPARE(decode_can_wire_frame(frames[2].payload.data()).data[0], std::uint8_t{0x22});
    QCOMPARE(decode_can_wire_frame(frames[3].payload.data()).data[0], std::uint8_t{0x03});
}

// Four triggers answer each of two frames of one cycle, to a board that answers in 20 ms: each
// frame's replies go out before the next fetch, a timer's frame asked meanwhile goes after the
// cycle, and a trigger removed while the replies go out does not change what the walk found.
void Tst_Can_Pages::replies_go_before_the_next_fetch_on_a_slow_board() {
    Active_Bus f;
    constexpr int triggers = 4;
    for (int i = 0; i < triggers; ++i) {
        f.add_trigger(
            QStringLiteral("ID: STD=0x681"),
            QStringLiteral("ID: STD=0x%1   RTR: DATA   DLC: 1   DATA: 0x1").arg(0x690 + i, 0, 16),
            false);
    }
    // Both matching frames are on the board before the cycle, so a single poll finds two frames to
    // dispatch.
    f.board->model.put_on_bus(standard(0x681, 1, {0x5}));
    f.board->model.put_on_bus(standard(0x681, 1, {0x6}));
    f.board->now_ms += 100;
    f.board->model.advance(f.board->now_ms);
    // From here each exchange waits 20 ms instead of being answered at once. The loop wakes the
    // board for each pending exchange, so the test steps through the cycle one exchange at a time.
    f.board->faults.delay_ms = 20;
    f.board->immediate = false;
    const std::size_t before = f.board->exchanges.size();
    bool asked = false;
    // form_update runs the cycle by hand instead of through cycle(), so the loop below can act
    // between exchanges.
    QMetaObject::invokeMethod(&f.window.session(), "form_update", Qt::DirectConnection);
    while (f.board->wait_pending()) {
        // At the first reply sent, a timer frame is requested and the selected trigger, the last
        // one added, is deleted. This happens only once.
        if (!asked && f.board->exchanges.back().command == CMD_CAN_SEND) {
            asked = true;
            f.window.bus().send_text(
                QStringLiteral("ID: STD=0x6ff   RTR: DATA   DLC: 1   DATA: 0x2"),
                Send_Origin::timer_1);
            f.control<QPushButton>("can_trigger_del_pushButton")->click();
        }
        QVERIFY(f.board->wake());
    }
    QVERIFY(asked);
    // What went out, fetches as 0 and frames by identifier.
    std::vector<int> order;
    for (std::size_t i = before; i < f.board->exchanges.size(); ++i) {
        const Test_Board::Exchange& e = f.board->exchanges[i];
        if (e.command == CMD_CAN_READ_ONE || e.command == CMD_CAN_READ_THREE) {
            order.push_back(0);
        } else if (e.command == CMD_CAN_SEND) {
            order.push_back(static_cast<int>(decode_can_wire_frame(e.payload.data()).std_id));
        }
    }
    // The first frame gets all four replies before the second fetch. The second frame gets three,
    // because the deleted trigger is gone. The timer's 0x6ff goes out after the cycle.
    const std::vector<int> expected{0, 0x690, 0x691, 0x692, 0x693, 0, 0x690, 0x691, 0x692, 0x6ff};
    QCOMPARE(order, expected);
    QCOMPARE(f.triggers()->count(), triggers - 1);
}

QTEST_MAIN(Tst_Can_Pages)
#include "tst_can_pages.moc"
