// CAN databases: what a DBC text describes is read whole, a frame decodes into the values its
// signals hold, and what cannot be read or cannot be right is said with its line.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <array>

#include "can/can_database.h"
#include "can/can_text.h"
#include "can/candump.h"
#include "dbc_fixture.h"

namespace {

using Bytes = QList<int>;

// One message with one signal of `signal_line`, eight bytes long.
Can_Database one_signal(const QString& signal_line, const QString& more = QString()) {
    // Wraps the signal in a message with identifier 256, named M, eight bytes long and sent by
    // Node. Any `more` text goes on the lines after the signal, which is how a row adds a
    // SIG_VALTYPE_ line for that signal.
    return read_dbc(QStringLiteral("BO_ 256 M: 8 Node\n SG_ ") + signal_line +
                    QStringLiteral("\n") + more);
}

// Builds the eight-byte payload a decode reads. Entries past the eighth are ignored, missing ones
// stay zero, and each value is cut to its low byte. For example, {0x34, 0x12} gives 34 12 00 00 00
// 00 00 00.
std::array<std::uint8_t, 8> bytes_of(const Bytes& list) {
    std::array<std::uint8_t, 8> data{};
    for (qsizetype i = 0; i < list.size() && i < 8; ++i) {
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(list[i]);
    }
    return data;
}

// The fixture database is held as UTF-8 text and shared by every test that reads the three-message
// vehicle description.
const QString vehicle = QString::fromUtf8(vehicle_text);

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name without the suffix.
// QtTest then runs that slot once per row.
class Tst_Can_Database : public QObject {
    Q_OBJECT

private slots:
    void a_database_is_read_whole();
    void values_decode_data();
    void values_decode();
    void multiplexed_signals_follow_their_switch();
    void faults_are_said_with_their_line_data();
    void faults_are_said_with_their_line();
    void candump_lines_read_data();
    void candump_lines_read();
    void frames_decode_to_json_data();
    void frames_decode_to_json();
    void decode_on_the_command_line();
};

// find takes the identifier and whether it is extended, so 0x123 is found as a standard frame
// only, as checked further down.
void Tst_Can_Database::a_database_is_read_whole() {
    const Can_Database db = read_dbc(vehicle);
    QCOMPARE(db.problems.size(), std::size_t{0});
    QCOMPARE(db.messages.size(), std::size_t{3}); // the unplaced signals belong to no frame
    const Dbc_Message* engine = db.find(0x123, false);
    QVERIFY(engine);
    QCOMPARE(engine->name, QStringLiteral("EngineData"));
    QCOMPARE(engine->sender, QStringLiteral("Engine"));
    QCOMPARE(engine->size, 8);
    QCOMPARE(engine->cycle_time_ms, 100);
    // The comment's embedded line break must survive reading.
    QCOMPARE(engine->comment, QStringLiteral("The engine's\nown data"));
    QCOMPARE(engine->signal_list.size(), std::size_t{3});
    const Dbc_Signal& speed = engine->signal_list[0];
    QCOMPARE(speed.unit, QStringLiteral("km/h"));
    QCOMPARE(speed.comment, QStringLiteral("Vehicle speed"));
    QCOMPARE(speed.factor, 0.01);
    QCOMPARE(speed.maximum, 655.35);
    const Dbc_Signal& temp = engine->signal_list[1];
    // Temp is the case where the byte order is Motorola and the value is signed. It also carries
    // two receivers.
    QVERIFY(!temp.little_endian);
    QVERIFY(temp.is_signed);
    QCOMPARE(temp.receivers, (QStringList{"Dash", "Engine"}));
    const Dbc_Signal& gear = engine->signal_list[2];
    QCOMPARE(gear.value_names.at(3), QStringLiteral("D"));
    // The same number looked up as an extended identifier is a different frame, so nothing is
    // found.
    QVERIFY(!db.find(0x123, true));
    const Dbc_Message* extended = db.find(0x18FEF100, true);
    QVERIFY(extended);
    QCOMPARE(extended->signal_list[0].value_type, Dbc_Signal::Value_Type::float32);
    QCOMPARE(db.find(0x400, false)->signal_list[0].value_names.at(1), QStringLiteral("second"));
}

// Each row gives one signal line, the frame bytes and the physical value, which is the raw value
// times the factor plus the offset.
void Tst_Can_Database::values_decode_data() {
    QTest::addColumn<QString>("signal");
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<double>("value");

    // The bytes 34 12 read little-endian give 0x1234, which is 4660; times 0.01 that is 46.6.
    QTest::newRow("Intel unsigned, scaled")
        << "S : 0|16@1+ (0.01,0) [0|0] \"\"" << Bytes{0x34, 0x12} << 46.6;
    // The bytes A0 0B read as 0x0BA0. Shifted right by four bits this leaves 0xBA.
    QTest::newRow("Intel across bytes at an odd bit")
        << "S : 4|8@1+ (1,0) [0|0] \"\"" << Bytes{0xA0, 0x0B} << double{0xBA};
    // Twelve bits of 0xFFF, all ones, read as two's complement give -1.
    QTest::newRow("Intel signed negative")
        << "S : 0|12@1- (1,0) [0|0] \"\"" << Bytes{0xFF, 0x0F} << -1.0;
    // In Motorola order the start bit is the most significant bit, here byte 0 bit 7. Byte 0 is
    // therefore the high byte, giving 0x1234.
    QTest::newRow("Motorola, start bit the most significant")
        << "S : 7|16@0+ (1,0) [0|0] \"\"" << Bytes{0x12, 0x34} << double{0x1234};
    // The signal starts at byte 0 bit 3. The low nibble of byte 0 (A) comes first, then the high
    // nibble of byte 1 (B), giving 0xAB.
    QTest::newRow("Motorola across bytes mid-byte")
        << "S : 3|8@0+ (1,0) [0|0] \"\"" << Bytes{0x0A, 0xB0} << double{0xAB};
    // Start bit 23 is byte 2 bit 7. 0xFE read as a signed byte is -2, and the offset -40 brings it
    // to -42.
    QTest::newRow("Motorola signed with offset")
        << "S : 23|8@0- (1,-40) [0|0] \"\"" << Bytes{0, 0, 0xFE} << -42.0;
    // Only the top bit is set, so the value is 2^63. It checks that a full 64-bit unsigned value
    // is not read as negative.
    QTest::newRow("64-bit unsigned") << "S : 0|64@1+ (1,0) [0|0] \"\""
                                     << Bytes{0, 0, 0, 0, 0, 0, 0, 0x80} << 9223372036854775808.0;
    // The bytes hold the IEEE float32 0x3FC00000, which is 1.5. Times 2 plus 1 that is 4.0.
    QTest::newRow("float") << "S : 0|32@1- (2,1) [0|0] \"\"" << Bytes{0, 0, 0xC0, 0x3F} << 4.0;
}

void Tst_Can_Database::values_decode() {
    QFETCH(QString, signal);
    QFETCH(Bytes, data);
    QFETCH(double, value);
    // Only the row tagged "float" adds the SIG_VALTYPE_ line. The 1 in that line marks the signal
    // as a 32-bit float instead of an integer.
    const bool is_float = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("float");
    const Can_Database db =
        one_signal(signal, is_float ? QStringLiteral("SIG_VALTYPE_ 256 S : 1;") : QString());
    QCOMPARE(db.problems.size(), std::size_t{0});
    const auto bytes = bytes_of(data);
    const std::optional<double> decoded =
        dbc_physical_value(db.messages.at(0).signal_list.at(0), bytes.data(), 8);
    QVERIFY(decoded);
    QCOMPARE(*decoded, value);
    // Beyond the bytes the frame has, a signal has no value.
    QVERIFY(!dbc_physical_value(db.messages.at(0).signal_list.at(0), bytes.data(), 0));
}

// The plain kind (M, mN) and the extended one (SG_MUL_VAL_ ranges, a multiplexed switch).
void Tst_Can_Database::multiplexed_signals_follow_their_switch() {
    // Message 0x400 of the vehicle text carries a switch signal (index 0) and two signals it
    // selects.
    const Can_Database plain = read_dbc(vehicle);
    const Dbc_Message& muxed = *plain.find(0x400, false);
    const auto first = bytes_of({0, 7, 0});
    // With the switch 0, signal 1 is present. Index 0, the switch, is listed in every case.
    QCOMPARE(dbc_present_signals(muxed, first.data(), 8), (std::vector<std::size_t>{0, 1}));
    const auto second = bytes_of({1, 4, 0});
    QCOMPARE(dbc_present_signals(muxed, second.data(), 8), (std::vector<std::size_t>{0, 2}));
    QCOMPARE(*dbc_physical_value(muxed.signal_list[2], second.data(), 8), 2.0);
    const auto neither = bytes_of({9});
    // A switch value of 9 selects no multiplexed signal, so only the switch is listed.
    QCOMPARE(dbc_present_signals(muxed, neither.data(), 8), (std::vector<std::size_t>{0}));

    const Can_Database extended = read_dbc(QString::fromUtf8(extended_mux_text));
    QCOMPARE(extended.problems.size(), std::size_t{0});
    const Dbc_Message& x = extended.messages.at(0);
    // With the first byte at 1, signal 1 is selected. Its own value, taken from byte 1, then
    // decides signal 2: it is there for 9 but not for 7.
    const auto deep = bytes_of({1, 9, 0x55});
    QCOMPARE(dbc_present_signals(x, deep.data(), 8), (std::vector<std::size_t>{0, 1, 2}));
    const auto sub_only = bytes_of({1, 7});
    QCOMPARE(dbc_present_signals(x, sub_only.data(), 8), (std::vector<std::size_t>{0, 1}));
    const auto wide = bytes_of({3, 5}); // Sub is not selected, so neither is Deep
    QCOMPARE(dbc_present_signals(x, wide.data(), 8), (std::vector<std::size_t>{0, 3}));
}

// line is the line of the text the problem is reported on. signals_loaded is how many signals
// message 256 keeps after the fault.
void Tst_Can_Database::faults_are_said_with_their_line_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("signals_loaded");

