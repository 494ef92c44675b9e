// Steering-wheel buttons without a window: matching a frame against the combination rows, the
// timing of presses over a clock of the test's own, and the vehicle profiles' reading of frames.

#include <QtTest>

#include "buttons/button_table.h"
#include "buttons/vehicle_profile.h"
#include "can/can_text.h"
#include "frame_fixture.h"

namespace {

// Builds the eight cells of one row in the order the table reads them: the name "row", the
// identifier, DATA ON, DATA OFF, the short action, "double", "long" and the repeat interval. Only
// the short action and the repeat vary between tests, so the opel repeat test can tell rows apart
// by their short action.
Button_Cells cells(const char* id, const char* on, const char* off, const char* repeat = "0",
                   const char* short_action = "short") {
    return {QStringLiteral("row"),  QString::fromUtf8(id),           QString::fromUtf8(on),
            QString::fromUtf8(off), QString::fromUtf8(short_action), QStringLiteral("double"),
            QStringLiteral("long"), QString::fromUtf8(repeat)};
}

Button_Table table_of(std::vector<Button_Cells> rows) {
    Button_Table table;
    table.set_rows(std::move(rows));
    return table;
}

// Starts from a standard frame with identifier 0, so std_id stays 0 and only ext_id carries the
// identifier; matching() picks ext_id whenever ide is extended.
CanFrame extended(std::uint32_t id, std::uint8_t dlc, std::array<std::uint8_t, 8> data = {}) {
    CanFrame f = standard(0, dlc, data);
    f.ide = CanFrame::ide_extended;
    f.ext_id = id;
    return f;
}

// A press script: the row held from one time to another; -1 between presses.
struct Hold {
    // Index of the held row, as passed to Press_Timing::press.
    int row;
    std::int64_t from_ms;
    // Exclusive: the row counts as held while now < to_ms, so a hold of {0, 0, 200} is last seen
    // held at the 150 ms step.
    std::int64_t to_ms;
};

// The repeat interval of every row edited to `repeat_ms` at `at_ms`.
struct Repeat_Edit {
    // Compared for equality with each step's time, so it must be a multiple of the step to take
    // effect.
    std::int64_t at_ms;
    int repeat_ms;
};

// Three rows, each with the repeat interval `repeat_ms`.
Button_Table rows_repeating(int repeat_ms) {
    // Row k has identifier 0x(k+1), DATA ON equal to that identifier and DATA OFF 0x0; only the
    // repeat interval differs between tables.
    std::vector<Button_Cells> rows;
    for (const char* id : {"0x1", "0x2", "0x3"}) {
        rows.push_back(cells(id, id, "0x0", qPrintable(QString::number(repeat_ms))));
    }
    return table_of(rows);
}

// Steps every `step_ms` from 0 to `end_ms`, the held row set before each step as the script
// says and the rows edited as `edits` say; returns the actions as "time:row:kind".
QStringList run_script(const std::vector<Hold>& holds, std::int64_t end_ms, int repeat_ms,
                       const std::vector<Repeat_Edit>& edits = {}, std::int64_t step_ms = 50) {
    // The table is rebuilt on an edit while timing keeps its state, so the test shows that the
    // held row's interval is read afresh at each step.
    Button_Table with_repeat = rows_repeating(repeat_ms);
    Press_Timing timing; // 500 ms for both delays
    QStringList fired;
    // Inclusive of end_ms, so a press released near the end still gets its delayed short action if
    // end_ms leaves room for it.
    for (std::int64_t now = 0; now <= end_ms; now += step_ms) {
        for (const Repeat_Edit& edit : edits) {
            if (edit.at_ms == now) {
                with_repeat = rows_repeating(edit.repeat_ms);
            }
        }
        // When holds overlap, the later one in the list wins; -1 means no row is held at this
        // step.
        int held = -1;
        for (const Hold& hold : holds) {
            if (now >= hold.from_ms && now < hold.to_ms) {
                held = hold.row;
            }
        }
        // press or release is called at every step, not only when the held row changes, so
        // Press_Timing must treat a repeated call as no change.
        if (held >= 0) {
            timing.press(held);
        } else {
            timing.release();
        }
        const Press_Timing::Actions actions = timing.step(with_repeat, now);
        for (int k = 0; k < actions.count; ++k) {
            const Press_Action& a = actions.list[static_cast<std::size_t>(k)];
            // A repeat action has no column of its own and is expected in the long-action column,
            // like a long press.
            const Button_Column column =
                a.kind == Press_Kind::short_press    ? button_cell::short_action
                : a.kind == Press_Kind::double_press ? button_cell::double_action
                                                     : button_cell::long_action;
            // A wrong column is recorded as an extra entry rather than failed here, so the
            // QCOMPARE on the whole list shows it beside the action's time.
            if (a.column != column) {
                fired << QStringLiteral("%1: column %2 for a %3 press")
                             .arg(now)
                             .arg(a.column)
                             .arg(QLatin1String(press_kind_name(a.kind)));
            }
            // For example, a short press of row 0 fired at 700 ms becomes "700:0:short".
            fired << QStringLiteral("%1:%2:%3")
                         .arg(now)
                         .arg(a.row)
                         .arg(QLatin1String(press_kind_name(a.kind)));
        }
    }
    return fired;
}

} // namespace

