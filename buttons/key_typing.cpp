/*
 * Splits parsed key actions into small units and feeds them to a player a slice at a time.
 * Key_Typist keeps a bounded queue of action texts. start_next parses the front text into the
 * member sequence, points the cursor at it and asks the player to begin. type_some plays cursor
 * units until the slice ends or go_on says no, and calls the player's end after each action's last
 * unit.
 */
#include "buttons/key_typing.h"

#include <algorithm>

Key_Unit Key_Cursor::next() {
    const Key_Event& e = sequence->events[event];
    Key_Unit unit{&e, {}};
    if (e.action == Key_Action::type_text) {
        // A 20-character text gives units of 8, 8 and 4, with offset going 0, 8, 16 and then back
        // to 0 as the event advances.
        qsizetype length = std::min(chars_per_unit, e.text.size() - offset);
        // If the cut would end on a high surrogate with text still after it, the unit takes one
        // more character, so it may hold 9.
        if (offset + length < e.text.size() && e.text[offset + length - 1].isHighSurrogate()) {
            ++length; // its low half comes with it
        }
        unit.text = QStringView(e.text).mid(offset, length);
        offset += length;
        if (offset >= e.text.size()) {
            offset = 0;
            ++event;
        }
        return unit;
    }
    // A tap of count 3 returns its unit three times: stroke becomes 1 and 2 (both below 3), then 3
    // fails the test, so stroke resets and the event advances. Counts of 1 or 0 give one unit.
    if (e.action == Key_Action::tap && ++stroke < e.count) {
        return unit;
    }
    stroke = 0;
    ++event;
    return unit;
}

Key_Typist::~Key_Typist() {
    stop();
}

void Key_Typist::set_player(Key_Player* p) {
    stop();
    player = p;
}

bool Key_Typist::queue(QStringView text) {
    if (waiting.size() >= max_waiting) {
        ++dropped_actions;
        return false;
    }
    waiting.push_back(text.toString());
    return true;
}

// Parses the next waiting action and readies the keyboard for it; false when none waits.
bool Key_Typist::start_next() {
    while (!waiting.empty()) {
        sequence = parse_key_syntax(waiting.front());
        waiting.pop_front();
        // The cursor points at the member sequence that was just replaced; remaking it restarts
        // event, stroke and offset at zero.
        cursor = Key_Cursor(sequence);
        if (player == nullptr || !player->begin(sequence)) {
            continue;
        }
        if (cursor.at_end()) {
            player->end();
            continue;
        }
        typing = true;
        return true;
    }
    return false;
}

bool Key_Typist::type_some(const std::function<bool()>& go_on) {
    const std::int64_t started = clock();
    while (go_on() && clock() - started < slice_ms) {
        if (!typing && !start_next()) {
            return false;
        }
        player->play(cursor.next());
        if (cursor.at_end()) {
            typing = false;
            player->end();
        }
    }
    return busy();
}

void Key_Typist::stop() {
    waiting.clear();
    typing = false;
    if (player != nullptr) {
        player->stop();
    }
}
