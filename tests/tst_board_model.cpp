// The board model: every command's reply layout, and the board's behaviour behind them
// (power sequencing, voltages, brightness, the CAN controller and the simulated vehicle bus).
#include <QtTest>

#include "board/board_model.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"
#include "protocol/status_text.h"

using board::Board_Model;
using board::Report;

// Lets CanFrame serve as a QFETCH column in the *_data tables.
Q_DECLARE_METATYPE(CanFrame)

namespace {

// Byte 0 of a report is left out; the echo of the command code is the first of these bytes.
constexpr std::size_t reply_size = hid_report_size - 1; // echo and payload
// drain_dialogue() removes frames with this standard ID from what it returns.
constexpr std::uint32_t heartbeat_id = 0x1A0;

// Reply layout sizes of the commands that carry reply data; every other byte stays zero.
std::size_t reply_layout_size(std::uint8_t code) {
    // The sizes count payload bytes after the echo. command_replies() adds 1 for the echo before
    // checking that the rest is zero. 0x43's 57 bytes are three 19-byte wire frames, the 19 bytes
    // that 0x41 carries one of. An unknown code gets 0, so only its echo may be non-zero.
    switch (code) {
    case CMD_IDENTIFY:
        return 4;
    case CMD_READ_POWER:
        return 22;
    case CMD_READ_SOUND:
    case CMD_READ_PWM:
        return 37;
    case CMD_CAN_READ_ONE:
        return 19;
    case CMD_CAN_STATUS:
        return 5;
    case CMD_CAN_READ_THREE:
        return 57;
    case CMD_READ_FILTERS:
        return 26;
    case CMD_READ_SERVICE:
        return 1;
    case CMD_READ_HW_TIMER:
        return 22;
    case CMD_READ_HW_TRIGGER:
        return 40;
    default:
        return 0;
    }
}

// Request bytes start at report byte 1 and byte 0 stays zero. Input longer than the report minus
// one byte is cut off.
Report make_request(const QByteArray& bytes) {
    Report r{};
    for (qsizetype i = 0; i < bytes.size() && i + 1 < qsizetype(r.size()); ++i) {
        r[std::size_t(i) + 1] = std::uint8_t(bytes[i]);
    }
    return r;
}

// `hex`: the command code and its request payload.
std::optional<Report> exchange(Board_Model& m, const QString& hex, qint64 now_ms = 0) {
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces in the tests'
    // hex texts are ignored. The result is empty when the model gives no reply; callers that
    // dereference it rely on a reply coming.
    return m.answer(make_request(QByteArray::fromHex(hex.toLatin1())), now_ms);
}

// Starts at the echo in byte 1 and covers every byte after it.
QByteArray echo_and_payload(const Report& r) {
    return QByteArray(reinterpret_cast<const char*>(r.data()) + 1, qsizetype(reply_size));
}

// Payload byte k sits behind byte 0 and the echo.
std::uint8_t payload(const Report& r, std::size_t k) {
    return r[k + 2];
}

// `dlc` is the number of bytes given; the remaining data bytes keep CanFrame's default.
CanFrame std_frame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes) {
    CanFrame f;
    f.std_id = id;
    f.dlc = std::uint8_t(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.data.begin());
    return f;
}

// The standard ID is 0 and the frame's number is in `ext_id`.
CanFrame ext_frame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes) {
    CanFrame f = std_frame(0, bytes);
    f.ide = CanFrame::ide_extended;
    f.ext_id = id;
    return f;
}

// Lower-case hex without spaces, ready to be appended to a request text.
QString wire_hex(const CanFrame& f) {
    std::array<std::uint8_t, can_wire::frame_size> bytes{};
    encode_can_wire_frame(f, bytes);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

// Command 0x40 followed by the frame; the reply is thrown away.
void send(Board_Model& m, const CanFrame& f, qint64 now_ms) {
    exchange(m, QStringLiteral("40") + wire_hex(f), now_ms);
}

// Example: prescaler 40, mode 0 gives "3f01002800". The "0x3f activate" row shows status reading
// back the prescaler as 0028 and the mode as 03 in the same order.
void activate(Board_Model& m, int prescaler, int mode, qint64 now_ms = 0) {
    exchange(m,
             QStringLiteral("3f01%1%2")
                 .arg(prescaler, 4, 16, QLatin1Char('0'))
                 .arg(mode, 2, 16, QLatin1Char('0')),
             now_ms);
}

// Payload byte 1 of the 0x42 status reply. In the "0x40 counted in status" row, "42 01 02 0028 03"
// gives 2 for the two frames sent.
int waiting(Board_Model& m, qint64 now_ms) {
    return payload(*exchange(m, QStringLiteral("42"), now_ms), 1);
}

// Every frame the board holds at `now_ms`, through the read command, oldest first.
std::vector<CanFrame> drain(Board_Model& m, qint64 now_ms) {
    // The count is taken once at `now_ms`, and each 0x41 reply holds one wire frame from report
    // byte 2 onward.
    std::vector<CanFrame> frames;
    for (int n = waiting(m, now_ms); n > 0; --n) {
        const Report r = *exchange(m, QStringLiteral("41"), now_ms);
        frames.push_back(decode_can_wire_frame(r.data() + 2));
    }
    return frames;
}

// The same without the vehicle's heartbeat frame.
std::vector<CanFrame> drain_dialogue(Board_Model& m, qint64 now_ms) {
    // Extended frames have standard ID 0, so none of them are removed.
    std::vector<CanFrame> frames = drain(m, now_ms);
    std::erase_if(frames, [](const CanFrame& f) { return f.std_id == heartbeat_id; });
    return frames;
}

// The byte after the index is the enable flag: hardware_trigger_answers() writes 00 there to
// disable. A trigger written here is enabled.
void write_trigger(Board_Model& m, int index, const CanFrame& match, const CanFrame& reply) {
    exchange(m, QStringLiteral("4c %1 01 00").arg(index, 2, 16, QLatin1Char('0')) +
                    wire_hex(match) + wire_hex(reply));
}

// Two hardware triggers that both answer the volkswagen display's `display` frame with
// `head_unit`, which the display answers with `display` again: every round doubles the
// frames. Started by one display frame at 0 ms on a 100 kbit/s bus.
Board_Model trigger_storm(const CanFrame& display, const CanFrame& head_unit) {
    Board_Model m;
    m.load_scenario("volkswagen", 0);
    write_trigger(m, 0, display, head_unit);
    write_trigger(m, 1, display, head_unit);
    // Mode 0 puts each trigger's reply on the bus, where the model meets it again.
    activate(m, 40, 0);
    // Arrives as though from the vehicle and starts the chain.
    m.put_on_bus(display);
    return m;
}

// The length is capped at 8, so a frame with DLC 12 gives 8 bytes.
QByteArray data_of(const CanFrame& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data.data()), std::min<int>(f.dlc, 8));
}

const QString factory_power_config = "03 00 3c 6e 02 01 0a 1e 00 76 00 05 00 01 05";
// The adjacent literals join without a space, as in "90" "00 90", which is harmless because
// fromHex pairs the hex digits in order.
const QString factory_sound = "00 03 00 00 00 ff 00 24 00 80 00 80 00 80 00 07 00 00 00 00 00 90"
                              "00 90 00 90 00 90 00 00 00 90 00 00 00 00 00";
const QString factory_curve = "0000 0032 0064 00c8 0190 02bc 03e8 0038 0064 00aa 0118 0190 01f4"
                              "0234 02 05 01 00";
// Two hex digits per wire byte. It fills the unused slot of a 0x43 reply that holds fewer than
// three frames.
const QString zero_frame = QString(2 * can_wire::frame_size, QLatin1Char('0'));
// 0x5C1, data frame, length 1, data 06.
const QString frame_a = "00 000005c1 00000000 00 01 06 00 00 00 00 00 00 00";
// 0x1ABCDEF0 extended, remote, length 2, data 11 22.
const QString frame_b = "04 00000000 1abcdef0 02 02 11 22 00 00 00 00 00 00";

} // namespace

// Every slot builds its own Board_Model, so no state passes from one test to the next.
class Tst_Board_Model : public QObject {
    Q_OBJECT

private slots:
    void command_replies_data();
    void command_replies();
    void identity_data();
    void identity();
    void power_sequence_data();
    void power_sequence();
    void battery_counts_data();
    void battery_counts();
    void temperature_bytes_data();
    void temperature_bytes();
    void brightness_curve_data();
    void brightness_curve();
    void eeprom_reset_restores_factory_values();
    void wire_frame_data();
    void wire_frame();
    void acceptance_filters_data();
    void acceptance_filters();
    void receive_queue_is_bounded();
    void controller_modes_data();
    void controller_modes();
    void bus_bit_rate_gates_reception_data();
    void bus_bit_rate_gates_reception();
    void bit_rate_scan_finds_the_bus();
    void hardware_timers_send_while_active();
    void hardware_trigger_answers_data();
    void hardware_trigger_answers();
    void trigger_reply_does_not_trigger_again();
    void steering_wheel_buttons_data();
    void steering_wheel_buttons();
    void unknown_buttons_are_refused();
    void volkswagen_display_dialogue();
    void opel_display_frames();
    void same_result_however_time_is_stepped();
    void bus_capacity_data();
    void bus_capacity();
    void frames_wait_for_the_bus();
    void deactivating_aborts_frames_waiting_for_the_bus();
    void trigger_storm_saturates_the_bus_data();
    void trigger_storm_saturates_the_bus();
    void catching_up_takes_bounded_steps();
};