    // The message is only two bytes, so any signal reaching past bit 15 lies outside it.
    const QString head = QStringLiteral("BO_ 256 M: 2 N\n");
    QTest::newRow("unreadable signal") << head + " SG_ S : x|8@1+ (1,0) [0|0] \"\" N\n"
                                       << 2 << "сигнал не читается" << 0;
    // Bits 12 to 19 pass the 16 bits of the message. The signal is still kept, so one signal is
    // loaded.
    QTest::newRow("outside the message") << head + " SG_ S : 12|8@1+ (1,0) [0|0] \"\" N\n"
                                         << 2 << "сообщение M: сигнал S выходит за его 2 байт" << 1;
    // Motorola order counts down from byte 1 bit 0 into byte 2, which is outside the message.
    QTest::newRow("Motorola outside the message")
        << head + " SG_ S : 8|8@0+ (1,0) [0|0] \"\" N\n"
        << 2 << "сообщение M: сигнал S выходит за его 2 байт" << 1;
    QTest::newRow("factor 0") << head + " SG_ S : 0|8@1+ (0,5) [0|0] \"\" N\n"
                              << 2 << "сигнал S: множитель 0" << 1;
    QTest::newRow("overlapping")
        << head + " SG_ A : 0|8@1+ (1,0) [0|0] \"\" N\n SG_ B : 4|8@1+ (1,0) [0|0] \"\" N\n"
        << 3 << "сообщение M: сигналы A и B занимают одни биты" << 2;
    QTest::newRow("length beyond 64") << head + " SG_ S : 0|65@1+ (1,0) [0|0] \"\" N\n"
                                      << 2 << "сигнал S: длина 65 бит не от 1 до 64" << 0;
    QTest::newRow("values of an unknown message") << head + "VAL_ 999 S 1 \"one\" ;\n"
                                                  << 2 << "нет сообщения 999" << 0;
    QTest::newRow("a second description of a message")
        << head + "BO_ 256 Again: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\n"
        << 2 << "сообщение 256 уже описано" << 0;
    // 4096 is above 0x7FF, the largest 11-bit identifier. Without an extended mark no message 256
    // is created.
    QTest::newRow("an unmarked identifier wider than 11 bits")
        << "BO_ 4096 M: 8 N\n"
        << 1 << "идентификатор 4096 шире 11 бит без отметки расширенного" << 0;
}

