// The button learner over recorded traffic: a bus plays its frames every 10 ms of a made-up
// clock, the user rests for the learner's two seconds and then holds one button.
#include <QtTest>
#include <functional>

#include "buttons/button_learner.h"
#include "buttons/button_table.h"
#include "printers.h"

namespace {

constexpr std::int64_t step_ms = 10;
constexpr std::int64_t press_at_ms = Button_Learner::rest_ms + 1000;
constexpr std::int64_t give_up_ms = 30000;

enum class Bus {
    quiet,            // 0x5C1 DLC 1 only while a button is held, every 100 ms, then a release
    counted,          // 0x5C1 DLC 4 every 100 ms: code, 00, counter, checksum; 0x1A0 counter
    counted_first,    // 0x5C1 DLC 4 every 100 ms: counter, code, 00, checksum
    echoed,           // as counted, and 0x2A0 every 200 ms shows the code 30 ms later
    one_byte_buttons, // 0x3B0 DLC 2 every 50 ms: a bit per button in byte 0, a sensor in 1
    held_only,        // 0x21F DLC 2 only while held, every 100 ms: code, counter; nothing else
    single_frames,    // 0x21F DLC 1 once on press (code), once on release (00)
};

struct Press {
    std::uint8_t code = 0;
    std::int64_t from_ms = press_at_ms;
    std::int64_t hold_ms = 0;
    std::uint8_t second_code = 0; // held as well from half the hold on
    bool held(std::int64_t t) const { return t >= from_ms && t < from_ms + hold_ms; }
    std::uint8_t code_at(std::int64_t t) const {
        if (!held(t)) {
            return 0;
        }
        return t >= from_ms + hold_ms / 2 ? code | second_code : code;
    }
};

CanFrame frame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes) {
    CanFrame f;
    f.std_id = id;
    f.dlc = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.data.begin());
    return f;
}

// The frames the bus carries at `t` (a multiple of step_ms).
std::vector<CanFrame> bus_frames(Bus bus, const Press& press, std::int64_t t) {
    std::vector<CanFrame> out;
    const auto counter = static_cast<std::uint8_t>(t / 100);
    const std::uint8_t code = press.code_at(t);
    const bool released_now =
        t >= press.from_ms + press.hold_ms && t < press.from_ms + press.hold_ms + step_ms;
    switch (bus) {
    case Bus::quiet:
        if (code != 0 && (t - press.from_ms) % 100 == 0) {
            out.push_back(frame(0x5C1, {code}));
        } else if (released_now && press.hold_ms > 0) {
            out.push_back(frame(0x5C1, {0}));
        }
        break;
    case Bus::counted:
    case Bus::echoed:
        if (t % 100 == 0) {
            out.push_back(
                frame(0x5C1, {code, 0, counter, static_cast<std::uint8_t>(code ^ counter ^ 0x5C)}));
            out.push_back(frame(0x1A0, {counter, 0x10, 0, 0, 0, 0, 0, 0}));
        }
        if (bus == Bus::echoed && t % 200 == 0) {
            out.push_back(frame(0x2A0, {0x01, press.held(t - 30) ? press.code : std::uint8_t{0}}));
        }
        break;
    case Bus::counted_first:
        if (t % 100 == 0) {
            out.push_back(
                frame(0x5C1, {counter, code, 0, static_cast<std::uint8_t>(code ^ counter ^ 0x5C)}));
        }
        break;
    case Bus::one_byte_buttons:
        if (t % 50 == 0) {
            out.push_back(frame(0x3B0, {code, static_cast<std::uint8_t>(0x40 + (t / 50) % 3)}));
        }
        break;
    case Bus::held_only:
        if (code != 0 && (t - press.from_ms) % 100 == 0) {
            out.push_back(frame(0x21F, {code, counter}));
        }
        break;
    case Bus::single_frames:
        if (t == press.from_ms) {
            out.push_back(frame(0x21F, {press.code}));
        } else if (released_now) {
            out.push_back(frame(0x21F, {0}));
        }
        break;
    }
    return out;
}

// Runs a whole learning: start at 0, the bus and the press as given, ticks every step.
Button_Learner learn(Bus bus, const Press& press) {
    Button_Learner learner;
    learner.start(0);
    for (std::int64_t t = 0; t <= give_up_ms && learner.running(); t += step_ms) {
        for (const CanFrame& f : bus_frames(bus, press, t)) {
            learner.take(f, t);
        }
        learner.tick(t);
    }
    return learner;
}