// Each row sends its requests in order to a fresh board, and only the last reply is checked.
void Tst_Board_Model::command_replies_data() {
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("expected"); // echo and payload; empty: no reply at all

    const QString battery_12_6 = "08ba"; // 12.6 V under the 3.30 V reference
    QTest::newRow("0x36 identify") << QStringList{"36"} << "36 02 00 04 2c";
    QTest::newRow("0x37 factory power")
        << QStringList{"37"} << "37" + factory_power_config + battery_12_6 + "00 0000 1900";
    // Bytes 1 and 10 of the configuration (aa and bb) come back as written.
    QTest::newRow("0x38 config read back whole, bytes 1 and 10 included")
        << QStringList{"38 01 aa 02 03 04 05 06 07 08 09 bb 0b 0c 0d 0e", "37"}
        << "37 01 aa 02 03 04 05 06 07 08 09 bb 0b 0c 0d 0e" + battery_12_6 + "00 0000 1900";
    QTest::newRow("0x39 factory sound") << QStringList{"39"} << "39" + factory_sound;
    QTest::newRow("0x3a sound stored as written, hard mute included")
        << QStringList{"3a 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55 56"
                       "57 58 59 5a 5b 5c 5d 5e 5f 60 61 62 63 01",
                       "39"}
        << "39 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55 56 57 58 59 5a"
           "5b 5c 5d 5e 5f 60 61 62 63 01";
    QTest::newRow("0x3b factory brightness at light 600")
        << QStringList{"3b"} << "3b 01d3 0258 00" + factory_curve;
    // The request's ffff ffff is not read back: the reply shows 012c 0258 there, and only the
    // bytes from the mode byte on come back as written.
    QTest::newRow("0x3c curve stored, bytes 0..4 stay the board's")
        << QStringList{"3c ffff ffff 07 0000 0064 00c8 012c 0190 01f4 0258 0000 0032 0064 0096"
                       "00c8 00fa 012c 09 08 00 5a",
                       "3b"}
        << "3b 012c 0258 00 0000 0064 00c8 012c 0190 01f4 0258 0000 0032 0064 0096 00c8 00fa"
           "012c 09 08 00 5a";
    // The manual value starts at 01d3, the value the curve gave at light 600 in the row above.
    QTest::newRow("0x3e manual starts at the present value")
        << QStringList{"3e 01", "3b"} << "3b 01d3 0258 01";
    // The two bytes encode 4 × first + second: 141 × 4 + 0 = 564 = 0x0234, 140 × 4 + 3 = 563 =
    // 0x0233, and 2 × 4 + 2 = 10 = 0x000a.
    QTest::newRow("0x3d 564 as 141, 0")
        << QStringList{"3e 01", "3d 8d 00", "3b"} << "3b 0234 0258 01";
    QTest::newRow("0x3d 563 as 140, 3")
        << QStringList{"3e 01", "3d 8c 03", "3b"} << "3b 0233 0258 01";
    QTest::newRow("0x3d 10 as 2, 2") << QStringList{"3e 01", "3d 02 02", "3b"} << "3b 000a 0258 01";
    // ff 03 asks for 255 × 4 + 3 = 1023 and reads back as 0x0234 = 564, the same limit the
    // brightness curve reaches.
    QTest::newRow("0x3d above full scale is limited")
        << QStringList{"3e 01", "3d ff 03", "3b"} << "3b 0234 0258 01";
    QTest::newRow("0x3e back to the curve")
        << QStringList{"3e 01", "3d 02 02", "3e 00", "3b"} << "3b 01d3 0258 00";
    QTest::newRow("0x3e other mode values kept, curve applies")
        << QStringList{"3e 02", "3b"} << "3b 01d3 0258 02";
    QTest::newRow("0x42 factory status") << QStringList{"42"} << "42 00 00 0028 00";
    QTest::newRow("0x3f activate") << QStringList{"3f 01 0008 03", "42"} << "42 01 00 0008 03";
    // A refused activation leaves the factory status untouched, prescaler 0028 and mode 00
    // included.
    QTest::newRow("0x3f prescaler 0 refused")
        << QStringList{"3f 01 0000 00", "42"} << "42 00 00 0028 00";
    QTest::newRow("0x3f mode 4 refused")
        << QStringList{"3f 01 0010 04", "42"} << "42 00 00 0028 00";
    // Deactivating clears only the active byte; prescaler 0010 and mode 01 remain.
    QTest::newRow("0x3f deactivate")
        << QStringList{"3f 01 0010 01", "3f 00 0010 01", "42"} << "42 00 00 0010 01";
    QTest::newRow("0x40 counted in status")
        << QStringList{"3f 01 0028 03", "40" + frame_a, "40" + frame_b, "42"} << "42 01 02 0028 03";
    QTest::newRow("0x41 one frame")
        << QStringList{"3f 01 0028 03", "40" + frame_a, "41"} << "41" + frame_a;
    // Only the echo is compared here. The layout check starts after 0x41's 19 frame bytes, and
    // receive_queue_is_bounded() checks that those bytes are zero.
    QTest::newRow("0x41 empty queue") << QStringList{"41"} << "41";
    QTest::newRow("0x43 two of three waiting")
        << QStringList{"3f 01 0028 03", "40" + frame_a, "40" + frame_b, "43"}
        << "43" + frame_a + frame_b + zero_frame;
    QTest::newRow("0x45 factory pair") << QStringList{"45 00"}
                                       << "45 00 00 0000 0000 0000 0000 00 00 01"
                                          "   00 00 0000 0000 0000 0000 00 01 01";
    QTest::newRow("0x46 pair read back byte for byte")
        << QStringList{"46 04 01 07 b820 1234 ffe0 5678 09 0a 0b 00 01 d020 0000 fe00 0000 02 05 "
                       "00",
                       "45 04"}
        << "45 01 07 b820 1234 ffe0 5678 09 0a 0b 00 01 d020 0000 fe00 0000 02 05 00";
    // Index 0x17 lies one past the last pair that eeprom_reset_restores_factory_values() reads,
    // 0x16.
    QTest::newRow("0x45 past the last entry")
        << QStringList{"45 17"} << "45 00 00 0000 0000 0000 0000 00 17 01";
    QTest::newRow("0x47 factory reference") << QStringList{"47"} << "47 82";
    QTest::newRow("0x48 reference stored") << QStringList{"48 fe", "47"} << "47 fe";
    QTest::newRow("0x49 factory timer") << QStringList{"49 01"} << "49 00 03e8";
    QTest::newRow("0x4a timer read back")
        << QStringList{"4a 01 01 2710" + frame_b, "49 01"} << "49 01 2710" + frame_b;
    // Only the echo comes back, and the layout check then requires all 22 timer bytes to be zero.
    QTest::newRow("0x49 no such timer") << QStringList{"49 02"} << "49";
    QTest::newRow("0x4a no such timer leaves both")
        << QStringList{"4a 02 01 2710" + frame_b, "49 00"} << "49 00 03e8";
    QTest::newRow("0x4c trigger read back")
        << QStringList{"4c 00 01 00" + frame_a + frame_b, "4b 00"}
        << "4b 01 00" + frame_a + frame_b;
    QTest::newRow("0x4b factory trigger") << QStringList{"4b 01"} << "4b";
    QTest::newRow("0x4b no such trigger") << QStringList{"4b 02"} << "4b";
    QTest::newRow("0x44 echo only") << QStringList{"44"} << "44";
    // 0x44 brings the reference code back to 0x82 after it was set to 0x80.
    QTest::newRow("0x44 restores the reference") << QStringList{"48 80", "44", "47"} << "47 82";
    // 0x35 and 0x4d lie just outside the handled codes, and the model returns no report for them
    // at all.
    QTest::newRow("0x35 below the set: no reply") << QStringList{"35"} << "";
    QTest::newRow("0x4d above the set: no reply") << QStringList{"4d"} << "";
}

// Three checks are made. Byte 0 is zero. The reply begins with the expected bytes. Every byte from
// the larger of the expected length and 1 plus the layout size is zero. Example: "42 00 00 0028
// 00" is 6 bytes and 1 + 5 is 6, so zeros are required from byte 6. For "41" the zeros start at
// 20, so bytes 1 to 19 are not checked.
void Tst_Board_Model::command_replies() {
    QFETCH(QStringList, requests);
    QFETCH(QString, expected);
    Board_Model m;
    std::optional<Report> reply;
    for (const QString& r : requests) {
        reply = exchange(m, r);
    }
    const QByteArray want = QByteArray::fromHex(expected.toLatin1());
    if (want.isEmpty()) {
        QVERIFY(!reply);
        return;
    }
    QVERIFY(reply);
    QCOMPARE((*reply)[0], std::uint8_t(0));
    const QByteArray got = echo_and_payload(*reply);
    QCOMPARE(got.left(want.size()).toHex(' '), want.toHex(' '));
    const std::size_t layout_end = 1 + reply_layout_size(std::uint8_t(want[0]));
    const qsizetype zero_from = std::max<qsizetype>(want.size(), qsizetype(layout_end));
    QCOMPARE(got.mid(zero_from), QByteArray(qsizetype(reply_size) - zero_from, '\0'));
}

void Tst_Board_Model::identity_data() {
    QTest::addColumn<int>("board_type");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<int>("firmware");
    QTest::newRow("sniffer") << 2 << 100 << 50;
    QTest::newRow("wrong type") << 3 << 4 << 44;
}

