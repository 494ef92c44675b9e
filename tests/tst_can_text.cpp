// Frame lines: writing, reading back, the number rule, and whole frame texts.
#include <QtTest>

#include "can/can_text.h"
#include "frame_fixture.h"

// CanFrame is registered with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(CanFrame)

class Tst_Can_Text : public QObject {
    Q_OBJECT

private slots:
    void writer_data();
    void writer();
    void reader_data();
    void reader();
    void no_frame_is_read_from_data();
    void no_frame_is_read_from();
    void parse_hex_rule_data();
    void parse_hex_rule();
    void frame_text_every_line_and_first();
};

// Each row gives a frame, the line written for it, and whether reading that line gives the same
// frame back.
void Tst_Can_Text::writer_data() {
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("reads_back_same");
    // A DLC 8 frame given one byte writes all eight bytes, the unset ones as 0x0.
    QTest::newRow("0x661 dlc 8")
        << standard(0x661, 8, {0x80})
        << "ID: STD=0x661   RTR: DATA   DLC: 8   DATA: 0x80 0x0 0x0 0x0 0x0 0x0 0x0 0x0" << true;
    QTest::newRow("0x439 dlc 6")
        << standard(0x439, 6, {0x0B, 0x01})
        << "ID: STD=0x439   RTR: DATA   DLC: 6   DATA: 0xb 0x1 0x0 0x0 0x0 0x0" << true;
    CanFrame ext;
    ext.ide = CanFrame::ide_extended;
    ext.ext_id = 0xCCCC;
    ext.rtr = CanFrame::rtr_remote;
    ext.dlc = 8;
    ext.data = {0x07, 0xCC, 0x07, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    QTest::newRow("extended remote")
        << ext
        << "ID: EXT=0xcccc   RTR: REMOTE   DLC: 8   DATA: 0x7 0xcc 0x7 0xcc 0xcc 0xcc 0xcc 0xcc"
        << true;
    // With DLC 0 the line ends at "DATA:" with nothing after it.
    QTest::newRow("dlc 0 ends at the colon")
        << standard(0x681, 0) << "ID: STD=0x681   RTR: DATA   DLC: 0   DATA:" << true;
    // A length from the board above 9 is written in decimal and read in hexadecimal.
    QTest::newRow("dlc 12, eight bytes")
        << standard(0x10, 12, {1, 2, 3, 4, 5, 6, 7, 8})
        << "ID: STD=0x10   RTR: DATA   DLC: 12   DATA: 0x1 0x2 0x3 0x4 0x5 0x6 0x7 0x8" << false;
    CanFrame odd = standard(0x1, 1, {0xFF});
    odd.ide = 1;
    odd.rtr = 1;
    QTest::newRow("unknown ide and rtr")
        << odd << "ID: ???   RTR: ???   DLC: 1   DATA: 0xff" << false;
}

void Tst_Can_Text::writer() {
    QFETCH(CanFrame, frame);
    QFETCH(QString, line);
    QFETCH(bool, reads_back_same);
    QCOMPARE(can_frame_to_text(frame), line);
    const std::optional<CanFrame> back = can_text_line_frame(line);
    // The round trip holds only when the read succeeds and equals the frame.
    QCOMPARE(back.has_value() && *back == frame, reads_back_same);
}

void Tst_Can_Text::reader_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<CanFrame>("frame");
    // No-break spaces around numbers are trimmed, just as parse_hex trims them below.
    QTest::newRow("pasted no-break spaces around numbers")
        << QStringLiteral("ID: STD=\u00a00x5c1   RTR: DATA   DLC: 2\u00a0   DATA: 0x6\u00a0 0x2")
        << true << standard(0x5C1, 2, {6, 2});
    // Keywords are case-sensitive: lower case makes the line not a frame line.
    QTest::newRow("lower-case std skipped")
        << "ID: std=0x10   RTR: DATA   DLC: 1   DATA: 0x1" << false << CanFrame{};
    QTest::newRow("lower-case data skipped")
        << "ID: STD=0x10   RTR: data   DLC: 1   DATA: 0x1" << false << CanFrame{};
    CanFrame ext;
    ext.ide = CanFrame::ide_extended;
    ext.ext_id = 0x1FFFFFFF;
    ext.rtr = CanFrame::rtr_remote;
    QTest::newRow("ext without 0x, remote, no bytes")
        << "ID: EXT=1fffffff   RTR: REMOTE   DLC: 0   DATA:" << true << ext;
    QTest::newRow("two blanks give a zero byte")
        << "ID: STD=0x1   RTR: DATA   DLC: 3   DATA: 0x1  0x2" << true << standard(1, 3, {1, 0, 2});
    QTest::newRow("0x1ff is 0xff, a word is 0")
        << "ID: STD=0x1   RTR: DATA   DLC: 2   DATA: 0x1ff zz" << true << standard(1, 2, {0xFF, 0});
    QTest::newRow("bytes beyond the pieces are 0")
        << "ID: STD=0x1   RTR: DATA   DLC: 8   DATA: 0x9" << true << standard(1, 8, {9});
    QTest::newRow("more than eight pieces ignored")
        << "ID: STD=0x1   RTR: DATA   DLC: 8   DATA: 1 2 3 4 5 6 7 8 9 10" << true
        << standard(1, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    QTest::newRow("four blanks split once")
        << "ID: STD=0x1    RTR: DATA   DLC: 1   DATA: 0x2" << true << standard(1, 1, {2});
    QTest::newRow("extra blanks before DLC and DATA")
        << "ID: STD=0x321   RTR: DATA     DLC: 1   DATA: 0x5" << true << standard(0x321, 1, {5});
    QTest::newRow("extra blanks before DATA: its bytes from the first")
        << "ID: STD=0x321   RTR: DATA   DLC: 2     DATA: 0x5 0x6" << true
        << standard(0x321, 2, {5, 6});
    QTest::newRow("no blank after DLC:")
        << "ID: STD=0x1   RTR: DATA   DLC:3   DATA: 1 2 3" << true << standard(1, 3, {1, 2, 3});
    QTest::newRow("six blanks skipped")
        << "ID: STD=0x1      RTR: DATA   DLC: 1   DATA: 0x2" << false << CanFrame{};
    QTest::newRow("STD tested before EXT")
        << "ID: STD=0x5   RTR: DATA   DLC: 0   DATA: EXT" << true << standard(5, 0);
    QTest::newRow("largest standard id, length 8 remote")
        << "ID: STD=0x7ff   RTR: REMOTE   DLC: 8   DATA:" << true << [] {
               CanFrame f = standard(0x7FF, 8);
               f.rtr = CanFrame::rtr_remote;
               return f;
           }();
    QTest::newRow("prose") << "send this to the car" << false << CanFrame{};
    QTest::newRow("empty") << "" << false << CanFrame{};
}

void Tst_Can_Text::reader() {
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(CanFrame, frame);
    const std::optional<CanFrame> got = can_text_line_frame(line);
    QCOMPARE(got.has_value(), valid);
    if (valid) {
        // The written texts are compared first, so a failure prints two readable lines before the
        // exact frame check.
        QCOMPARE(can_frame_to_text(*got), can_frame_to_text(frame));
        QVERIFY(*got == frame);
    }
}

// Lines shaped as frame lines that name no frame a bus can carry: skipped, and why.
void Tst_Can_Text::no_frame_is_read_from_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("fault");
    // Faults are stored as int, so the data column does not need the enum as a meta-type.
    const auto row = [](const char* name, const char* line, Frame_Line_Fault fault) {
        QTest::newRow(name) << QString::fromLatin1(line) << static_cast<int>(fault);
    };
    using F = Frame_Line_Fault;
    row("DLC 9", "ID: STD=0x10   RTR: DATA   DLC: 9   DATA: 0x1", F::dlc_out_of_range);
    // Lengths are read as hex, so "10" is 0x10 = 16, which is over 8.
    row("DLC 10, read as 0x10", "ID: STD=0x10   RTR: DATA   DLC: 10   DATA: 0x1",
        F::dlc_out_of_range);
    row("DLC ff", "ID: STD=0x10   RTR: DATA   DLC: ff   DATA: 0x1", F::dlc_out_of_range);
    row("remote DLC 99", "ID: STD=0x10   RTR: REMOTE   DLC: 99   DATA:", F::dlc_out_of_range);
    row("DLC not a number", "ID: STD=0x10   RTR: DATA   DLC: x   DATA: 0x1", F::dlc_not_a_number);
    row("DLC with no number", "ID: STD=0x10   RTR: DATA   DLC:   DATA: 0x1", F::dlc_not_a_number);
    row("DLC of 9 after extra blanks", "ID: STD=0x10   RTR: DATA     DLC: 9   DATA: 0x1",
        F::dlc_out_of_range);
    // 0x800 needs 12 bits, one more than the standard 11.
    row("standard id of 12 bits",
        "ID: STD=0x800   RTR: DATA   DLC: 0   DATA:", F::standard_id_too_wide);
    row("standard id of 32 bits",
        "ID: STD=0xffffffff   RTR: DATA   DLC: 0   DATA:", F::standard_id_too_wide);
    // 0x20000000 needs 30 bits, one more than the extended 29.
    row("extended id of 30 bits",
        "ID: EXT=0x20000000   RTR: DATA   DLC: 0   DATA:", F::extended_id_too_wide);
    row("extended id of 32 bits",
        "ID: EXT=0xffffffff   RTR: DATA   DLC: 0   DATA:", F::extended_id_too_wide);
    row("id field of junk", "ID: STDx   RTR: DATA   DLC: 1   DATA: 0x1", F::id_unreadable);
    row("no blank after ID:", "ID:STD=0x661   RTR: DATA   DLC: 1   DATA: 0x5", F::id_unreadable);
    row("id not hexadecimal", "ID: STD=0xq1   RTR: DATA   DLC: 0   DATA:", F::id_unreadable);
    // A value over 32 bits cannot be read at all, so this row is id_unreadable rather than too
    // wide.
    row("id of 33 bits", "ID: EXT=0x100000000   RTR: DATA   DLC: 0   DATA:", F::id_unreadable);
    row("prose", "send this to the car", F::not_a_frame_line);
}