// The rest of the file still loads: a second, sound message after the fault.
void Tst_Can_Database::faults_are_said_with_their_line() {
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, said);
    QFETCH(int, signals_loaded);
    // The sound message 300 follows the faulty text, so the checks show that reading went on past
    // the fault.
    const Can_Database db = read_dbc(
        text + QStringLiteral("\nBO_ 300 Sound: 8 N\n SG_ Ok : 0|8@1+ (1,0) [0|0] \"\" N\n"));
    // Exactly one problem is expected, so the sound message must add none.
    QCOMPARE(db.problems.size(), std::size_t{1});
    QCOMPARE(db.problems[0].line, line);
    QCOMPARE(db.problems[0].text, said);
    const Dbc_Message* m = db.find(256, false);
    QCOMPARE(m ? static_cast<int>(m->signal_list.size()) : 0, signals_loaded);
    QVERIFY(db.find(300, false));
    QCOMPARE(db.find(300, false)->signal_list.size(), std::size_t{1});
}

// "written" is compared with can_frame_to_text, which is the same form the virtual board reports
// frames in.
void Tst_Can_Database::candump_lines_read_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("read");
    QTest::addColumn<double>("time");     // -1: none
    QTest::addColumn<QString>("written"); // as the tool writes a frame, to compare

    QTest::newRow("log") << "(1.234567) can0 123#DEADBEEF" << true << 1.234567
                         << "ID: STD=0x123   RTR: DATA   DLC: 4   DATA: 0xde 0xad 0xbe 0xef";
    QTest::newRow("log, 29-bit, direction")
        << "(5.000001) vcan0 18FEF100#01 T" << true << 5.000001
        << "ID: EXT=0x18fef100   RTR: DATA   DLC: 1   DATA: 0x1";
    // A remote request with R2 gets a DLC of 2 and two zero data bytes in the text.
    QTest::newRow("log, remote") << "(2.0) can0 7DF#R2" << true << 2.0
                                 << "ID: STD=0x7df   RTR: REMOTE   DLC: 2   DATA: 0x0 0x0";
    QTest::newRow("log, no data") << "(2.0) can0 100#" << true << 2.0
                                  << "ID: STD=0x100   RTR: DATA   DLC: 0   DATA:";
    QTest::newRow("plain") << "  can0  123   [4]  DE AD BE EF" << true << -1.0
                           << "ID: STD=0x123   RTR: DATA   DLC: 4   DATA: 0xde 0xad 0xbe 0xef";
    QTest::newRow("plain with time")
        << "(1700000000.5)  can0  12345678   [1]  0A" << true << 1700000000.5
        << "ID: EXT=0x12345678   RTR: DATA   DLC: 1   DATA: 0xa";
    QTest::newRow("plain remote") << "  can0  123   [3]  remote request" << true << -1.0
                                  << "ID: STD=0x123   RTR: REMOTE   DLC: 3   DATA: 0x0 0x0 0x0";
    // Each of these is rejected. They include a doubled #, a four-digit identifier, an odd number
    // of hex digits, nine data bytes, a time that is not a number, a three-digit identifier above
    // 0x7FF, a byte count the data does not fill, a count of 9, and text that is not a frame.
    for (const char* bad :
         {"(1.0) can0 123##1DEAD", "(1.0) can0 1234#00", "(1.0) can0 123#ABC",
          "(1.0) can0 123#001122334455667788", "(x) can0 123#00", "can0  800   [1]  00",
          "  can0  123   [2]  DE", "  can0  123   [9]  00 00 00 00 00 00 00 00 00", "hello", ""}) {
        QTest::newRow(bad) << QString::fromLatin1(bad) << false << -1.0 << QString();
    }
}