class Tst_Buttons : public QObject {
    Q_OBJECT

private slots:
    // Each *_data slot fills the table that QtTest feeds, row by row, to the slot of the same name
    // without the suffix.
    void matching_data();
    void matching();
    void press_timing_data();
    void press_timing();
    void repeat_interval_edited_while_held_data();
    void repeat_interval_edited_while_held();
    void release_seen_late_fires_nothing();
    void rows_from_the_settings_list();
    void volvo_reads_the_last_byte_data();
    void volvo_reads_the_last_byte();
    void opel_honours_buttons_only_with_the_screen_on();
    void opel_repeat_matcher_counts_consecutive_frames();
    void volkswagen_gates_source_buttons_and_paces_the_display();
};

void Tst_Buttons::matching_data() {
    QTest::addColumn<std::vector<Button_Cells>>("rows");
    QTest::addColumn<int>("start_byte");
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<int>("kind"); // Button_Match::Kind
    QTest::addColumn<int>("row");

    // The kinds are stored as int because the column is declared as int.
    const auto pressed = static_cast<int>(Button_Match::Kind::pressed);
    const auto released = static_cast<int>(Button_Match::Kind::released);
    const auto none = static_cast<int>(Button_Match::Kind::none);
    const std::vector<Button_Cells> volume{cells("0x5c1", "0x6", "0x0")};

    QTest::newRow("DATA ON holds") << volume << 0 << standard(0x5C1, 1, {0x06}) << pressed << 0;
    QTest::newRow("DATA OFF releases")
        << volume << 0 << standard(0x5C1, 1, {0x00}) << released << 0;
    QTest::newRow("other byte: nothing") << volume << 0 << standard(0x5C1, 1, {0x07}) << none << -1;
    QTest::newRow("other identifier") << volume << 0 << standard(0x5C2, 1, {0x06}) << none << -1;
    // Although DLC 2 covers only bytes 0 and 1, the expected result is a release of row 0, decided
    // by the 0x00 at byte 2.
    QTest::newRow("start byte 2, DLC 2: compared with DATA OFF at byte 2")
        << volume << 2 << standard(0x5C1, 2, {0x06, 0x06, 0x00}) << released << 0;
    QTest::newRow("start byte 2, DLC 3: DATA ON at byte 2")
        << volume << 2 << standard(0x5C1, 3, {0x00, 0x00, 0x06}) << pressed << 0;
    // DATA ON of two space-separated bytes is compared with consecutive frame bytes from the start
    // byte on.
    const std::vector<Button_Cells> two_bytes{cells("0x5c1", "0x1 0x20", "0x0")};
    QTest::newRow("two bytes match")
        << two_bytes << 0 << standard(0x5C1, 2, {0x01, 0x20}) << pressed << 0;
    // With DLC 1 the frame cannot hold both bytes of DATA ON, so there is no match even though the
    // data array holds 0x01 0x20.
    QTest::newRow("two bytes, DLC 1")
        << two_bytes << 0 << standard(0x5C1, 1, {0x01, 0x20}) << none << -1;
    QTest::newRow("two bytes, second differs")
        << two_bytes << 0 << standard(0x5C1, 2, {0x01, 0x21}) << none << -1;
    // The first row that decides ends the visit: a release before a later row's press.
    const std::vector<Button_Cells> shared{cells("0x5c1", "0x7", "0x6"),
                                           cells("0x5c1", "0x6", "0x0")};
    // Row 0's DATA OFF 0x6 equals row 1's DATA ON; row 0 comes first, so the frame releases row 0
    // and row 1 is never pressed.
    QTest::newRow("same id: earlier row's DATA OFF releases")
        << shared << 0 << standard(0x5C1, 1, {0x06}) << released << 0;
    const std::vector<Button_Cells> both_on{cells("0x5c1", "0x6", "0x9"),
                                            cells("0x5c1", "0x6", "0x0")};
    QTest::newRow("same id: first matching row wins")
        << both_on << 0 << standard(0x5C1, 1, {0x06}) << pressed << 0;
    const std::vector<Button_Cells> unparsed{cells("0x", "0x", "N/A")};
    // "0x" and "N/A" are read as 0, so the identifier, DATA ON and DATA OFF are all 0; a zero byte
    // at identifier 0 comes out pressed, not released, so DATA ON decides before DATA OFF here.
    QTest::newRow("unparsed cells read as 0")
        << unparsed << 0 << standard(0, 1, {0x00}) << pressed << 0;
    const std::vector<Button_Cells> too_big{cells("0x10", "0x106", "0x1")};
    // 0x106 does not fit in a byte, so the row can never press, although its identifier and the
    // low part 0x06 match the frame.
    QTest::newRow("a part above 0xFF never matches")
        << too_big << 0 << standard(0x10, 1, {0x06}) << none << -1;
    // The identifier cell carries no 0x prefix and is still read as hex 0x18DAF110.
    QTest::newRow("extended identifier")
        << std::vector<Button_Cells>{cells("18daf110", "0x2", "0x0")} << 0
        << extended(0x18DAF110, 1, {0x02}) << pressed << 0;
    // The board passes a DLC above 8 as the bus carried it; only eight bytes exist.
    const std::vector<Button_Cells> long_on{cells("0x20", "0x1 0x2 0x3", "0x5")};
    // From start byte 7, a three-byte DATA ON would need bytes 7, 8 and 9; only eight exist, so a
    // DLC of 255 does not let matching read beyond them.
    QTest::newRow("DLC 255 near the last byte: no byte beyond the eighth")
        << long_on << 7 << standard(0x20, 255, {0, 0, 0, 0, 0, 0, 0, 0x01}) << none << -1;
    // From start byte 5, bytes 5 to 7 hold 0x01 0x02 0x03 and the whole DATA ON fits within the
    // eight bytes.
    QTest::newRow("DLC 255 within the eight bytes")
        << long_on << 5 << standard(0x20, 255, {0, 0, 0, 0, 0, 0x01, 0x02, 0x03}) << pressed << 0;
}