// Payload bytes 0, 2 and 3 hold type, hardware and firmware, and byte 1 is not checked. The
// factory reply "36 02 00 04 2c" gives type 2, hardware 4 and firmware 0x2c = 44.
void Tst_Board_Model::identity() {
    QFETCH(int, board_type);
    QFETCH(int, hardware);
    QFETCH(int, firmware);
    const board::Identity id{std::uint8_t(board_type), std::uint8_t(hardware),
                             std::uint8_t(firmware)};
    Board_Model built(id);
    Board_Model changed;
    changed.set_identity(id);
    for (Board_Model* m : {&built, &changed}) {
        const Report r = *exchange(*m, "36");
        QCOMPARE(int(payload(r, 0)), board_type);
        QCOMPARE(int(payload(r, 2)), hardware);
        QCOMPARE(int(payload(r, 3)), firmware);
    }
}

// Script steps, separated by "; ": "cfg byte=value,..." writes the configuration (changed
// from factory values), "acc 0|1", "bat <volts>", "at <ms> <state name>" reads the state at
// that time, "uout on|off" checks the output voltage's count, "monitor on|off" the monitor.
void Tst_Board_Model::power_sequence_data() {
    QTest::addColumn<QString>("script");
    // ACC ON 2 s, VKL PC 1 s, R_OUT 3 s, ACC OFF 5 s, AKB OFF 4 s, OS SHUTDOWN 6 s; the
    // monitor's factory delays: on 1 s, off 5 s.
    const QString cfg = "cfg 0=2,4=1,11=3,6=5,8=0,7=4,2=6,5=0,12=0; ";
    // Reaches PC_ON at 6000 ms: 2 s ACC ON delay, then 1 s VKL PC delay, then 3 s R_OUT delay.
    const QString to_pc_on = cfg + "acc 1; at 6000 PC_ON; ";
    // This differs from `cfg` only in byte 12 = 1, which sends the shutdown to SLEEP_STATE at
    // 14000 ms instead of PC_SHUTDOWN.
    const QString to_sleep = "cfg 0=2,4=1,11=3,6=5,8=0,7=4,2=6,5=0,12=1; acc 1; "
                             "at 6000 PC_ON; acc 0; at 11000 R_OUT_DELAY_STATE; "
                             "at 14000 SLEEP_STATE; ";

    // States change exactly at their delays' ends: ACC_ON_DELAY until 1999, VKL_PC_DELAY at 2000,
    // OS_LOAD_TIME at 3000, and PC_ON at 6000. The monitor follows OS_LOAD_TIME by its 1 s on
    // delay.
    QTest::newRow("start-up") << cfg + "at 0 IDLE; acc 1; at 0 ACC_ON_DELAY; "
                                       "at 1999 ACC_ON_DELAY; uout off; at 2000 VKL_PC_DELAY; "
                                       "uout on; monitor off; at 3000 OS_LOAD_TIME; monitor on; "
                                       "at 5999 OS_LOAD_TIME; at 6000 PC_ON";
    // ACC off at 6000 plus 5 s gives R_OUT_DELAY_STATE at 11000. PC_SHUTDOWN follows 3 s later,
    // then OS_SHUTDOWN_TIME at 15000, with the monitor off 5 s after that, and IDLE 6 s after
    // 15000 at 21000.
    QTest::newRow("shutdown") << to_pc_on + "acc 0; at 6000 ACC_OFF_DELAY; at 10999 ACC_OFF_DELAY; "
                                            "at 11000 R_OUT_DELAY_STATE; at 14000 PC_SHUTDOWN; "
                                            "at 15000 OS_SHUTDOWN_TIME; at 19999 OS_SHUTDOWN_TIME; "
                                            "monitor on; at 20000 OS_SHUTDOWN_TIME; monitor off; "
                                            "uout on; at 21000 IDLE; uout off";
    // With byte 5 = 1, CHECK_PC_ON_DELAY_STATE takes the place of VKL_PC_DELAY, and OS_LOAD_TIME
    // begins at 5000 instead of 3000.
    QTest::newRow("check PC_ON") << cfg + "cfg 5=1; acc 1; at 3000 CHECK_PC_ON_DELAY_STATE; "
                                          "at 5000 OS_LOAD_TIME; at 8000 PC_ON";
    // A single read at 100000 ms must walk through each state's delay in turn rather than stop
    // part way.
    QTest::newRow("one long step passes every state on the way") << cfg + "acc 1; at 100000 PC_ON";
    QTest::newRow("ACC gone during ACC ON delay")
        << cfg + "acc 1; at 1000 ACC_ON_DELAY; acc 0; at 1000 IDLE; at 9000 IDLE";
    QTest::newRow("ACC back during ACC OFF delay")
        << to_pc_on + "acc 0; at 8000 ACC_OFF_DELAY; acc 1; at 8000 PC_ON; at 30000 PC_ON";
    // The 4 s AKB OFF delay from 6000 gives R_OUT_DELAY_STATE at 10000. From there, PC_SHUTDOWN is
    // at 13000, OS_SHUTDOWN_TIME at 14000 and IDLE at 20000.
    QTest::newRow("low battery while running")
        << to_pc_on + "bat 10.9; at 6000 AKB_OFF_DELAY; at 10000 R_OUT_DELAY_STATE; "
                      "at 13000 PC_SHUTDOWN; at 14000 OS_SHUTDOWN_TIME; at 20000 IDLE";
    QTest::newRow("battery recovers")
        << to_pc_on + "bat 10.9; at 7000 AKB_OFF_DELAY; bat 11.0; at 7000 PC_ON";
    // The rows show 11.7 V as too weak to leave IDLE and 11.8 V as enough.
    QTest::newRow("too weak to start")
        << cfg + "bat 11.7; acc 1; at 5000 IDLE; bat 11.8; at 5000 ACC_ON_DELAY";
    QTest::newRow("weakening during ACC ON delay")
        << cfg + "acc 1; at 1000 ACC_ON_DELAY; bat 11.7; at 1000 IDLE";
    // Waking from sleep takes the 2 s ACC ON delay from 15000 to OS_LOAD_TIME at 17000, then the 3
    // s R_OUT delay to PC_ON at 20000.
    QTest::newRow("sleep and wake")
        << to_sleep + "uout on; monitor off; acc 1; at 14000 ACC_ON_SLEEP_DELAY; acc 0; "
                      "at 15000 SLEEP_STATE; acc 1; at 17000 OS_LOAD_TIME; monitor on; "
                      "at 20000 PC_ON";
    QTest::newRow("low battery in sleep")
        << to_sleep + "bat 10.0; at 14000 SLEEP_AKB_OFF_DELAY_STATE; at 18000 PC_SHUTDOWN; "
                      "at 19000 OS_SHUTDOWN_TIME; at 25000 IDLE";
    QTest::newRow("low battery shuts down even in sleep mode")
        << "cfg 0=2,4=1,11=3,6=5,8=0,7=4,2=6,5=0,12=1; acc 1; at 6000 PC_ON; bat 10.0; "
           "at 10000 R_OUT_DELAY_STATE; at 13000 PC_SHUTDOWN";
}