void Tst_Can_Text::no_frame_is_read_from() {
    QFETCH(QString, line);
    QFETCH(int, fault);
    // A line that names no frame gives no frame, and the read reports why.
    const Frame_Line_Read read = can_text_line_read(line);
    QVERIFY(!read.frame.has_value());
    QCOMPARE(static_cast<int>(read.fault), fault);
}

void Tst_Can_Text::parse_hex_rule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("value");
    QTest::newRow("0x661") << "0x661" << true << 0x661U;
    QTest::newRow("upper prefix and digits") << "0XABcd" << true << 0xABCDU;
    QTest::newRow("no prefix") << "1fffffff" << true << 0x1FFFFFFFU;
    QTest::newRow("blanks around") << " \t0x10\r\n" << true << 0x10U;
    QTest::newRow("no-break spaces around") << QStringLiteral("\u00a00x1f\u00a0") << true << 0x1FU;
    QTest::newRow("wide and narrow spaces around")
        << QStringLiteral("\u3000\u2003ff\u202f\u2009") << true << 0xFFU;
    // Blanks are trimmed only at the ends. Any blank inside, no-break included, fails the parse.
    QTest::newRow("no-break space inside") << QStringLiteral("0x1\u00a02") << false << 0U;
    // A leading plus is accepted, while a leading minus is not.
    QTest::newRow("plus") << "+0x7" << true << 7U;
    // The limit is the value, not the digit count: 0xffffffff fits, 0x100000000 does not, and
    // leading zeros cost nothing.
    QTest::newRow("32 bits") << "0xffffffff" << true << 0xFFFFFFFFU;
    QTest::newRow("33 bits") << "0x100000000" << false << 0U;
    QTest::newRow("leading zeros") << "0x0000000001" << true << 1U;
    QTest::newRow("minus") << "-1" << false << 0U;
    QTest::newRow("empty") << "" << false << 0U;
    QTest::newRow("prefix only") << "0x" << false << 0U;
    QTest::newRow("inner blank") << "0x1 2" << false << 0U;
    QTest::newRow("word") << "hello" << false << 0U;
}