void Tst_Buttons::matching() {
    QFETCH(std::vector<Button_Cells>, rows);
    QFETCH(int, start_byte);
    QFETCH(CanFrame, frame);
    QFETCH(int, kind);
    QFETCH(int, row);
    const Button_Table table = table_of(rows);
    const std::uint32_t id = frame.ide == CanFrame::ide_extended ? frame.ext_id : frame.std_id;
    const Button_Match match = button_match_frame(table, id, frame, start_byte);
    QCOMPARE(static_cast<int>(match.kind), kind);
    QCOMPARE(match.row, row);
}

// Each expected entry is "time:row:kind". The delays are 500 ms and steps come every 50 ms, so a
// release at 200 ms gives a short press at 200 + 500 = 700 ms.
void Tst_Buttons::press_timing_data() {
    QTest::addColumn<std::vector<Hold>>("holds");
    QTest::addColumn<int>("end_ms");
    QTest::addColumn<int>("repeat_ms");
    QTest::addColumn<QStringList>("fired");

    // Delays 500 ms, a step every 50 ms.
    QTest::newRow("short: 500 ms after the release")
        << std::vector<Hold>{{0, 0, 200}} << 1500 << 0 << QStringList{"700:0:short"};
    // The second press at 500 ms is 300 ms after the release at 200 ms, inside the window, so it
    // fires a double at once and the first press never fires its short.
    QTest::newRow("double: at the second press, nothing else")
        << std::vector<Hold>{{0, 0, 200}, {0, 500, 700}} << 2000 << 0
        << QStringList{"500:0:double"};
    // The second press at 800 ms comes after the 700 ms short, so each press fires its own short:
    // 200 + 500 and 1000 + 500.
    QTest::newRow("second press after the window: two shorts")
        << std::vector<Hold>{{0, 0, 200}, {0, 800, 1000}} << 2000 << 0
        << QStringList{"700:0:short", "1500:0:short"};
    // The long fires 500 ms into the hold; with repeat 0 nothing follows while the row stays held.
    QTest::newRow("long, no repeat: once while held")
        << std::vector<Hold>{{1, 0, 1000}} << 2000 << 0 << QStringList{"500:1:long"};
    // After the long at 500 ms the repeats come every 300 ms: 800, 1100, 1400 and 1700; at 2000 ms
    // the row is no longer held, so no repeat fires there.
    QTest::newRow("long with repeat 300 ms")
        << std::vector<Hold>{{1, 0, 2000}} << 2500 << 300
        << QStringList{"500:1:long", "800:1:repeat", "1100:1:repeat", "1400:1:repeat",
                       "1700:1:repeat"};
    // A press of row 2 inside row 0's window fires a double for row 2, and row 0 gets no short.
    QTest::newRow("the double window is shared: B's double")
        << std::vector<Hold>{{0, 0, 200}, {2, 400, 600}} << 2000 << 0
        << QStringList{"400:2:double"};
    // The second press, held to 1500 ms, fires neither a long nor, after its release, a short.
    QTest::newRow("double press held long: nothing more")
        << std::vector<Hold>{{0, 0, 200}, {0, 400, 1500}} << 2500 << 0
        << QStringList{"400:0:double"};
    // After the long-held double, presses released at 2200 and 3700 ms each fire a short 500 ms
    // later, at 2700 and 4200 ms.
    QTest::newRow("double press held long: the next presses fire")
        << std::vector<Hold>{{0, 0, 200}, {0, 400, 1500}, {0, 2000, 2200}, {0, 3500, 3700}} << 4500
        << 0 << QStringList{"400:0:double", "2700:0:short", "4200:0:short"};
    // Release at 2100 ms and a press at 2300 ms, 200 ms apart, make a new double.
    QTest::newRow("double press held long, then a double press")
        << std::vector<Hold>{{0, 0, 200}, {0, 400, 1500}, {0, 2000, 2100}, {0, 2300, 2400}} << 3500
        << 0 << QStringList{"400:0:double", "2300:0:double"};
}

