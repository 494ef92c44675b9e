/*
 * Parses combination rows from their text cells once, matches received frames against them and
 * times the presses of the matched row. set_rows turns every row into a Button_Row, and
 * button_match_frame gives one frame a pressed or released verdict. Press_Timing::apply turns that
 * verdict into the held row, and step, called again and again with the caller's clock, turns hold
 * lengths and the gaps between presses into short, double, long and repeat actions. to_list and
 * rows_from_list move the table to and from a flat list of eight cells per row.
 */
#include "buttons/button_table.h"

#include "can/can_text.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Only this exact, case-sensitive text marks DATA OFF as a repeat row; its data_off byte is still
// whatever hex_or_zero makes of the text.
const QString data_off_not_available = QStringLiteral("N/A");

std::uint32_t hex_or_zero(QStringView text) {
    return parse_hex(text).value; // 0 when it does not parse
}

} // namespace

Button_Cells new_button_cells() {
    const QString name = QCoreApplication::translate("Button_Table", "название");
    const QString keys = QCoreApplication::translate("Button_Table", "комбинация");
    const QString hex = QStringLiteral("0x");
    return {name, hex, hex, hex, keys, keys, keys, QStringLiteral("0")};
}

Button_Row Button_Row::from_cells(const Button_Cells& cells) {
    Button_Row row;
    row.cells = cells;
    row.id = hex_or_zero(cells[button_cell::id]);
    const QString& on = cells[button_cell::data_on];
    // Empty parts are skipped, so doubled or trailing spaces add no zero bytes: "0x10  0x20 "
    // gives data_on {0x10, 0x20} and a count of 2.
    for (const QStringView part : QStringView(on).split(u' ', Qt::SkipEmptyParts)) {
        if (row.data_on_count < max_data_on) {
            row.data_on[static_cast<std::size_t>(row.data_on_count)] = hex_or_zero(part);
        }
        // The count keeps rising past max_data_on while only the first eight parts are stored, so
        // a row with nine parts needs nine bytes and data_on_matches never accepts it.
        ++row.data_on_count;
    }
    row.data_on_single = static_cast<std::uint8_t>(hex_or_zero(on) & 0xFFU);
    row.data_off = static_cast<std::uint8_t>(hex_or_zero(cells[button_cell::data_off]) & 0xFFU);
    row.data_off_na = cells[button_cell::data_off] == data_off_not_available;
    bool ok = false;
    // The repeat cell is read in base 10: empty text or text such as "0x10" fails, and the row
    // gets 0, no repeat.
    const uint repeat = cells[button_cell::repeat].toUInt(&ok, 10);
    row.repeat_ms = ok ? repeat : 0;
    return row;
}

void Button_Table::set_rows(std::vector<Button_Cells> cells) {
    rows.clear();
    rows.reserve(cells.size());
    for (const Button_Cells& row : cells) {
        rows.push_back(Button_Row::from_cells(row));
    }
}

const Button_Row* Button_Table::row(int index) const {
    if (index < 0 || index >= size()) {
        return nullptr;
    }
    return &rows[static_cast<std::size_t>(index)];
}

QString Button_Table::cell(int index, Button_Column column) const {
    const Button_Row* found = row(index);
    return found ? found->cells[static_cast<std::size_t>(column)] : QString();
}

QStringList Button_Table::to_list() const {
    QStringList list;
    list.reserve(size() * button_column_count);
    for (const Button_Row& row : rows) {
        for (const QString& cell : row.cells) {
            list.append(cell);
        }
    }
    return list;
}

std::vector<Button_Cells> Button_Table::rows_from_list(const QStringList& list) {
    std::vector<Button_Cells> rows;
    for (qsizetype first = 0; first < list.size(); first += button_column_count) {
        Button_Cells cells;
        const qsizetype count = std::min<qsizetype>(button_column_count, list.size() - first);
        for (qsizetype k = 0; k < count; ++k) {
            cells[static_cast<std::size_t>(k)] = list[first + k];
        }
        rows.push_back(cells);
    }
    return rows;
}

bool data_on_matches(const Button_Row& row, const CanFrame& frame, int start) {
    // A DLC above 8 (the board passes what the bus carried) still has only eight bytes.
    const int bytes = std::min<int>(frame.dlc, static_cast<int>(frame.data.size()));
    const int n = row.data_on_count;
    // Example: DATA ON "0x01 0x02" at start 2 needs a DLC of 4 or more and compares bytes 2 and 3;
    // with DLC 3, 2 + 2 > 3 and it fails.
    if (n < 1 || start < 0 || start + n > bytes) {
        return false;
    }
    for (int k = 0; k < n; ++k) {
        if (frame.data[static_cast<std::size_t>(start + k)] !=
            row.data_on[static_cast<std::size_t>(k)]) {
            return false;
        }
    }
    return true;
}