// Plays a second press of the button through the designed matching with the proposed row:
// it must hold while the button is held and be released once it is let go.
QString replay(Bus bus, const Press& press, const Button_Cells& cells, int start_byte) {
    Button_Table table;
    table.set_rows({cells});
    const Press again{press.code, 10000, 1000};
    Press_Timing state;
    for (std::int64_t t = 8000; t <= 13000; t += step_ms) {
        for (const CanFrame& f : bus_frames(bus, again, t)) {
            state.apply(button_match_frame(table, f.std_id, f, start_byte));
        }
        const bool expected = t >= again.from_ms + 100 && t < again.from_ms + again.hold_ms;
        const bool released_long = t >= again.from_ms + again.hold_ms + 300;
        if (expected && state.pressed_row != 0) {
            return QStringLiteral("not held at %1 ms").arg(t);
        }
        if ((t < again.from_ms || released_long) && state.pressed_row != -1) {
            return QStringLiteral("held at %1 ms").arg(t);
        }
    }
    return {};
}

using Verdict = Button_Row_Proposal::Verdict;

} // namespace

Q_DECLARE_METATYPE(Bus)
Q_DECLARE_METATYPE(Button_Learner::Finish)
Q_DECLARE_METATYPE(Button_Row_Proposal::Verdict)

class Tst_Button_Learner : public QObject {
    Q_OBJECT

private slots:
    void learns_a_row_data();
    void learns_a_row();
    void cannot_make_a_row_data();
    void cannot_make_a_row();
    void ends_without_a_button_data();
    void ends_without_a_button();
    void echoes_come_after_the_button();
    void rest_phase_then_press_phase();
    void cancel_ends_it_and_frames_change_nothing();
    void a_flood_of_identifiers_is_bounded();
    void press_during_the_rest_data();
    void press_during_the_rest();
};

void Tst_Button_Learner::learns_a_row_data() {
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("start_byte");
    QTest::addColumn<QStringList>("row"); // ID, DATA ON, DATA OFF

    QTest::newRow("quiet bus") << Bus::quiet << 0x06 << 0 << QStringList{"0x5c1", "0x6", "0x0"};
    QTest::newRow("counter and checksum beside the button")
        << Bus::counted << 0x07 << 0 << QStringList{"0x5c1", "0x7", "0x0"};
    // The start byte before the button: DATA ON covers the quiet byte up to the button's.
    QTest::newRow("counter first, start byte on the button")
        << Bus::counted_first << 0x22 << 1 << QStringList{"0x5c1", "0x22", "0x0"};
    QTest::newRow("two buttons in one byte: the first")
        << Bus::one_byte_buttons << 0x01 << 0 << QStringList{"0x3b0", "0x1", "0x0"};
    QTest::newRow("two buttons in one byte: the second")
        << Bus::one_byte_buttons << 0x02 << 0 << QStringList{"0x3b0", "0x2", "0x0"};
    // Silent at rest, one frame on press and one on release: the release frame's byte is the
    // DATA OFF the bus really carries.
    QTest::newRow("a frame on press, a frame on release")
        << Bus::single_frames << 0x28 << 0 << QStringList{"0x21f", "0x28", "0x0"};
}

void Tst_Button_Learner::learns_a_row() {
    QFETCH(Bus, bus);
    QFETCH(int, code);
    QFETCH(int, start_byte);
    QFETCH(QStringList, row);
    const Press press{static_cast<std::uint8_t>(code), press_at_ms, 1200};
    const Button_Learner learner = learn(bus, press);
    QCOMPARE(learner.phase(), Button_Learner::Phase::finished);
    QCOMPARE(learner.finish(), Button_Learner::Finish::found);
    QCOMPARE(learner.rest_restarts(), 0); // the bus's own changes are no press
    QVERIFY(!learner.buttons().empty());
    const Button_Row_Proposal p =
        propose_button_row(learner.buttons().front(), start_byte, QStringLiteral("вверх"));
    QCOMPARE(p.verdict, Verdict::row);
    const Button_Cells expected{"вверх",   row[0],    row[1],    row[2],
                                QString(), QString(), QString(), QStringLiteral("0")};
    QCOMPARE(p.cells, expected);
    const QString replayed = replay(bus, press, p.cells, start_byte);
    QVERIFY2(replayed.isEmpty(), qPrintable(replayed));
}