void Tst_Buttons::press_timing() {
    QFETCH(std::vector<Hold>, holds);
    QFETCH(int, end_ms);
    QFETCH(int, repeat_ms);
    QFETCH(QStringList, fired);
    QCOMPARE(run_script(holds, end_ms, repeat_ms), fired);
}

void Tst_Buttons::repeat_interval_edited_while_held_data() {
    QTest::addColumn<std::vector<Repeat_Edit>>("edits");
    QTest::addColumn<QStringList>("fired");

    // Row 1 held from 0 to 2000 ms with a repeat of 300 ms, its interval edited meanwhile.
    QTest::newRow("to 0: the repeat ends")
        << std::vector<Repeat_Edit>{{900, 0}} << QStringList{"500:1:long", "800:1:repeat"};
    // Setting the interval back to 300 ms at 1000 ms does not restart a repeat that ended at 900
    // ms.
    QTest::newRow("to 0 and back: it stays ended")
        << std::vector<Repeat_Edit>{{900, 0}, {1000, 300}}
        << QStringList{"500:1:long", "800:1:repeat"};
    // The next repeat is due 600 ms after the one at 800 ms, so at 1400 ms; 2000 ms would follow,
    // but the row is released by then.
    QTest::newRow("to 600: on at the new pace")
        << std::vector<Repeat_Edit>{{900, 600}}
        << QStringList{"500:1:long", "800:1:repeat", "1400:1:repeat"};
}