Button_Match button_match_frame(const Button_Table& table, std::uint32_t id, const CanFrame& frame,
                                int start_byte) {
    // Clamping keeps data[s] below in range: a start byte of 9 reads byte 7, and a negative one
    // reads byte 0.
    const int s = std::clamp(start_byte, 0, static_cast<int>(frame.data.size()) - 1);
    // Rows are tried in table order, and a row with this identifier that neither presses nor
    // releases does not stop the search, so a later row with the same identifier can still match.
    for (int index = 0; index < table.size(); ++index) {
        const Button_Row& row = table.all()[static_cast<std::size_t>(index)];
        if (row.id != id) {
            continue;
        }
        if (data_on_matches(row, frame, s)) {
            return {Button_Match::Kind::pressed, index};
        }
        if (frame.data[static_cast<std::size_t>(s)] == row.data_off) {
            return {Button_Match::Kind::released, index};
        }
    }
    return {};
}

const char* press_kind_name(Press_Kind kind) {
    switch (kind) {
    case Press_Kind::double_press:
        return "double";
    case Press_Kind::long_press:
        return "long";
    case Press_Kind::repeat:
        return "repeat";
    case Press_Kind::short_press:
        break;
    }
    return "short";
}

void Press_Timing::apply(const Button_Match& match) {
    if (match.kind == Button_Match::Kind::pressed) {
        press(match.row);
    } else if (match.kind == Button_Match::Kind::released) {
        release();
    }
}

void Press_Timing::forget() {
    // Rebuilding from a default object resets every timer and flag, pressed_row and
    // last_pressed_row included, while the two delays are carried over.
    Press_Timing fresh;
    fresh.dbl_push_delay_ms = dbl_push_delay_ms;
    fresh.long_push_delay_ms = long_push_delay_ms;
    *this = fresh;
}

void Press_Timing::press(int row) {
    pressed_row = row;
    // last_pressed_row outlives the release, so the short action, decided only when the double
    // window closes, still names the row that was pressed.
    last_pressed_row = row;
}

bool Press_Timing::reached(std::int64_t now_ms, std::int64_t since_ms, std::uint32_t span_ms) {
    // The difference is taken unsigned: now 100 and since 200 give 2^64 - 100, which reaches any
    // span.
    return static_cast<std::uint64_t>(now_ms - since_ms) >= span_ms;
}

Press_Timing::Actions Press_Timing::step(const Button_Table& table, std::int64_t now_ms) {
    Actions actions;
    const auto long_delay = static_cast<std::uint32_t>(std::max(long_push_delay_ms, 0));
    if (pressed_row == -1) {
        repeat_active = false;
        press_released = true;
        if (press_timing) {
            press_timing = false;
            // A double press ends with its release, however long it was held.
            if (double_fired) {
                double_fired = false;
            } else if (!reached(now_ms, press_timer, long_delay) && !window_open) {
                // a short press just ended
                double_window_timer = now_ms;
                window_open = true;
            }
        }
        window_check(now_ms, actions);
        return actions;
    }

    const Button_Row* held = table.row(pressed_row);
    const std::uint32_t repeat_ms = held ? held->repeat_ms : 0;
    if (repeat_ms == 0) { // an interval edited to 0 ends a repeat under way
        repeat_active = false;
    }
    if (repeat_active && reached(now_ms, repeat_timer, repeat_ms)) {
        actions.add({pressed_row, button_cell::long_action, Press_Kind::repeat});
        repeat_timer = now_ms;
    }
    bool long_press = false;
    if (press_timing) {
        long_press = !double_fired && reached(now_ms, press_timer, long_delay);
    } else if (press_released) { // a new press begins
        press_timer = now_ms;
        press_timing = true;
    } else { // the long action fired and the button is still held
        window_check(now_ms, actions);
        return actions;
    }
    if (!long_press) {
        double_test(now_ms, actions);
        return actions;
    }
    actions.add({pressed_row, button_cell::long_action, Press_Kind::long_press});
    press_timing = false;
    // Cleared so that later held steps take the else branch above and nothing but repeats fires
    // for this press until a release sets it again.
    press_released = false;
    if (repeat_ms != 0) {
        repeat_active = true;
        repeat_timer = now_ms;
    }
    window_check(now_ms, actions);
    return actions;
}

// Example with both delays at 500: a press held from 0 to 200 opens the window at 200; a new press
// seen at 400 starts its timer and fires the double at once, and its release opens no window.
// Without the second press, the step at 700 fires the short action instead.
void Press_Timing::double_test(std::int64_t now_ms, Actions& actions) {
    if (!window_open) {
        return;
    }
    if (reached(now_ms, press_timer, static_cast<std::uint32_t>(std::max(long_push_delay_ms, 0)))) {
        window_check(now_ms, actions);
        return;
    }
    actions.add({pressed_row, button_cell::double_action, Press_Kind::double_press});
    window_open = false;
    double_fired = true;
}

void Press_Timing::window_check(std::int64_t now_ms, Actions& actions) {
    if (window_open && reached(now_ms, double_window_timer,
                               static_cast<std::uint32_t>(std::max(dbl_push_delay_ms, 0)))) {
        // The short action goes to last_pressed_row, since pressed_row may by now be -1 or the row
        // of a new press.
        actions.add({last_pressed_row, button_cell::short_action, Press_Kind::short_press});
        window_open = false;
    }
}