void Tst_Can_Database::candump_lines_read() {
    QFETCH(QString, line);
    QFETCH(bool, read);
    QFETCH(double, time);
    QFETCH(QString, written);
    const std::optional<Candump_Frame> f = read_candump_line(line);
    QCOMPARE(f.has_value(), read);
    if (!f) {
        return;
    }
    // A line without a time gives no value, so the -1 of the row stands for "none".
    QCOMPARE(f->time_s.value_or(-1.0), time);
    QCOMPARE(can_frame_to_text(f->frame), written);
}

// Each row gives a candump line and the exact JSON text frame_json must produce, key order and
// number format included.
void Tst_Can_Database::frames_decode_to_json_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("json");

    // Speed is the bytes 10 27, which is 0x2710 or 10000; times its factor 0.01 that is 100. Gear
    // 3 also gets its name "D" under "text".
    QTest::newRow("a known message, a value with a name")
        << "(1.234567) can0 123#10275003"
        << "{\"t\": 1.234567, \"id\": \"0x123\", \"message\": \"EngineData\", \"signals\": "
           "{\"Speed\": 100, "
           "\"Temp\": 40, \"Gear\": 3}, \"text\": {\"Gear\": \"D\"}}";
    // A plain line has no time, so "t" is null. Switch value 1 selects B and is named "second".
    QTest::newRow("multiplexed: the signals its switch selects")
        << "can0  400   [3]  01 04 00"
        << "{\"t\": null, \"id\": \"0x400\", \"message\": \"Muxed\", \"signals\": {\"Page\": 1, "
           "\"B\": 2}, "
           "\"text\": {\"Page\": \"second\"}}";
    QTest::newRow("a frame the database does not know")
        << "(3) can0 321#00"
        << "{\"t\": 3, \"id\": \"0x321\", \"message\": null, \"signals\": {}, \"text\": {}}";
    // Only two bytes arrive, so only Speed fits. Signals beyond the frame are left out, not set to
    // zero.
    QTest::newRow("a frame shorter than its message: what it carries")
        << "(3) can0 123#1027"
        << "{\"t\": 3, \"id\": \"0x123\", \"message\": \"EngineData\", \"signals\": {\"Speed\": "
           "100}, "
           "\"text\": {}}";
}