void Tst_Buttons::repeat_interval_edited_while_held() {
    QFETCH(std::vector<Repeat_Edit>, edits);
    QFETCH(QStringList, fired);
    // Every case holds row 1 from 0 to 2000 ms with a 300 ms repeat and runs to 2500 ms.
    QCOMPARE(run_script({{1, 0, 2000}}, 2500, 300, edits), fired);
}

// A press whose release the first step sees only after the long delay fires nothing.
void Tst_Buttons::release_seen_late_fires_nothing() {
    const Button_Table table = table_of({cells("0x1", "0x1", "0x0")});
    Press_Timing timing;
    timing.press(0);
    QCOMPARE(timing.step(table, 0).count, 0);
    timing.release();
    // The first step after the release comes at 600 ms, past the 500 ms long delay, so neither a
    // long nor a short fires at that step or later.
    for (const std::int64_t now : {600, 700, 2000, 5000}) {
        QCOMPARE(timing.step(table, now).count, 0);
    }
    // Such a press also leaves no double window open for a following press.
    QVERIFY(!timing.double_window_open());
}

void Tst_Buttons::rows_from_the_settings_list() {
    QStringList list;
    // Twelve items make one full row of eight and a second row of four, indices 8 to 11.
    for (int k = 0; k < 12; ++k) {
        list << QString::number(k);
    }
    const std::vector<Button_Cells> rows = Button_Table::rows_from_list(list);
    QCOMPARE(rows.size(), std::size_t{2});
    QCOMPARE(rows[0][7], QStringLiteral("7"));
    QCOMPARE(rows[1][3], QStringLiteral("11"));
    // Cells the list does not reach in the last row are empty.
    QVERIFY(rows[1][4].isEmpty());
    const Button_Table table = table_of(Button_Table::rows_from_list(list.mid(0, 8)));
    // For a whole row, rows_from_list followed by to_list gives the list back unchanged.
    QCOMPARE(table.to_list(), list.mid(0, 8));
    QCOMPARE(table.cell(5, button_cell::short_action), QString()); // no such row
}

void Tst_Buttons::volvo_reads_the_last_byte_data() {
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<int>("pressed_row");
    // Held before the frame: row 0.
    QTest::newRow("last byte DATA ON: held")
        << standard(0x3B0, 8, {0, 0, 0, 0, 0, 0, 0, 0x08}) << 0;
    QTest::newRow("last byte DATA OFF: released")
        << standard(0x3B0, 8, {0, 0, 0, 0, 0, 0, 0, 0x00}) << -1;
    // A 7-byte frame is ignored, so the row held before it stays held.
    QTest::newRow("7-byte frame: ignored") << standard(0x3B0, 7, {0, 0, 0, 0, 0, 0, 0, 0x00}) << 0;
    QTest::newRow("other identifier: ignored")
        << standard(0x3B1, 8, {0, 0, 0, 0, 0, 0, 0, 0x00}) << 0;
    // Byte 0 holds DATA ON, but only the last byte, 0x05, is read; it is neither DATA ON nor DATA
    // OFF, so the row stays held.
    QTest::newRow("first byte is not looked at: held")
        << standard(0x3B0, 8, {0x08, 0, 0, 0, 0, 0, 0, 0x05}) << 0;
}

void Tst_Buttons::volvo_reads_the_last_byte() {
    QFETCH(CanFrame, frame);
    QFETCH(int, pressed_row);
    const Button_Table table = table_of({cells("0x3b0", "0x8", "0x0")});
    Press_Timing press;
    Display_Text display;
    Vehicle_Profile profile;
    profile.vehicle_mode = vehicle_volvo;
    // The first callable sends a display block and returns whether more follow; the second runs an
    // action. Both do nothing here.
    const Vehicle_Profile::Effects effects{[] { return false; }, [](const Press_Action&) {}};
    press.press(0);
    profile.frame_reaction(frame, frame.std_id, can_frame_to_text(frame),
                           {table, 0, press, display}, effects);
    QCOMPARE(press.pressed_row, pressed_row);
    // last_pressed_row stays 0 in every case, including the release.
    QCOMPARE(press.last_pressed_row, 0);
}