// Steps take effect in script order. "acc" and "bat" change inputs without moving the clock, and
// their effect shows at the next "at". "at" sets the time and reads the state name from payload
// byte 17 of a 0x37 reply.
void Tst_Board_Model::power_sequence() {
    QFETCH(QString, script);
    Board_Model m;
    qint64 now = 0;
    for (const QString& step : script.split(QStringLiteral("; "))) {
        const QStringList w = step.split(' ');
        if (w[0] == "cfg") {
            // Starts from the board's present configuration, so a second "cfg" step changes only
            // the bytes it names.
            board::Power_Config c = m.power_config();
            for (const QString& kv : w[1].split(',')) {
                c[kv.section('=', 0, 0).toUInt()] = std::uint8_t(kv.section('=', 1, 1).toUInt());
            }
            QString hex = "38";
            for (const std::uint8_t b : c) {
                hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
            }
            exchange(m, hex, now);
        } else if (w[0] == "acc") {
            m.set_acc(w[1] == "1");
        } else if (w[0] == "bat") {
            m.set_battery_voltage(w[1].toDouble());
        } else if (w[0] == "at") {
            now = w[1].toLongLong();
            const Report r = *exchange(m, "37", now);
            QCOMPARE(power_state_name(static_cast<std::uint8_t>(payload(r, 17))), w[2]);
        } else if (w[0] == "uout") {
            const Report r = *exchange(m, "37", now);
            // The output voltage count is in payload bytes 18 and 19, high byte first.
            const int count = payload(r, 18) << 8 | payload(r, 19);
            QVERIFY2((count != 0) == (w[1] == "on"), qPrintable(step));
        } else if (w[0] == "monitor") {
            QVERIFY2(m.monitor_on() == (w[1] == "on"), qPrintable(step));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
}

// The expected text follows the host's scaling below. For reference 130: 3.30 × 7 / 4095 × 2047 =
// 11.547, shown as "11.55", and 2234 × 23.1 / 4095 = 12.60. For reference 254: 1546 × 31.78 / 4095
// = 12.00. The full count 4095 shows the scale's end, 23.10.
void Tst_Board_Model::battery_counts_data() {
    QTest::addColumn<int>("reference_code");
    QTest::addColumn<double>("volts");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");
    QTest::newRow("3.30 V reference, 11.55 V") << 130 << 11.55 << 2047 << "11.55";
    QTest::newRow("3.30 V reference, 12.6 V") << 130 << 12.6 << 2234 << "12.60";
    QTest::newRow("4.54 V reference, 12 V") << 254 << 12.0 << 1546 << "12.00";
    QTest::newRow("2.00 V reference, 12 V") << 0 << 12.0 << 3510 << "12.00";
    QTest::newRow("above the range") << 130 << 30.0 << 4095 << "23.10";
    QTest::newRow("none") << 130 << 0.0 << 0 << "0.00";
}

void Tst_Board_Model::battery_counts() {
    QFETCH(int, reference_code);
    QFETCH(double, volts);
    QFETCH(int, count);
    QFETCH(QString, shown);
    Board_Model m;
    // Example: 130 gives "4882". 0x82 is also the factory value that 0x47 reads back in
    // command_replies().
    exchange(m, QStringLiteral("48%1").arg(reference_code, 2, 16, QLatin1Char('0')));
    // Every delay 0, so ACC on switches the supply on at once.
    exchange(m, "38 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    m.set_battery_voltage(volts);
    m.set_acc(true);
    // With every delay zero, the supply is on by 10 ms. The battery count is in payload bytes 15
    // and 16.
    const Report r = *exchange(m, "37", 10);
    const int battery = payload(r, 15) << 8 | payload(r, 16);
    const int output = payload(r, 18) << 8 | payload(r, 19);
    QCOMPARE(battery, count);
    // The output count equals the battery count once the supply is on, and reads 0 with no
    // battery.
    QCOMPARE(output, volts > 0 ? count : 0);
    // The host's scaling.
    const float factor = float(reference_code / 100.0 + 2.0) * 7.0F / 4095.0F;
    QCOMPARE(QString::number(double(factor * float(battery)), 'f', 2), shown);
}

void Tst_Board_Model::temperature_bytes_data() {
    QTest::addColumn<double>("celsius");
    QTest::addColumn<QString>("bytes");
    QTest::newRow("23") << 23.0 << "17 00";
    QTest::newRow("23.5") << 23.5 << "17 80";
    // The first byte holds the whole degrees rounded down as a signed byte, and the second holds
    // 0x80 for a half. So -4.5 is fb (-5) plus a half, and -0.5 is ff (-1) plus a half.
    QTest::newRow("-4.5") << -4.5 << "fb 80";
    QTest::newRow("-0.5") << -0.5 << "ff 80";
    QTest::newRow("-5") << -5.0 << "fb 00";
    QTest::newRow("nearest half") << 23.3 << "17 80";
    // The range ends at 7f 80 = 127.5 and 80 00 = -128, and anything outside it is held at those
    // ends.
    QTest::newRow("above a byte") << 300.0 << "7f 80";
    QTest::newRow("below a byte") << -300.0 << "80 00";
}

void Tst_Board_Model::temperature_bytes() {
    QFETCH(double, celsius);
    QFETCH(QString, bytes);
    Board_Model m;
    m.set_temperature(celsius);
    const Report r = *exchange(m, "37");
    // Payload bytes 20 and 21 of the 0x37 reply.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.data()) + 2 + 20, 2).toHex(' '),
             bytes.toLatin1());
}

void Tst_Board_Model::brightness_curve_data() {
    QTest::addColumn<bool>("linear");
    QTest::addColumn<int>("light");
    QTest::addColumn<int>("pwm");
    // Points (100, 10) (200, 110) ... (600, 510) (700, 600 limited to 564).
    QTest::newRow("linear, below the first point") << true << 0 << 10;
    QTest::newRow("linear, at a point") << true << 200 << 110;
    QTest::newRow("linear, between points") << true << 150 << 60;
    QTest::newRow("linear, rounded") << true << 199 << 109;
    QTest::newRow("linear, towards the limited point") << true << 650 << 537;
    QTest::newRow("linear, above the last point") << true << 1023 << 564;
    QTest::newRow("steps, between points") << false << 150 << 10;
    QTest::newRow("steps, just below a point") << false << 199 << 10;
    QTest::newRow("steps, at a point") << false << 200 << 110;
    QTest::newRow("steps, above the last point") << false << 1000 << 564;
}

// The request's thresholds 700, 100, 200, …, 600 pair in order with the values 600, 10, 110, …,
// 510. Linear example: 150 lies halfway from (100, 10) to (200, 110), giving 60. 650 lies halfway
// from (600, 510) to (700, 564), giving 537.
void Tst_Board_Model::brightness_curve() {
    QFETCH(bool, linear);
    QFETCH(int, light);
    QFETCH(int, pwm);
    Board_Model m;
    // The points out of order: the board takes them by light threshold.
    exchange(m, QStringLiteral("3c 0000000000 02bc 0064 00c8 012c 0190 01f4 0258 "
                               "0258 000a 006e 00d2 0136 019a 01fe 00 00 %1 00")
                    .arg(linear ? "01" : "00"));
    m.set_light_level(light);
    const Report r = *exchange(m, "3b");
    // Payload bytes 0 and 1 hold the output value and bytes 2 and 3 the light level, both high
    // byte first.
    QCOMPARE(payload(r, 0) << 8 | payload(r, 1), pwm);
    QCOMPARE(payload(r, 2) << 8 | payload(r, 3), light);
}

void Tst_Board_Model::eeprom_reset_restores_factory_values() {
    // The reads of what the writes below change, then those of the untouched filter pairs.
    const QStringList changed = {"37",    "39",    "3b",    "47",    "49 00",
                                 "49 01", "4b 00", "4b 01", "45 00", "45 16"};
    // The pair reads cover indexes 0, 2, …, 20 here, plus 0x16 in `changed`, so every pair from 0
    // to 22 is compared after the reset.
    QStringList reads = changed;
    for (int k = 2; k < 22; k += 2) {
        reads << QStringLiteral("45%1").arg(k, 2, 16, QLatin1Char('0'));
    }
    Board_Model factory;
    Board_Model m;
    const QString filter_pair =
        "01 01 b820 0000 ffe0 0000 00 00 01 01 02 b820 0000 ffe0 0000 01 01 01";
    for (const QString& w : QStringList{
             "38 01 aa 02 03 04 05 06 07 08 09 bb 0b 0c 0d 0e", "3a 11 22 33 44 55 01",
             "3c 0000000000 0001 0002 0003 0004 0005 0006 0007 0011 0012 0013 0014 0015 0016 "
             "0017 09 08 00 5a",
             "3e 01", "48 10", "4a 00 01 0064" + frame_a, "4a 01 01 0200" + frame_b,
             "4c 00 01 00" + frame_a + frame_b, "4c 01 01 00" + frame_b + frame_a,
             "46 00" + filter_pair, "46 16" + filter_pair, "3f 01 0008 01"}) {
        exchange(m, w);
    }
    // Each read must first differ from a fresh board's, so that the equality after 0x44 proves the
    // reset rather than untouched values.
    for (const QString& r : changed) {
        QVERIFY2(echo_and_payload(*exchange(m, r)) != echo_and_payload(*exchange(factory, r)),
                 qPrintable(r));
    }
    exchange(m, "44");
    for (const QString& r : reads) {
        QCOMPARE(echo_and_payload(*exchange(m, r)).toHex(' '),
                 echo_and_payload(*exchange(factory, r)).toHex(' '));
    }
    // The controller runs on as it was.
    QCOMPARE(echo_and_payload(*exchange(m, "42")).left(6).toHex(' '),
             QByteArray("42 01 00 00 08 01"));
}

// Wire frames are 19 bytes; each row gives one frame's full encoding.
void Tst_Board_Model::wire_frame_data() {
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<QString>("hex");
    QTest::newRow("standard data") << std_frame(0x661, {0x80, 0, 0, 0, 0, 0, 0, 0})
                                   << "00 00000661 00000000 00 08 80 00 00 00 00 00 00 00";
    CanFrame ext = ext_frame(0x1FFFFFFF, {});
    ext.rtr = CanFrame::rtr_remote;
    QTest::newRow("extended remote") << ext << "04 00000000 1fffffff 02 00 00 00 00 00 00 00 00 00";
    CanFrame odd = std_frame(0x7FF, {1, 2, 3, 4, 5, 6, 7, 8});
    odd.dlc = 12;
    odd.ext_id = 0x01020304;
    // The codec carries DLC 12 and an `ext_id` on a standard frame unchanged in both directions,
    // without checking them.
    QTest::newRow("every field carried as it is")
        << odd << "00 000007ff 01020304 00 0c 01 02 03 04 05 06 07 08";
}

void Tst_Board_Model::wire_frame() {
    QFETCH(CanFrame, frame);
    QFETCH(QString, hex);
    // fromHex followed by toHex turns the spaced row text into wire_hex()'s unspaced lower-case
    // form.
    QCOMPARE(wire_hex(frame), QString::fromLatin1(QByteArray::fromHex(hex.toLatin1()).toHex()));
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    QVERIFY(decode_can_wire_frame(reinterpret_cast<const std::uint8_t*>(bytes.data())) == frame);
}

// Entries "k:id:mask" enabled, "-k:id:mask" written but disabled.
void Tst_Board_Model::acceptance_filters_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<bool>("passes");
    const CanFrame f5c1 = std_frame(0x5C1, {6});
    QTest::newRow("no entry enabled") << QStringList{} << std_frame(0x123, {}) << true;
    QTest::newRow("disabled entry ignored")
        << QStringList{"-3:5c1:7ff"} << std_frame(0x123, {}) << true;
    QTest::newRow("exact identifier") << QStringList{"0:5c1:7ff"} << f5c1 << true;
    QTest::newRow("exact identifier blocks another")
        << QStringList{"0:5c1:7ff"} << std_frame(0x5C2, {}) << false;
    QTest::newRow("mask lets a range in")
        << QStringList{"0:680:7f0"} << std_frame(0x681, {}) << true;
    QTest::newRow("mask keeps the rest out")
        << QStringList{"0:680:7f0"} << std_frame(0x690, {}) << false;
    QTest::newRow("any enabled entry will do")
        << QStringList{"0:5c1:7ff", "13:681:7ff"} << std_frame(0x681, {}) << true;
    QTest::newRow("empty mask takes all")
        << QStringList{"7:000:000"} << std_frame(0x7FF, {}) << true;
    QTest::newRow("extended frame by its top eleven bits")
        << QStringList{"0:5c1:7ff"} << ext_frame(0x5C1U << 18, {}) << true;
    QTest::newRow("extended frame with other top bits")
        << QStringList{"0:5c1:7ff"} << ext_frame(0x5C1, {}) << false;
}

void Tst_Board_Model::acceptance_filters() {
    QFETCH(QStringList, entries);
    QFETCH(CanFrame, frame);
    QFETCH(bool, passes);
    Board_Model m;
    for (const QString& e : entries) {
        const QStringList p = e.split(':');
        const bool enabled = !p[0].startsWith('-');
        // Example: "-3" is entry 3, disabled.
        const int k = std::abs(p[0].toInt());
        // Read the pair, change the one entry the way the host does, write the pair back.
        QByteArray pair =
            echo_and_payload(
                *exchange(m, QStringLiteral("45%1").arg(k & ~1, 2, 16, QLatin1Char('0'))))
                .mid(1, 26);
        // Odd entries take the second 13 bytes. In each entry, the enable flag is byte 0, the ID
        // is bytes 2 and 3, and the mask is bytes 6 and 7.
        const qsizetype at = (k & 1) * 13;
        // The 11-bit values are shifted up by 5: 0x5c1 becomes 0xb820 and 0x7ff becomes 0xffe0, as
        // in the "0x46 pair read back" row.
        const quint16 id = quint16(p[1].toUInt(nullptr, 16) << 5);
        const quint16 mask = quint16(p[2].toUInt(nullptr, 16) << 5);
        pair[at] = enabled ? 1 : 0;
        pair[at + 2] = char(id >> 8);
        pair[at + 3] = char(id);
        pair[at + 6] = char(mask >> 8);
        pair[at + 7] = char(mask);
        exchange(m, QStringLiteral("46%1").arg(k & ~1, 2, 16, QLatin1Char('0')) +
                        QString::fromLatin1(pair.toHex()));
    }
    activate(m, 40, 0);
    m.put_on_bus(frame);
    // A single frame reaches the queue at once, so a read at 0 ms shows whether the filters let it
    // in.
    QCOMPARE(waiting(m, 0), passes ? 1 : 0);
}

void Tst_Board_Model::receive_queue_is_bounded() {
    Board_Model m;
    activate(m, 40, 0);
    for (std::uint32_t i = 0; i < 70; ++i) {
        QVERIFY(m.put_on_bus(std_frame(0x100 + i, {})));
    }
    // 70 frames take 33 ms of the bus; all of them reach the board, 64 fit its queue.
    QCOMPARE(waiting(m, 100), 64);
    QCOMPARE(m.dropped_frames(), std::uint64_t(6));
    // The six losses are the board's full queue; the bus itself lost nothing.
    QCOMPARE(m.bus_dropped_frames(), std::uint64_t(0));
    // Each of the three frames is 19 bytes, starting at report byte 2.
    const Report three = *exchange(m, "43");
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(decode_can_wire_frame(three.data() + 2 + 19 * i).std_id, std::uint32_t(0x100 + i));
    }
    const std::vector<CanFrame> rest = drain(m, 0);
    // 64 − 3 frames are left. The last one, 0x100 + 63, shows the first 64 were kept and the last
    // six lost.
    QCOMPARE(rest.size(), std::size_t(61));
    QCOMPARE(rest.back().std_id, 0x100U + 63);
    // With the queue empty, 0x41 still returns a 19-byte frame slot, all zero.
    QCOMPARE(echo_and_payload(*exchange(m, "41")).mid(1, 19), QByteArray(19, '\0'));
}