void Tst_Can_Text::parse_hex_rule() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, value);
    const Hex_Value v = parse_hex(text);
    QCOMPARE(v.valid, valid);
    // A failed parse also leaves the value at 0.
    QCOMPARE(v.value, value);
}

// Prose is passed over without a word; a frame line that names no frame is counted.
void Tst_Can_Text::frame_text_every_line_and_first() {
    const QString text = QStringLiteral("ID: STD=0x10   RTR: DATA   DLC: 1   DATA: 0x1\n"
                                        "\n"
                                        "a line of prose\n"
                                        "ID: STD=0x11   RTR: DATA   DLC: 10   DATA: 0x1\n"
                                        "ID: EXT=0xffffffff   RTR: DATA   DLC: 1   DATA: 0x1\n"
                                        "ID: STD=0x20   RTR: DATA   DLC: 1   DATA: 0x2\n"
                                        "ID: STD   RTR: DATA   DLC: 1   DATA: 0x1");
    std::vector<std::uint32_t> ids;
    QStringList lines;
    // The callback runs for each valid frame line, in order, and gets the line's text. The return
    // value counts the skipped frame lines by fault.
    const Skipped_Lines skipped = can_text_frames(text, [&](const CanFrame& f, QStringView line) {
        ids.push_back(f.std_id);
        lines << line.toString();
    });
    QCOMPARE(ids, (std::vector<std::uint32_t>{0x10, 0x20}));
    // Three frame lines are counted: DLC 10 (read as 0x10), the 32-bit extended id, and the id
    // with no value. The blank line and the prose count nowhere.
    QCOMPARE(skipped, (Skipped_Lines{1, 0, 1, 1}));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1], QStringLiteral("ID: STD=0x20   RTR: DATA   DLC: 1   DATA: 0x2"));
    // can_text_first_frame gives the frame of the first valid line, and nothing for text without
    // one.
    QCOMPARE(can_text_first_frame(text)->std_id, 0x10U);
    QVERIFY(!can_text_first_frame(QStringLiteral("nothing here\n\n")).has_value());
}

// No application object is built, since these tests call only the text functions.
QTEST_APPLESS_MAIN(Tst_Can_Text)
#include "tst_can_text.moc"