void Tst_Buttons::opel_honours_buttons_only_with_the_screen_on() {
    const Button_Table table = table_of({cells("0x206", "0x1 0x11", "0x0")});
    Press_Timing press;
    Display_Text display;
    Vehicle_Profile profile;
    profile.vehicle_mode = vehicle_opel;
    const Vehicle_Profile::Effects effects{[] { return false; }, [](const Press_Action&) {}};
    const auto feed = [&](const CanFrame& frame) {
        profile.frame_reaction(frame, frame.std_id, can_frame_to_text(frame),
                               {table, 0, press, display}, effects);
    };
    const CanFrame button = standard(0x206, 3, {0x01, 0x11, 0x00});
    // The two 0x6C1 frames differ only in some data bytes; the profile reads one as screen on and
    // the other as screen off.
    const CanFrame screen_on = standard(0x6C1, 8, {0x10, 0x22, 0xC0, 0x00, 0x1F, 0x03, 0x10, 0x0E});
    const CanFrame screen_off =
        standard(0x6C1, 8, {0x10, 0x4E, 0xC0, 0x00, 0x4B, 0x03, 0x10, 0x24});

    press.press(0);
    // With the screen not active, the button frame is not matched, and row 0, held before it, is
    // released.
    feed(button); // before any screen-on frame: released, not matched
    QCOMPARE(press.pressed_row, -1);
    feed(screen_on);
    QVERIFY(profile.opel_screen_active);
    feed(button);
    QCOMPARE(press.pressed_row, 0);
    // Screen off both clears the flag and releases the held row.
    feed(screen_off);
    QVERIFY(!profile.opel_screen_active);
    QCOMPARE(press.pressed_row, -1);
    feed(button);
    QCOMPARE(press.pressed_row, -1);
}

// Every third matching frame runs the short action; a match of another row, by the repeat
// matcher or the generic one, starts the count again.
void Tst_Buttons::opel_repeat_matcher_counts_consecutive_frames() {
    // DATA OFF "N/A" and repeat 3 make the first two rows the repeat matcher's; the third, with
    // repeat 0, is matched by the generic matcher.
    const Button_Table table = table_of({cells("0x206", "0x81 0x1", "N/A", "3", "first"),
                                         cells("0x206", "0x81 0x2", "N/A", "3", "second"),
                                         cells("0x206", "0x1 0x12", "0x0", "0", "generic")});
    Press_Timing press;
    Display_Text display;
    Vehicle_Profile profile;
    profile.vehicle_mode = vehicle_opel;
    profile.opel_screen_active = true;
    QStringList executed;
    // The callback checks that every action run here is a repeat and records the short-action cell
    // of its row, which names the row.
    const Vehicle_Profile::Effects effects{[] { return false; },
                                           [&](const Press_Action& a) {
                                               executed << table.cell(a.row, a.column);
                                               QCOMPARE(a.kind, Press_Kind::repeat);
                                           }};
    const auto feed = [&](std::array<std::uint8_t, 8> data) {
        const CanFrame frame = standard(0x206, 3, data);
        profile.frame_reaction(frame, frame.std_id, can_frame_to_text(frame),
                               {table, 0, press, display}, effects);
    };
    const std::array<std::uint8_t, 8> first{0x81, 0x01};
    const std::array<std::uint8_t, 8> second{0x81, 0x02};
    const std::array<std::uint8_t, 8> generic{0x01, 0x12};

    // Six frames in a row run the action twice, at the third and the sixth.
    for (int k = 0; k < 6; ++k) {
        feed(first);
    }
    QCOMPARE(executed, QStringList({"first", "first"}));
    // The repeat matcher sets no held row; pressed_row stays at its initial -1.
    QCOMPARE(press.pressed_row, -1); // the repeat matcher does not hold rows

    executed.clear();
    feed(first);
    feed(first);
    // Two frames of row 0, then one of row 1, then two of row 0: the count reaches only 2, so
    // nothing runs.
    feed(second); // another row: count from 1
    feed(first);
    feed(first);
    QVERIFY(executed.isEmpty());
    // The generic match holds row 2 and resets the count, so three more frames of row 0 are needed
    // before its action runs.
    feed(generic); // a generic match: count from 1 again
    QCOMPARE(press.pressed_row, 2);
    feed(first);
    feed(first);
    QVERIFY(executed.isEmpty());
    feed(first);
    QCOMPARE(executed, QStringList({"first"}));
}