void Tst_Board_Model::controller_modes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("own_frames_back");
    QTest::addColumn<bool>("on_bus");
    QTest::addColumn<bool>("hears_bus");
    QTest::newRow("normal") << 0 << false << true << true;
    // Loopback modes return the board's own frames and stop hearing the bus. Silent modes keep its
    // frames off the bus.
    QTest::newRow("loopback") << 1 << true << true << false;
    QTest::newRow("silent") << 2 << false << false << true;
    QTest::newRow("silent loopback") << 3 << true << false << false;
}

void Tst_Board_Model::controller_modes() {
    QFETCH(int, mode);
    QFETCH(bool, own_frames_back);
    QFETCH(bool, on_bus);
    QFETCH(bool, hears_bus);
    Board_Model m;
    const CanFrame own = std_frame(0x661, {0x80});
    send(m, own, 0); // inactive: goes nowhere
    activate(m, 40, mode);
    // Activating adds no frame of its own, and the frame sent while inactive is not kept for
    // later.
    QCOMPARE(waiting(m, 0), 0);
    QVERIFY(m.transmitted().empty());
    send(m, own, 0);
    QCOMPARE(m.transmitted().size(), std::size_t(on_bus ? 1 : 0));
    if (on_bus) {
        QVERIFY(m.transmitted().front() == own);
    }
    const std::vector<CanFrame> back = drain(m, 0);
    QCOMPARE(back.size(), std::size_t(own_frames_back ? 1 : 0));
    if (own_frames_back) {
        QVERIFY(back.front() == own);
    }
    m.put_on_bus(std_frame(0x5C1, {6}));
    QCOMPARE(waiting(m, 0), hears_bus ? 1 : 0);
}

void Tst_Board_Model::bus_bit_rate_gates_reception_data() {
    QTest::addColumn<int>("prescaler");
    QTest::addColumn<int>("kbit");
    QTest::addColumn<bool>("received");
    // The receiving rows all have 4000 / prescaler equal to the bus rate in integer division: 4000
    // / 42 = 95. For 39 and 41 the results are 102 and 97, which do not match 100.
    QTest::newRow("40 at 100 kbit/s") << 40 << 100 << true;
    QTest::newRow("39 at 100 kbit/s") << 39 << 100 << false;
    QTest::newRow("41 at 100 kbit/s") << 41 << 100 << false;
    QTest::newRow("8 at 500 kbit/s") << 8 << 500 << true;
    QTest::newRow("16 at 250 kbit/s") << 16 << 250 << true;
    QTest::newRow("32 at 125 kbit/s") << 32 << 125 << true;
    QTest::newRow("42 at 95 kbit/s, integer division") << 42 << 95 << true;
    QTest::newRow("no bus") << 40 << 0 << false;
}

void Tst_Board_Model::bus_bit_rate_gates_reception() {
    QFETCH(int, prescaler);
    QFETCH(int, kbit);
    QFETCH(bool, received);
    Board_Model m;
    m.set_bus_bitrate_kbit(kbit);
    m.load_scenario("idle", 0);
    activate(m, prescaler, 0);
    // The idle scenario's frames are looked for after a full second.
    QCOMPARE(waiting(m, 1000) > 0, received);
}

// The tool's scan: each prescaler from 4 on for 100 ms until frames arrive.
void Tst_Board_Model::bit_rate_scan_finds_the_bus() {
    Board_Model m;
    m.set_bus_bitrate_kbit(125);
    QVERIFY(m.load_scenario("idle", 0));
    qint64 now = 0;
    int found = 0;
    // Each failed prescaler is deactivated with the same prescaler before the next one is tried.
    // The search reaches 32 after 29 tries, at 2900 ms.
    for (int p = 4; p <= 250 && found == 0; ++p) {
        activate(m, p, 0, now);
        now += 100;
        if (waiting(m, now) > 0) {
            found = p;
        } else {
            exchange(m, QStringLiteral("3f00%1 00").arg(p, 4, 16, QLatin1Char('0')), now);
        }
    }
    QCOMPARE(found, 32);
}

void Tst_Board_Model::hardware_timers_send_while_active() {
    Board_Model m;
    // Timer 0 runs every 0x64 = 100 ms and timer 1 every 0xfa = 250 ms.
    exchange(m, "4a 00 01 0064" + wire_hex(std_frame(0x439, {0x0b, 1, 0, 0, 0, 0})));
    exchange(m, "4a 01 01 00fa" + wire_hex(std_frame(0x661, {0x80})));
    // The timers are stored but send nothing until the controller is active.
    m.advance(999);
    QVERIFY(m.transmitted().empty());
    activate(m, 40, 0, 1000);
    m.advance(1500);
    std::vector<std::uint32_t> ids;
    for (const CanFrame& f : m.transmitted()) {
        ids.push_back(f.std_id);
    }
    // 100 ms and 250 ms from activation; at the same moment timer 0 goes first.
    QCOMPARE(ids, (std::vector<std::uint32_t>{0x439, 0x439, 0x661, 0x439, 0x439, 0x439, 0x661}));
    QVERIFY(m.transmitted().front() == std_frame(0x439, {0x0b, 1, 0, 0, 0, 0}));
    // After deactivating, neither timer sends again, however much time passes.
    exchange(m, "3f 00 0028 00", 1500);
    m.advance(5000);
    QCOMPARE(m.transmitted().size(), ids.size());
}