void Tst_Button_Learner::cannot_make_a_row_data() {
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<int>("start_byte");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<int>("first_byte");
    QTest::addColumn<int>("noise_byte");
    QTest::addColumn<int>("working_start_byte");

    QTest::newRow("the button before the start byte")
        << Bus::counted << 2 << Verdict::before_start_byte << 0 << -1 << 0;
    QTest::newRow("a counter between the start byte and the button")
        << Bus::counted_first << 0 << Verdict::noise_between << 1 << 0 << 1;
    QTest::newRow("frames only while held")
        << Bus::held_only << 0 << Verdict::no_release << 0 << -1 << -1;
}

void Tst_Button_Learner::cannot_make_a_row() {
    QFETCH(Bus, bus);
    QFETCH(int, start_byte);
    QFETCH(Verdict, verdict);
    QFETCH(int, first_byte);
    QFETCH(int, noise_byte);
    QFETCH(int, working_start_byte);
    const Button_Learner learner = learn(bus, {0x22, press_at_ms, 1200});
    QCOMPARE(learner.finish(), Button_Learner::Finish::found);
    QCOMPARE(learner.buttons().size(), std::size_t{1});
    const Button_Row_Proposal p =
        propose_button_row(learner.buttons().front(), start_byte, QStringLiteral("x"));
    QCOMPARE(p.verdict, verdict);
    QCOMPARE(p.first_byte, first_byte);
    QCOMPARE(p.noise_byte, noise_byte);
    QCOMPARE(p.working_start_byte, working_start_byte);
    QCOMPARE(p.cells, Button_Cells{});
}

void Tst_Button_Learner::ends_without_a_button_data() {
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<int>("hold_ms");
    QTest::addColumn<int>("second_code");
    QTest::addColumn<Button_Learner::Finish>("finish");

    QTest::newRow("no press") << Bus::counted << 0 << 0 << Button_Learner::Finish::nothing;
    QTest::newRow("a press too short to be steady")
        << Bus::counted << 100 << 0 << Button_Learner::Finish::too_short;
    QTest::newRow("a tap on a quiet bus")
        << Bus::quiet << 50 << 0 << Button_Learner::Finish::too_short;
    // The byte took two values while held: no steady value to match.
    QTest::newRow("a second button in the same byte during the hold")
        << Bus::one_byte_buttons << 1200 << 0x02 << Button_Learner::Finish::nothing;
    // A button held past the wait never showed its release.
    QTest::newRow("held beyond the wait") << Bus::counted << int(Button_Learner::press_wait_ms) << 0
                                          << Button_Learner::Finish::nothing;
}

void Tst_Button_Learner::ends_without_a_button() {
    QFETCH(Bus, bus);
    QFETCH(int, hold_ms);
    QFETCH(int, second_code);
    QFETCH(Button_Learner::Finish, finish);
    const Button_Learner learner =
        learn(bus, {0x01, press_at_ms, hold_ms, static_cast<std::uint8_t>(second_code)});
    QCOMPARE(learner.phase(), Button_Learner::Phase::finished);
    QCOMPARE(learner.finish(), finish);
    QVERIFY(learner.buttons().empty());
}

// A display that shows the button later is found too, but after the wheel's own frame.
void Tst_Button_Learner::echoes_come_after_the_button() {
    const Button_Learner learner = learn(Bus::echoed, {0x06, press_at_ms, 1200});
    QCOMPARE(learner.finish(), Button_Learner::Finish::found);
    QCOMPARE(learner.buttons().size(), std::size_t{2});
    QCOMPARE(learner.buttons()[0].id, 0x5C1U);
    QCOMPARE(learner.buttons()[0].changed, 0x01);
    QCOMPARE(learner.buttons()[0].noise, 0x0C);
    QCOMPARE(learner.buttons()[1].id, 0x2A0U);
    QCOMPARE(learner.buttons()[1].changed, 0x02);
}