void Tst_Buttons::volkswagen_gates_source_buttons_and_paces_the_display() {
    // Both rows share identifier 0x5c1; row 0's code 0x23 is gated by the active source, while row
    // 1's 0x24 is not.
    const Button_Table table =
        table_of({cells("0x5c1", "0x23", "0x0"), cells("0x5c1", "0x24", "0x0")});
    Press_Timing press;
    Display_Text display;
    Vehicle_Profile profile;
    profile.vehicle_mode = vehicle_volkswagen;
    QStringList sent;
    // The send callback takes one block from the display, records its frames as text and reports
    // whether more blocks remain, so the profile paces the display by this return value.
    const Vehicle_Profile::Effects effects{[&] {
                                               const Display_Block block = display.send_block();
                                               sent << block.frames;
                                               return block.more;
                                           },
                                           [](const Press_Action&) {}};
    const auto feed = [&](const CanFrame& frame) {
        profile.frame_reaction(frame, frame.std_id, can_frame_to_text(frame),
                               {table, 0, press, display}, effects);
    };

    // Before a source-select frame, code 0x23 is not matched, while 0x24 presses row 1 just after.
    feed(standard(0x5C1, 1, {0x23})); // another source plays: the car keeps this code
    QCOMPARE(press.pressed_row, -1);
    feed(standard(0x5C1, 1, {0x24}));
    QCOMPARE(press.pressed_row, 1);
    feed(standard(0x5C1, 1, {0x00}));

    // The counter is set before the selecting frame because that frame sends the first block right
    // away.
    display.set_counter(head_unit_start_counter);
    // A five-byte 0x681 frame with byte 3 set to 0x01 marks this source active; the same frame
    // with byte 3 set to 0x00 clears it further on.
    feed(standard(0x681, 5, {0x00, 0x23, 0x00, 0x01, 0x00})); // this source selected
    QVERIFY(profile.vw_source_active);
    QCOMPARE(sent.size(), 1); // the first block at once
    QVERIFY(sent[0].startsWith(
        QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 8   DATA: 0x24 0x09 0x00 0x60")));
    // The first block's text holds four line breaks between its frames.
    QCOMPARE(sent[0].count(QLatin1Char('\n')), 4);
    QVERIFY(display.more_pending());

    feed(standard(0x5C1, 1, {0x23})); // now honoured
    QCOMPARE(press.pressed_row, 0);

    // Only a one-byte 0x681 frame counts as an acknowledgement and pulls the next block; the
    // two-byte frame at 823 sends nothing.
    feed(standard(0x681, 1, {0xB5})); // acknowledgement: the next block
    QCOMPARE(sent.size(), 2);
    QVERIFY(sent[1].startsWith(
        QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 8   DATA: 0x28 0x65 0x78 0x61")));
    feed(standard(0x681, 2, {0xB5})); // not an acknowledgement
    QCOMPARE(sent.size(), 2);
    feed(standard(0x681, 1, {0xB9}));
    QCOMPARE(sent.size(), 3); // the last block: the ninth line alone, 0x1-marked
    QVERIFY(sent[2].startsWith(
        QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 4   DATA: 0x1c 0x50 0x43 0x08")));
    // After the third block nothing is pending, so the next acknowledgement at 830 sends no block.
    QVERIFY(!display.more_pending());
    feed(standard(0x681, 1, {0xBD}));
    QCOMPARE(sent.size(), 3);

    feed(standard(0x681, 5, {0x00, 0x23, 0x00, 0x00, 0x00})); // another source again
    QVERIFY(!profile.vw_source_active);
    feed(standard(0x5C1, 1, {0x23}));
    // With the source inactive again, 0x23 is not matched, and pressed_row keeps the 0 set by the
    // earlier press.
    QCOMPARE(press.pressed_row, 0); // not matched: still as it was
}

QTEST_GUILESS_MAIN(Tst_Buttons)
#include "tst_buttons.moc"