void Tst_Can_Database::frames_decode_to_json() {
    QFETCH(QString, line);
    QFETCH(QString, json);
    // Static, so the database is read once and the rows share it.
    static const Can_Database db = read_dbc(vehicle);
    const std::optional<Candump_Frame> f = read_candump_line(line);
    QVERIFY(f);
    QCOMPARE(frame_json(db, f->time_s, f->frame), json);
}

// `tabrix --decode DBC [LOG]`, the log from a file or standard input, with no display: a line
// out for each frame, a line that is none said with its number and passed over, exit 0; a
// database that cannot be read: exit 66.
void Tst_Can_Database::decode_on_the_command_line() {
    QTemporaryDir dir;
    const QString dbc = dir.filePath(QStringLiteral("vehicle.dbc"));
    const QString log = dir.filePath(QStringLiteral("drive.log"));
    // The DBC file and a log of three lines are written: a frame, a line that is no frame, and a
    // plain frame without a time.
    for (const auto& [path, text] :
         {std::pair{dbc, QByteArray(vehicle_text)},
          std::pair{log, QByteArray("(1.234567) can0 123#10275003\nnot a frame\n"
                                    "  can0  321   [1]  00\n")}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const QString first = QStringLiteral(
        "{\"t\": 1.234567, \"id\": \"0x123\", \"message\": \"EngineData\", \"signals\": "
        "{\"Speed\": 100, \"Temp\": 40, \"Gear\": 3}, \"text\": {\"Gear\": \"D\"}}\n");
    const QString second = QStringLiteral(
        "{\"t\": null, \"id\": \"0x321\", \"message\": null, \"signals\": {}, \"text\": {}}\n");
    // Removing the display variables makes the run fail if the decode path needs a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The same log is given once as a file argument and once as standard input. The output must be
    // the same both times.
    for (const bool from_stdin : {false, true}) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        if (from_stdin) {
            tool.setStandardInputFile(log);
        }
        tool.start(QStringLiteral(TABRIX_EXECUTABLE),
                   from_stdin ? QStringList{"--decode", dbc} : QStringList{"--decode", dbc, log});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);
        // The bad second line gives no output line. The frames on either side of it still come out
        // in order.
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), first + second);
        const QString said = QString::fromUtf8(tool.readAllStandardError());
        // The report names the log's line number, 2.
        QVERIFY2(said.contains(QStringLiteral(":2: not a candump line")), qPrintable(said));
    }
    QProcess missing;
    missing.setProcessEnvironment(env);
    // The DBC path does not exist, so the tool must stop with exit code 66.
    missing.start(QStringLiteral(TABRIX_EXECUTABLE),
                  {"--decode", dir.filePath(QStringLiteral("none.dbc")), log});
    QVERIFY(missing.waitForFinished());
    QCOMPARE(missing.exitCode(), 66);
}

// QTEST_MAIN provides main, which runs every private slot in order. The .moc include is needed
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(Tst_Can_Database)
#include "tst_can_database.moc"