// The rest lasts two seconds whatever comes; the press phase ends half a second after the
// release, not at the end of its wait.
void Tst_Button_Learner::rest_phase_then_press_phase() {
    Button_Learner learner;
    QCOMPARE(learner.phase(), Button_Learner::Phase::idle);
    learner.start(1000);
    QCOMPARE(learner.phase_left_ms(1500), 1500);
    learner.take(frame(0x5C1, {0}), 1100); // heard at rest
    learner.tick(2999);
    QCOMPARE(learner.phase(), Button_Learner::Phase::resting);
    learner.tick(3000);
    QCOMPARE(learner.phase(), Button_Learner::Phase::pressing);
    QCOMPARE(learner.phase_left_ms(3000), Button_Learner::press_wait_ms);

    const CanFrame rest = frame(0x5C1, {0});
    const CanFrame held = frame(0x5C1, {6});
    learner.take(rest, 3100);
    for (std::int64_t t = 4000; t < 5000; t += 100) {
        learner.take(held, t);
    }
    learner.take(rest, 5000);
    learner.tick(5000 + Button_Learner::settle_ms - 1);
    QCOMPARE(learner.phase(), Button_Learner::Phase::pressing);
    learner.tick(5000 + Button_Learner::settle_ms);
    QCOMPARE(learner.phase(), Button_Learner::Phase::finished);
    QCOMPARE(learner.buttons().size(), std::size_t{1});
    QCOMPARE(learner.buttons()[0].frames, 10);
    QCOMPARE(learner.buttons()[0].held_ms, 1000);
}

void Tst_Button_Learner::press_during_the_rest_data() {
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<int>("early_hold_ms");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<Button_Learner::Finish>("finish");
    QTest::newRow("a press, counter and checksum beside it")
        << Bus::counted << 600 << 1 << Button_Learner::Finish::found;
    QTest::newRow("a press on a bus with a sensor byte")
        << Bus::one_byte_buttons << 600 << 1 << Button_Learner::Finish::found;
    // One frame away is no steady value: it cannot be told from the bus's own change.
    QTest::newRow("a tap too short to be a press")
        << Bus::counted << 100 << 0 << Button_Learner::Finish::nothing;
}

// A press while the wheel should rest starts the rest again, so that the press after it is
// found; a tap is the bus's own change, as it always was.
void Tst_Button_Learner::press_during_the_rest() {
    QFETCH(Bus, bus);
    QFETCH(int, early_hold_ms);
    QFETCH(int, restarts);
    QFETCH(Button_Learner::Finish, finish);
    const Press early{0x06, 500, early_hold_ms};
    const Press later{0x06, 6000, 1000};
    Button_Learner learner;
    learner.start(0);
    for (std::int64_t t = 0; t <= give_up_ms && learner.running(); t += step_ms) {
        for (const CanFrame& f : bus_frames(bus, t < 3000 ? early : later, t)) {
            learner.take(f, t);
        }
        learner.tick(t);
    }
    QCOMPARE(learner.rest_restarts(), restarts);
    QCOMPARE(learner.finish(), finish);
    if (finish == Button_Learner::Finish::found) {
        QCOMPARE(learner.buttons().front().held[0], std::uint8_t{0x06});
        QCOMPARE(learner.buttons().front().changed, std::uint8_t{0x01});
    }
}

void Tst_Button_Learner::cancel_ends_it_and_frames_change_nothing() {
    Button_Learner learner;
    learner.start(0);
    learner.tick(Button_Learner::rest_ms);
    learner.cancel();
    QCOMPARE(learner.phase(), Button_Learner::Phase::finished);
    QCOMPARE(learner.finish(), Button_Learner::Finish::cancelled);
    learner.take(frame(0x5C1, {6}), Button_Learner::rest_ms + 10);
    learner.tick(give_up_ms);
    QCOMPARE(learner.finish(), Button_Learner::Finish::cancelled);
    QVERIFY(learner.buttons().empty());
}

// New identifiers beyond the bound are not followed; the ones already known still are.
void Tst_Button_Learner::a_flood_of_identifiers_is_bounded() {
    Button_Learner learner;
    learner.start(0);
    learner.take(frame(0x5C1, {0}), 0);
    for (std::uint32_t id = 0; id < 3 * Button_Learner::max_identifiers; ++id) {
        CanFrame f = frame(0, {1});
        f.ide = CanFrame::ide_extended;
        f.ext_id = 0x10000 + id;
        learner.take(f, 100);
    }
    learner.tick(Button_Learner::rest_ms);
    learner.take(frame(0x5C1, {0}), 2100);
    for (std::int64_t t = 2500; t < 3500; t += 100) {
        learner.take(frame(0x5C1, {9}), t);
    }
    learner.take(frame(0x5C1, {0}), 3500);
    learner.tick(3500 + Button_Learner::settle_ms);
    QCOMPARE(learner.finish(), Button_Learner::Finish::found);
    QCOMPARE(learner.buttons().size(), std::size_t{1});
    QCOMPARE(learner.buttons()[0].id, 0x5C1U);
}

QTEST_APPLESS_MAIN(Tst_Button_Learner)
#include "tst_button_learner.moc"