void Tst_Board_Model::hardware_trigger_answers_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<CanFrame>("incoming");
    QTest::addColumn<bool>("answers");
    const CanFrame match = std_frame(0x681, {0xb1, 0x22});
    CanFrame beyond = match;
    // Byte 5 lies past the matching frame's length of 2, so it must not count.
    beyond.data[5] = 0x77;
    CanFrame remote = match;
    remote.rtr = CanFrame::rtr_remote;
    CanFrame longer = match;
    longer.dlc = 3;
    QTest::newRow("equal frame") << true << match << true;
    QTest::newRow("bytes beyond the length not compared") << true << beyond << true;
    QTest::newRow("other data") << true << std_frame(0x681, {0xb1, 0x23}) << false;
    QTest::newRow("other length") << true << longer << false;
    QTest::newRow("other identifier") << true << std_frame(0x682, {0xb1, 0x22}) << false;
    QTest::newRow("remote frame") << true << remote << false;
    QTest::newRow("extended frame of the same number")
        << true << ext_frame(0x681, {0xb1, 0x22}) << false;
    QTest::newRow("trigger disabled") << false << match << false;
}

void Tst_Board_Model::hardware_trigger_answers() {
    QFETCH(bool, enabled);
    QFETCH(CanFrame, incoming);
    QFETCH(bool, answers);
    Board_Model m;
    const CanFrame reply = std_frame(0x680, {0xb2});
    exchange(m, QStringLiteral("4c 01 %1 00").arg(enabled ? "01" : "00") +
                    wire_hex(std_frame(0x681, {0xb1, 0x22})) + wire_hex(reply));
    activate(m, 40, 0);
    m.put_on_bus(incoming);
    QCOMPARE(m.transmitted().size(), std::size_t(answers ? 1 : 0));
    if (answers) {
        QVERIFY(m.transmitted().front() == reply);
    }
    // In mode 0, the trigger's reply goes onto the bus and is not queued for the host.
    QCOMPARE(waiting(m, 0), 1); // the frame itself is received either way
}

void Tst_Board_Model::trigger_reply_does_not_trigger_again() {
    Board_Model m;
    const CanFrame echo = std_frame(0x123, {1});
    exchange(m, "4c 00 01 00" + wire_hex(echo) + wire_hex(echo));
    activate(m, 40, 3);
    send(m, echo, 0);
    // In silent loopback, the host's frame comes back and fires the trigger once. The trigger's
    // reply comes back too but fires nothing, so the count stops at 2.
    QCOMPARE(waiting(m, 0), 2); // the host's frame and the trigger's one reply
}

namespace {
// What the scenario stamps on its button frames, checked and then cleared by the test.
enum class Stamp {
    none,
    volvo, // byte 0 counts the button frames from 0
    wheel, // byte 2 counts every wheel frame, byte 3 = (byte 0 + byte 1 + byte 2) xor FF
};
} // namespace
Q_DECLARE_METATYPE(Stamp)

void Tst_Board_Model::steering_wheel_buttons_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("holds");  // <ms> [<pause> <ms>]..., one press
    QTest::addColumn<int>("again_at");      // a second press of the same, ms after the first
    QTest::addColumn<CanFrame>("pressed");  // with the stamped bytes 0
    QTest::addColumn<CanFrame>("released"); // likewise
    QTest::addColumn<Stamp>("stamp");
    QTest::addColumn<int>("until");        // ms after the press the frames are looked at
    QTest::addColumn<QString>("expected"); // P pressed, R released, at ms after the press

    const CanFrame up = std_frame(0x5C1, {0x06, 0, 0, 0});
    const CanFrame release = std_frame(0x5C1, {0x00, 0, 0, 0});
    const CanFrame volvo_up = std_frame(0x3B0, {0, 0, 0, 0, 0, 0, 0, 0x08});
    const CanFrame volvo_release = std_frame(0x3B0, {0, 0, 0, 0, 0, 0, 0, 0x00});
    // The wheel's resting frame comes every 100 ms but while a press is under way.
    QTest::newRow("short") << "buttons"
                           << "vol_up" << QList<int>{250} << -1 << up << release << Stamp::wheel
                           << 500 << "P0 P100 P200 R250 R350 R450";
    // The wheel's resting frames keep their 100 ms grid: with the press at 1050, they fall at 50,
    // 150, 250 and so on after it.
    QTest::newRow("tap") << "buttons"
                         << "next" << QList<int>{0} << -1 << std_frame(0x5C1, {0x22, 0, 0, 0})
                         << release << Stamp::wheel << 100 << "P0 R0 R50";
    QTest::newRow("held") << "buttons"
                          << "prev" << QList<int>{1000} << -1 << std_frame(0x5C1, {0x23, 0, 0, 0})
                          << release << Stamp::wheel << 1000
                          << "P0 P100 P200 P300 P400 P500 P600 P700 P800 P900 R1000";
    QTest::newRow("double") << "buttons"
                            << "vol_up" << QList<int>{100, 200, 100} << -1 << up << release
                            << Stamp::wheel << 500 << "P0 R100 P300 R400 R450";
    // Hold 50 ms, pause 150, hold 50, pause 300, hold 50, giving presses at 0, 200 and 550.
    QTest::newRow("triple, pauses of their own")
        << "buttons"
        << "vol_up" << QList<int>{50, 150, 50, 300, 50} << -1 << up << release << Stamp::wheel
        << 600 << "P0 R50 P200 R250 P550 R600";
    QTest::newRow("second press after the release")
        << "buttons"
        << "vol_up" << QList<int>{100} << 300 << up << release << Stamp::wheel << 400
        << "P0 R100 R150 R250 P300 R400";
    // The second press at 50 ms restarts the whole sequence: its release comes at 150 and its
    // second hold at 350, and the first press's frames are gone.
    QTest::newRow("second press replaces the held one")
        << "buttons"
        << "vol_up" << QList<int>{100, 200, 100} << 50 << up << release << Stamp::wheel << 450
        << "P0 P50 R150 P350 R450";
    QTest::newRow("volkswagen") << "volkswagen"
                                << "mode" << QList<int>{100} << -1 << std_frame(0x5C1, {0x28})
                                << std_frame(0x5C1, {0x00}) << Stamp::none << 2000 << "P0 R100";
    QTest::newRow("opel") << "opel"
                          << "mute" << QList<int>{150} << -1 << std_frame(0x206, {0x01, 0x16, 0x00})
                          << std_frame(0x206, {0x00, 0x16, 0x00}) << Stamp::none << 2000
                          << "P0 P100 R150";
    QTest::newRow("volvo") << "volvo"
                           << "vol_up" << QList<int>{250} << -1 << volvo_up << volvo_release
                           << Stamp::volvo << 2000 << "P0 P100 P200 R250";
    QTest::newRow("volvo double, the counter runs on")
        << "volvo"
        << "mute" << QList<int>{100, 200, 100} << -1
        << std_frame(0x3B0, {0, 0, 0, 0, 0, 0, 0, 0x20}) << volvo_release << Stamp::volvo << 2000
        << "P0 R100 P300 R400";
}

void Tst_Board_Model::steering_wheel_buttons() {
    QFETCH(QString, scenario);
    QFETCH(QString, button);
    QFETCH(QList<int>, holds);
    QFETCH(int, again_at);
    QFETCH(CanFrame, pressed);
    QFETCH(CanFrame, released);
    QFETCH(Stamp, stamp);
    QFETCH(int, until);
    QFETCH(QString, expected);
    std::vector<board::Button_Hold> more;
    // `holds` is the first hold followed by pause and hold pairs. For example, {50, 150, 50, 300,
    // 50} gives a first hold of 50 and `more` of {150, 50} and {300, 50}.
    for (qsizetype i = 1; i + 1 < holds.size(); i += 2) {
        more.push_back({.pause_ms = holds[i], .hold_ms = holds[i + 1]});
    }

    Board_Model m;
    QVERIFY(m.load_scenario(scenario.toStdString(), 0));
    activate(m, 40, 0);
    // Between two of the wheel's resting frames.
    const qint64 start = 1050;
    // What the bus carried before the press is not looked at, but its counter ran.
    std::optional<std::uint8_t> count;
    // The wheel counter in byte 2 ran on before the press, so the next expected value is one past
    // the last frame drained up to 1049 ms.
    for (const CanFrame& f : drain(m, start - 1)) {
        if (f.std_id == pressed.std_id && stamp == Stamp::wheel) {
            count = static_cast<std::uint8_t>(f.data[2] + 1);
        }
    }
    if (stamp == Stamp::volvo) {
        count = 0;
    }
    QVERIFY(m.press_button(button.toStdString(), holds.front(), start, more));
    QStringList seen;
    // Draining once per millisecond gives each frame the exact time it was queued.
    for (qint64 t = start; t <= start + until; ++t) {
        if (again_at >= 0 && t == start + again_at) {
            QVERIFY(m.press_button(button.toStdString(), holds.front(), t, more));
        }
        for (CanFrame f : drain(m, t)) {
            if (f.std_id != pressed.std_id) {
                continue;
            }
            // Stamped bytes are checked and then zeroed, so that the frame can be compared with
            // the unstamped `pressed` and `released`.
            if (stamp == Stamp::volvo) {
                QCOMPARE(f.data[0], *count);
                count = static_cast<std::uint8_t>(*count + 1);
                f.data[0] = 0;
            } else if (stamp == Stamp::wheel) {
                QVERIFY(count);
                QCOMPARE(f.data[2], *count);
                count = static_cast<std::uint8_t>(*count + 1);
                QCOMPARE(f.data[3], std::uint8_t((f.data[0] + f.data[1] + f.data[2]) ^ 0xFF));
                f.data[2] = 0;
                f.data[3] = 0;
            }
            const QString at = QString::number(t - start);
            // "?" marks a frame with the button's ID that is neither pressed nor released, and it
            // makes the comparison fail.
            seen << (f == pressed ? "P" + at : f == released ? "R" + at : "?" + at);
        }
    }
    QCOMPARE(seen.join(' '), expected);
}

void Tst_Board_Model::unknown_buttons_are_refused() {
    Board_Model m;
    QVERIFY(!m.press_button("vol_up", 100, 0)); // "none" has no buttons
    QVERIFY(m.load_scenario("idle", 0));
    QVERIFY(!m.press_button("vol_up", 100, 0));
    QVERIFY(m.load_scenario("buttons", 0));
    QVERIFY(!m.press_button("horn", 100, 0));
    // An unknown scenario is refused, and the one loaded before it stays.
    QVERIFY(!m.load_scenario("tractor", 0));
    QCOMPARE(m.scenario(), std::string("buttons"));
}

// The tool's head-unit side played by hand: its start-up frame, the frames of its preset
// triggers, the source announcement, the display text it then sends block by block (counter
// 4 after the start-up) and the display's status frames.
void Tst_Board_Model::volkswagen_display_dialogue() {
    Board_Model m;
    QVERIFY(m.load_scenario("volkswagen", 0));
    activate(m, 40, 0);
    const auto dialogue = [&](qint64 t) {
        QList<QByteArray> out;
        for (const CanFrame& f : drain_dialogue(m, t)) {
            out << QByteArray::number(f.std_id, 16) + ':' + data_of(f).toHex(' ');
        }
        return out;
    };

    // Each answer from the display is queued 10 ms after the frame it answers: nothing at 109, the
    // reply at 110.
    send(m, std_frame(0x680, {0xa0, 0x0f, 0x59, 0xff, 0x32, 0xff}), 100);
    QCOMPARE(dialogue(109), QList<QByteArray>{});
    QCOMPARE(dialogue(110), QList<QByteArray>{"681:a1 04 8a ff 32 ff"});
    send(m, std_frame(0x680, {0x10, 0x00, 0x52, 0x00, 0xff}), 200);
    QCOMPARE(dialogue(250), QList<QByteArray>{"681:b1"});
    send(m, std_frame(0x661, {0x88, 0, 0, 0, 0, 0, 0, 0}), 300);
    send(m, std_frame(0x361, {0x22, 0xc6, 0xec, 0xf7, 0x39}), 300);
    send(m, std_frame(0x680, {0x11, 0x00, 0x52, 0x00, 0xff}), 300);
    QCOMPARE(dialogue(350), QList<QByteArray>{"681:b2"});
    send(m, std_frame(0x680, {0x22, 0x02, 0x70, 0x52, 0x12, 0x41, 0x75, 0x64}), 400);
    send(m, std_frame(0x680, {0x13, 0x69, 0x6f}), 400);
    QCOMPARE(dialogue(449), QList<QByteArray>{"681:b4"});
    QCOMPARE(dialogue(450), QList<QByteArray>{"681:10 23 00 01 00"});
    send(m, std_frame(0x680, {0xb1}), 460);
    // Three blocks are sent at 500, 600 and 700 ms, and each is acknowledged 10 ms after it.
    const std::array<std::vector<CanFrame>, 3> blocks = {{
        {std_frame(0x680, {0x24, 0x09, 0x00, 0x60, 0x09, 0x00, 0x00, 0x00}),
         std_frame(0x680, {0x25, 0x00, 0x00, 0x6e, 0x00, 0x5b, 0x00, 0x61}),
         std_frame(0x680, {0x26, 0x13, 0x00, 0x00, 0x13, 0x00, 0x47, 0x00}),
         std_frame(0x680, {0x07, 0x4b, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x74})},
        {std_frame(0x680, {0x28, 0x65, 0x78, 0x61, 0x20, 0x20, 0x20, 0x60}),
         std_frame(0x680, {0x29, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}),
         std_frame(0x680, {0x2a, 0x00, 0x10, 0x00, 0x61, 0x0b, 0x01, 0x00}),
         std_frame(0x680, {0x0b, 0x20, 0x00, 0x15, 0x00, 0x43, 0x61, 0x72})},
        {std_frame(0x680, {0x1c, 0x50, 0x43, 0x08})},
    }};
    const std::array<QByteArray, 3> acknowledgements = {"681:b8", "681:bc", "681:bd"};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const qint64 at = 500 + 100 * qint64(i);
        for (const CanFrame& f : blocks[i]) {
            send(m, f, at);
        }
        QCOMPARE(dialogue(at + 9), QList<QByteArray>{});
        QCOMPARE(dialogue(at + 10), QList<QByteArray>{acknowledgements[i]});
    }
    // After the last block, nothing comes until the two status frames, which are read together at
    // 2450.
    QCOMPARE(dialogue(1449), QList<QByteArray>{});
    QCOMPARE(dialogue(2450), (QList<QByteArray>{"681:11 02 00 00", "681:12 02 00 00"}));
    send(m, std_frame(0x680, {0xa3}), 2500);
    QCOMPARE(dialogue(2600), QList<QByteArray>{"681:a1 04 8a ff 32 ff"});

    // A head unit at another bit rate is not heard.
    m.set_bus_bitrate_kbit(125);
    // A frame sent while the rates differ is lost and not delivered once the rate is back.
    send(m, std_frame(0x680, {0xa3}), 2700);
    m.set_bus_bitrate_kbit(100);
    QCOMPARE(dialogue(2800), QList<QByteArray>{});
}

void Tst_Board_Model::opel_display_frames() {
    Board_Model m;
    QVERIFY(m.load_scenario("opel", 0));
    activate(m, 40, 0);
    const CanFrame screen_on = std_frame(0x6C1, {0x10, 0x22, 0xc0, 0x00, 0x1f, 0x03, 0x10, 0x0e});
    const CanFrame screen_off = std_frame(0x6C1, {0x10, 0x3a, 0x40, 0x00, 0x37, 0x03, 0x10, 0x1a});
    // By 150 ms the screen-on frame has come, followed by four continuations numbered 0x21 to 0x24
    // in byte 0.
    std::vector<CanFrame> display = drain_dialogue(m, 150);
    QCOMPARE(display.size(), std::size_t(5));
    QVERIFY(display[0] == screen_on);
    for (std::size_t i = 1; i < display.size(); ++i) {
        QCOMPARE(display[i].std_id, 0x6C1U);
        QCOMPARE(display[i].dlc, std::uint8_t(8));
        QCOMPARE(display[i].data[0], std::uint8_t(0x20 + i));
    }
    // The screen-on frame comes again at 2100, alone.
    QVERIFY(drain_dialogue(m, 2099).empty());
    display = drain_dialogue(m, 2100);
    QCOMPARE(display.size(), std::size_t(1));
    QVERIFY(display[0] == screen_on);

    // Switched off while the screen-on continuations are due: those are dropped, the
    // screen-off frame and its eight continuations follow at once, then every 2000 ms.
    QVERIFY(m.set_head_unit_screen(false, 2105));
    // The screen-off frame and its eight continuations, 0x21 to 0x28, replace the screen-on
    // continuations that were still due.
    display = drain_dialogue(m, 2300);
    QCOMPARE(display.size(), std::size_t(9));
    QVERIFY(display[0] == screen_off);
    for (std::size_t i = 1; i < display.size(); ++i) {
        QCOMPARE(display[i].dlc, std::uint8_t(8));
        QCOMPARE(display[i].data[0], std::uint8_t(0x20 + i));
    }
    QCOMPARE(data_of(display.back()), QByteArray("\x28RIX\0\0\0\0", 8)); // 52 bytes: padded
    // The next screen-off frame comes 2000 ms after the switch, at 4105.
    QVERIFY(drain_dialogue(m, 4104).empty());
    display = drain_dialogue(m, 4105);
    QCOMPARE(display.size(), std::size_t(1));
    QVERIFY(display[0] == screen_off);
    QCOMPARE(drain_dialogue(m, 4499).size(), std::size_t(8));

    // Switching the screen on sends the screen-on frame at once.
    QVERIFY(m.set_head_unit_screen(true, 4500));
    display = drain_dialogue(m, 4500);
    QCOMPARE(display.size(), std::size_t(1));
    QVERIFY(display[0] == screen_on);

    // Every other scenario refuses the screen switch.
    for (const char* other : {"none", "idle", "volkswagen", "volvo", "buttons"}) {
        QVERIFY(m.load_scenario(other, 5000));
        QVERIFY2(!m.set_head_unit_screen(false, 5000), other);
    }
}

void Tst_Board_Model::same_result_however_time_is_stepped() {
    const auto run = [](int step_ms) {
        Board_Model m;
        m.load_scenario("idle", 0);
        // The timer runs every 0x21 = 33 ms, which gives 90 transmitted frames in 3000 ms. The
        // other 48 are the idle scenario's frames drained at 3000.
        exchange(m, "4a 00 01 0021" + wire_hex(std_frame(0x439, {1})));
        activate(m, 40, 0);
        for (qint64 t = 0; t <= 3000; t += step_ms) {
            m.advance(t);
        }
        std::vector<CanFrame> frames = drain(m, 3000);
        frames.insert(frames.end(), m.transmitted().begin(), m.transmitted().end());
        return frames;
    };
    const std::vector<CanFrame> fine = run(1);
    QCOMPARE(fine.size(), std::size_t(48 + 90));
    QVERIFY(fine == run(3000));
    // A 7 ms step last advances to 2996; the drain at 3000 advances the rest, and the result is
    // still the same.
    QVERIFY(fine == run(7));
}

void Tst_Board_Model::bus_capacity_data() {
    QTest::addColumn<int>("kbit");
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<int>("bits"); // the frame's length on the wire

    const CanFrame eight = std_frame(0x439, {1, 2, 3, 4, 5, 6, 7, 8});
    CanFrame remote = ext_frame(0x18DAF110, {1, 2, 3, 4, 5, 6, 7, 8});
    remote.rtr = CanFrame::rtr_remote;
    QTest::newRow("100 kbit/s, standard, 8 bytes") << 100 << eight << 111;
    QTest::newRow("100 kbit/s, extended remote, DLC 8") << 100 << remote << 67;
    QTest::newRow("50 kbit/s, standard, no data") << 50 << std_frame(0x439, {}) << 47;
    QTest::newRow("20 kbit/s, extended, 8 bytes")
        << 20 << ext_frame(0x18DAF110, {1, 2, 3, 4, 5, 6, 7, 8}) << 131;
    QTest::newRow("1000 kbit/s carries it all") << 1000 << eight << 111;
}

// Both hardware timers send every millisecond for a second. The wire carries no more than its
// capacity (plus the burst allowance); what it cannot carry waits, at most
// bus_queue_capacity frames, and the rest is dropped and counted.
void Tst_Board_Model::bus_capacity() {
    QFETCH(int, kbit);
    QFETCH(CanFrame, frame);
    QFETCH(int, bits);
    constexpr std::uint64_t span_ms = 1000;
    Board_Model m;
    m.set_bus_bitrate_kbit(kbit);
    exchange(m, "4a 00 01 0001" + wire_hex(frame));
    exchange(m, "4a 01 01 0001" + wire_hex(frame));
    // The prescaler is chosen so that the controller runs at the bus's own rate.
    activate(m, can_clock_kbit / kbit, 0);
    for (qint64 t = 10; t <= qint64(span_ms); t += 10) {
        m.advance(t);
    }
    const std::uint64_t offered = 2 * span_ms;
    // Example: 1000 ms at 100 kbit/s with 111-bit frames gives 100000 / 111 = 900 frames, against
    // 2000 offered. At 1000 kbit/s the result is 9009, so all 2000 go.
    const std::uint64_t capacity = span_ms * std::uint64_t(kbit) / std::uint64_t(bits);
    const std::uint64_t carried = m.bus_carried_frames();
    const QByteArray counts = QByteArray::number(qulonglong(carried)) + " carried, capacity " +
                              QByteArray::number(qulonglong(capacity));
    QVERIFY2(carried <= capacity + std::uint64_t(board::bus_burst_bits / bits) + 2, counts);
    QVERIFY2(carried + 2 >= std::min(offered, capacity), counts); // the wire was kept busy
    // Every frame offered is carried, waiting or dropped; none vanish and none are counted twice.
    QCOMPARE(carried + m.bus_queue_size() + m.bus_dropped_frames(), offered);
    if (offered > carried) {
        // Once the bus falls behind, the queue fills and stays full.
        QCOMPARE(m.bus_queue_size(), board::bus_queue_capacity);
    }
}

// A few frames at once take effect at once; more wait for the wire and go at its pace (an
// 8-byte frame every 1.11 ms at 100 kbit/s), and what does not fit the wait is lost.
void Tst_Board_Model::frames_wait_for_the_bus() {
    constexpr int sent = 100;
    constexpr int bits = 111;
    // The frames that fit the burst allowance go at once: one 111-bit frame plus as many more as
    // the allowance holds.
    constexpr int at_once = board::bus_burst_bits / bits + 1;
    constexpr int accepted = at_once + int(board::bus_queue_capacity);
    constexpr int kbit = 100;
    constexpr int first_read_ms = 40;
    Board_Model m;
    activate(m, 40, 0);
    int taken = 0;
    for (int i = 0; i < sent; ++i) {
        // put_on_bus() returns false for each frame that fits neither the burst nor the queue.
        taken += m.put_on_bus(std_frame(0x5C1, {1, 2, 3, 4, 5, 6, 7, std::uint8_t(i)})) ? 1 : 0;
    }
    QCOMPARE(taken, accepted);
    QCOMPARE(m.bus_dropped_frames(), std::uint64_t(sent - accepted));
    // In mode 0 the board hears its bus, so the frames carried at once are already waiting at 0
    // ms.
    QCOMPARE(waiting(m, 0), at_once);
    std::vector<CanFrame> received = drain(m, first_read_ms);
    // The 40 ms at 100 kbit/s add 4000 bits, about 36 more 111-bit frames, to the burst.
    QCOMPARE(int(received.size()), (first_read_ms * kbit + board::bus_burst_bits) / bits + 1);
    const std::vector<CanFrame> rest = drain(m, 100);
    received.insert(received.end(), rest.begin(), rest.end());
    QCOMPARE(int(received.size()), accepted);
    for (int i = 0; i < accepted; ++i) {
        // Byte 7 holds the send index, so this checks that no frame overtook another while
        // waiting.
        QCOMPARE(int(received[std::size_t(i)].data[7]), i); // in the order they were sent
    }
}

void Tst_Board_Model::deactivating_aborts_frames_waiting_for_the_bus() {
    Board_Model m;
    activate(m, 40, 0);
    const CanFrame f = std_frame(0x661, {1, 2, 3, 4, 5, 6, 7, 8});
    for (int i = 0; i < 20; ++i) {
        send(m, f, 0);
    }
    // Only the frames within the burst went at 0 ms; the rest wait for the bus.
    const std::size_t at_once = m.transmitted().size();
    QCOMPARE(m.bus_queue_size(), 20 - at_once);
    // Deactivating empties the bus queue, and the waiting frames are never carried.
    exchange(m, "3f 00 0028 00", 0);
    QCOMPARE(m.bus_queue_size(), std::size_t(0));
    m.advance(100);
    QCOMPARE(m.transmitted().size(), at_once);
    QCOMPARE(m.bus_carried_frames(), std::uint64_t(at_once));
}

void Tst_Board_Model::trigger_storm_saturates_the_bus_data() {
    QTest::addColumn<CanFrame>("display");
    QTest::addColumn<CanFrame>("head_unit");
    QTest::newRow("block ends") << std_frame(0x681, {0xb1}) << std_frame(0x680, {0x10});
    QTest::newRow("channel tests")
        << std_frame(0x681, {0xa1, 0x04, 0x8a, 0xff, 0x32, 0xff}) << std_frame(0x680, {0xa3});
}

// Frames that answer each other fill the bus, not the board's time: ten seconds of a storm
// are run in steps that each finish, carry no more than the bus can, and count what is lost.
void Tst_Board_Model::trigger_storm_saturates_the_bus() {
    QFETCH(CanFrame, display);
    QFETCH(CanFrame, head_unit);
    constexpr qint64 span_ms = 10'000;
    constexpr qint64 step_ms = 10;
    constexpr int shortest_frame_bits = 47;
    constexpr int longest_frame_here_bits = 111; // the vehicle's heartbeat
    Board_Model m = trigger_storm(display, head_unit);
    std::uint64_t dropped_before_last_second = 0;
    for (qint64 t = step_ms; t <= span_ms; t += step_ms) {
        m.advance(t);
        // An advance that stops short of `t` means one step's work did not finish.
        if (m.now_ms() != t) {
            QFAIL(qPrintable(QStringLiteral("fell behind at %1 ms").arg(t)));
        }
        // The drop count one second before the end shows that frames are still being lost in the
        // final second.
        if (t == span_ms - 1000) {
            dropped_before_last_second = m.bus_dropped_frames();
        }
    }
    const std::uint64_t carried = m.bus_carried_frames();
    // The upper bound is 10000 ms at 100 bits per ms in the shortest frames: 21276. The lower
    // bound is the last 9000 ms in the longest: 8108.
    QVERIFY2(carried <= std::uint64_t(span_ms * 100 / shortest_frame_bits),
             QByteArray::number(qulonglong(carried)));
    QVERIFY2(carried >= std::uint64_t((span_ms - 1000) * 100 / longest_frame_here_bits),
             QByteArray::number(qulonglong(carried)));
    QVERIFY(m.bus_dropped_frames() > dropped_before_last_second); // still at it, and counted
    QVERIFY(m.bus_queue_size() <= board::bus_queue_capacity);
    // The last frame on the wire is a trigger's reply, so the storm is still running.
    QVERIFY(m.transmitted().back() == head_unit);
}

// A board far behind (its process was stopped) catches up in calls of bounded work and ends
// where a board stepped all along is.
void Tst_Board_Model::catching_up_takes_bounded_steps() {
    const CanFrame display = std_frame(0x681, {0xb1});
    const CanFrame head_unit = std_frame(0x680, {0x10});
    constexpr qint64 span_ms = 10'000;
    Board_Model stepped = trigger_storm(display, head_unit);
    for (qint64 t = 10; t <= span_ms; t += 10) {
        stepped.advance(t);
    }
    Board_Model late = trigger_storm(display, head_unit);
    int calls = 0;
    // Each call may stop at the work budget short of `span_ms`. The call cap ends the loop should
    // the clock stop moving.
    while (late.now_ms() < span_ms && calls < 1000) {
        const std::uint64_t before = late.bus_carried_frames();
        late.advance(span_ms);
        QVERIFY(late.bus_carried_frames() - before <= board::advance_event_budget);
        ++calls;
    }
    QCOMPARE(late.now_ms(), span_ms);
    QVERIFY2(calls > 1, "the budget never ran out");
    // Catching up in capped calls ends with the same counts and the same transmitted frames as
    // stepping every 10 ms.
    QCOMPARE(late.bus_carried_frames(), stepped.bus_carried_frames());
    QCOMPARE(late.bus_dropped_frames(), stepped.bus_dropped_frames());
    QVERIFY(late.transmitted() == stepped.transmitted());
}

// No application object is created; the model's time moves only through the tests' `now_ms`
// arguments and advance().
QTEST_APPLESS_MAIN(Tst_Board_Model)
#include "tst_board_model.moc"
