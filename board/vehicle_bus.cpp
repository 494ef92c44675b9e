/*
 * Simulates the vehicle's nodes on a CAN bus as a source that the caller pulls from. load() picks
 * a scenario and fills a table of periodic sources. next_due() reports the earliest moment any
 * frame is due, and each take_due() call hands out one frame for that moment and reschedules it.
 * Three stores feed it: the periodic table, a list of one-off frames ordered by due time and
 * insertion number (answers, announcements, continuation frames), and at most one button hold.
 * hear() passes the board's frames to the head-unit dialogue, which schedules its answers into the
 * one-off list, so a caller must keep calling take_due() while next_due() is not later than its
 * present time.
 */
#include "board/vehicle_bus.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace board {

namespace {

constexpr std::uint32_t heartbeat_id = 0x1A0;
constexpr std::uint32_t engine_id = 0x2C4;
constexpr std::uint32_t status_id = 0x5D0;
constexpr std::uint32_t head_unit_id = 0x680;
constexpr std::uint32_t display_id = 0x681;
constexpr std::uint32_t wheel_id = 0x5C1;
constexpr std::uint32_t opel_display_id = 0x6C1;
constexpr std::uint32_t opel_wheel_id = 0x206;
constexpr std::uint32_t volvo_wheel_id = 0x3B0;
constexpr std::uint32_t rpm_id = 0x280;
constexpr std::uint32_t light_sensor_id = 0x3E5;

// Periods and delays use the same milliseconds as now_ms. A source first fires one period after
// load(); the screen source is the exception and starts after opel_screen_first_ms.
constexpr int heartbeat_period_ms = 100;
constexpr int engine_period_ms = 200;
constexpr int status_period_ms = 1000;
constexpr int display_status_period_ms = 1000;
constexpr int opel_screen_period_ms = 2000;
constexpr int opel_screen_first_ms = 100;
constexpr int opel_continuation_spacing_ms = 10;
constexpr int announce_delay_ms = 50;
constexpr int wheel_period_ms = 100;
constexpr int rpm_period_ms = 100;
constexpr int light_sensor_period_ms = 500;

// Head-unit dialogue: byte 0 of a 0x680 / 0x681 frame, whole or by its high nibble.
constexpr std::uint8_t channel_setup = 0xA0;
constexpr std::uint8_t channel_test = 0xA3;
constexpr std::uint8_t parameters_reply = 0xA1;
constexpr std::uint8_t block_end_more = 0x0; // last frame of a block, more blocks follow
constexpr std::uint8_t message_end = 0x1;    // last frame of the message
constexpr std::uint8_t acknowledge = 0xB0;
// Keeps only the 4-bit sequence number, so sequences run 0..15 and wrap.
constexpr std::uint8_t sequence_mask = 0x0F;
// The source announcement follows the third closing frame counted since the last channel set-up.
constexpr int messages_before_announcement = 3;
constexpr std::uint8_t source_frame_kind = 0x23;
constexpr std::uint8_t source_selected = 0x01;
constexpr std::uint8_t display_status_kind = 0x02;

constexpr std::uint8_t released_code = 0x00;
constexpr std::uint8_t opel_pressed = 0x01;
constexpr std::uint8_t opel_released = 0x00;
// Byte positions in the 8-byte 0x3B0 frame: the counter comes first and the code last.
constexpr std::size_t volvo_counter_byte = 0;
constexpr std::size_t volvo_code_byte = 7;
// The "buttons" wheel frame: code, 00, a counter, a checksum.
constexpr std::uint8_t wheel_length = 4;
constexpr std::size_t wheel_counter_byte = 2;
constexpr std::size_t wheel_checksum_byte = 3;
// Engine speed wanders around idle; the coolant warms a step every 50 frames.
constexpr int idle_rpm = 800;
// rpm = 800 + (n * 37) % 64 for frame counter n, so it stays within 800..863; e.g. n = 1 gives
// 837, and n = 2 gives 800 + 74 % 64 = 810.
constexpr int rpm_wander_step = 37;
constexpr int rpm_wander_span = 64;
constexpr std::uint8_t coolant_cold = 0x5A;
// Coolant byte = 0x5A + (n / 50) % 8; e.g. n = 120 gives 0x5C.
constexpr int coolant_frames_per_step = 50;
constexpr int coolant_steps = 8;
// Light level = 0x40 + n % 5; e.g. n = 7 gives 0x42.
constexpr std::uint8_t light_level_base = 0x40;
constexpr int light_level_span = 5;

// A head-unit screen as the Opel display sends it: a first frame that gives the length of
// the whole message and carries its first 6 bytes, then continuation frames of 7 bytes each.
struct Opel_Screen {
    // The complete 8-byte first frame, length byte included, sent as it stands.
    std::array<std::uint8_t, 8> first;
    // The text that follows the first frame's payload, cut into 7-byte continuations.
    std::string_view rest;
};
constexpr std::size_t opel_length_byte = 1;
constexpr std::size_t opel_first_payload = 6;
// Continuation frames carry their number in byte 0, counting up from 0x21, one frame per 7 bytes
// of text.
constexpr std::uint8_t opel_first_continuation = 0x21;
constexpr std::size_t opel_continuation_payload = 7;

constexpr Opel_Screen opel_screen_on = {{0x10, 0x22, 0xC0, 0x00, 0x1F, 0x03, 0x10, 0x0E},
                                        "KORVANTEXA TABRIX AUX INPUT "};
constexpr Opel_Screen opel_screen_off = {{0x10, 0x3A, 0x40, 0x00, 0x37, 0x03, 0x10, 0x1A},
                                         "RADIO OFF  12:00   OUTSIDE +18 C   KORVANTEXA TABRIX"};
// The length byte must count the first frame's 6 payload bytes plus the whole rest; e.g. 0x22 = 34
// = 6 + the 28 characters of the on-screen text.
static_assert(opel_screen_on.first[opel_length_byte] ==
              opel_first_payload + opel_screen_on.rest.size());
static_assert(opel_screen_off.first[opel_length_byte] ==
              opel_first_payload + opel_screen_off.rest.size());

// One row per button: the name press() looks up and its code in each of the three wheel-frame
// formats.
struct Button_Code {
    std::string_view name;
    std::uint8_t wheel;       // 0x5C1
    std::uint8_t opel_wheel;  // 0x206
    std::uint8_t volvo_wheel; // 0x3B0
};

// Row order is also the order in which button_names() reports the buttons.
constexpr std::array<Button_Code, 6> button_table = {{
    {"vol_up", 0x06, 0x11, 0x08},
    {"vol_down", 0x07, 0x12, 0x04},
    {"next", 0x22, 0x13, 0x02},
    {"prev", 0x23, 0x14, 0x01},
    {"mode", 0x28, 0x15, 0x10},
    {"mute", 0x2B, 0x16, 0x20},
}};

// Builds a data frame whose DLC is the number of bytes given, copying at most data.size() of them;
// other fields keep CanFrame's defaults.
CanFrame standard_frame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes) {
    CanFrame frame;
    frame.std_id = id;
    frame.dlc = static_cast<std::uint8_t>(bytes.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), frame.data.size()), frame.data.begin());
    return frame;
}

// Full-length 0x3B0 frame with the code in the last byte; byte 0 is left for stamped() to fill
// with the counter.
CanFrame volvo_wheel_frame(std::uint8_t code) {
    CanFrame frame = standard_frame(volvo_wheel_id, {});
    frame.dlc = static_cast<std::uint8_t>(frame.data.size());
    frame.data[volvo_code_byte] = code;
    return frame;
}

// DLC 4 frame with the code in byte 0; stamped() later writes the counter and checksum bytes.
CanFrame wheel_frame(std::uint8_t code) {
    CanFrame frame = standard_frame(wheel_id, {code});
    frame.dlc = wheel_length;
    return frame;
}

// Sum of bytes 0..2, truncated to 8 bits, then inverted; e.g. code 0x06, 0x00 and counter 0x05 sum
// to 0x0B, giving 0xF4.
std::uint8_t wheel_checksum(const CanFrame& frame) {
    constexpr std::uint8_t inverted = 0xFF;
    return static_cast<std::uint8_t>(
        (frame.data[0] + frame.data[1] + frame.data[wheel_counter_byte]) ^ inverted);
}

// The display's reply to both channel set-up and channel test.
CanFrame parameters_frame() {
    return standard_frame(display_id, {parameters_reply, 0x04, 0x8A, 0xFF, 0x32, 0xFF});
}

} // namespace

std::vector<std::string> Vehicle_Bus::scenario_names() {
    return {"none", "idle", "volkswagen", "opel", "volvo", "buttons"};
}

// An unknown name returns before any member changes, so a failed load leaves the running scenario
// untouched.
bool Vehicle_Bus::load(std::string_view name, std::int64_t now_ms) {
    Kind kind;
    if (name == "none") {
        kind = Kind::none;
    } else if (name == "idle") {
        kind = Kind::idle;
    } else if (name == "volkswagen") {
        kind = Kind::volkswagen;
    } else if (name == "opel") {
        kind = Kind::opel;
    } else if (name == "volvo") {
        kind = Kind::volvo;
    } else if (name == "buttons") {
        kind = Kind::buttons;
    } else {
        return false;
    }
    // Resets the dialogue, screen, hold and counter state and empties both schedules, so a reload
    // starts fresh.
    kind_ = kind;
    name_ = std::string(name);
    periodic_.clear();
    pending_.clear();
    hold_.reset();
    closed_messages_ = 0;
    source_announced_ = false;
    display_sequence_ = 0;
    opel_screen_on_ = true;
    wheel_counter_ = 0;
    // Push order is the tie-break take_due() uses for periodic frames due at the same moment, so
    // heartbeat goes first.
    if (kind != Kind::none) {
        periodic_.push_back({Source::heartbeat, heartbeat_period_ms, now_ms + heartbeat_period_ms});
    }
    if (kind == Kind::idle) {
        periodic_.push_back({Source::engine, engine_period_ms, now_ms + engine_period_ms});
        periodic_.push_back({Source::status, status_period_ms, now_ms + status_period_ms});
    }
    if (kind == Kind::buttons) {
        periodic_.push_back({Source::wheel_rest, wheel_period_ms, now_ms + wheel_period_ms});
        periodic_.push_back({Source::rpm, rpm_period_ms, now_ms + rpm_period_ms});
        periodic_.push_back(
            {Source::light_sensor, light_sensor_period_ms, now_ms + light_sensor_period_ms});
    }
    // The screen source is first due after 100 ms rather than after a full period.
    if (kind == Kind::opel) {
        periodic_.push_back(
            {Source::opel_screen, opel_screen_period_ms, now_ms + opel_screen_first_ms});
    }
    return true;
}

// Only scenarios with a wheel-frame format accept press(); none and idle have no buttons.
bool Vehicle_Bus::has_buttons() const {
    return kind_ == Kind::volkswagen || kind_ == Kind::opel || kind_ == Kind::volvo ||
           kind_ == Kind::buttons;
}

std::vector<std::string> Vehicle_Bus::button_names() const {
    std::vector<std::string> names;
    if (has_buttons()) {
        for (const Button_Code& b : button_table) {
            names.emplace_back(b.name);
        }
    }
    return names;
}

// Builds the pressed and released frames for the scenario's wheel format once, then arms a hold
// that take_hold() plays out frame by frame.
bool Vehicle_Bus::press(std::string_view button, int duration_ms, std::int64_t now_ms,
                        std::span<const Button_Hold> more) {
    if (!has_buttons()) {
        return false;
    }
    const auto it = std::find_if(button_table.begin(), button_table.end(),
                                 [&](const Button_Code& b) { return b.name == button; });
    if (it == button_table.end()) {
        return false;
    }
    Hold hold;
    switch (kind_) {
    case Kind::opel:
        hold.pressed = standard_frame(opel_wheel_id, {opel_pressed, it->opel_wheel, 0x00});
        hold.released = standard_frame(opel_wheel_id, {opel_released, it->opel_wheel, 0x00});
        break;
    case Kind::volvo:
        hold.pressed = volvo_wheel_frame(it->volvo_wheel);
        hold.released = volvo_wheel_frame(released_code);
        break;
    case Kind::buttons:
        hold.pressed = wheel_frame(it->wheel);
        hold.released = wheel_frame(released_code);
        break;
    // The remaining button scenario sends 0x5C1 frames with only the code, DLC 1, and no counter
    // or checksum.
    default:
        hold.pressed = standard_frame(wheel_id, {it->wheel});
        hold.released = standard_frame(wheel_id, {released_code});
        break;
    }
    // The pressed frame is due at once. A negative duration acts as zero, so 0 or -5 ms sends one
    // pressed frame and its release at the same moment.
    hold.next_ms = now_ms;
    hold.release_ms = now_ms + std::max(0, duration_ms);
    hold.later.assign(more.begin(), more.end());
    // Replaces any hold under way, together with its unplayed later holds; the replaced hold never
    // sends its released frame.
    hold_ = hold;
    return true;
}

// Changes which text the next screen emission uses and pulls the screen source's next time to
// now_ms, so take_due() sends the new first frame at once and the 2000 ms period restarts from
// there.
bool Vehicle_Bus::set_screen(bool on, std::int64_t now_ms) {
    if (kind_ != Kind::opel) {
        return false;
    }
    opel_screen_on_ = on;
    // Here only the old screen's continuations wait; they would interleave with the new ones.
    pending_.clear();
    for (Periodic& p : periodic_) {
        if (p.source == Source::opel_screen) {
            p.next_ms = now_ms;
        }
    }
    return true;
}

// The next pressed frame is due before the hold's first press and while the next repeat comes
// before release; otherwise the release is due. E.g. a 250 ms press at 1000 gives pressed frames
// at 1000, 1100 and 1200; next_ms is then 1300, past release, so 1250 is due.
std::optional<std::int64_t> Vehicle_Bus::hold_due() const {
    if (!hold_) {
        return std::nullopt;
    }
    if (!hold_->started || hold_->next_ms < hold_->release_ms) {
        return hold_->next_ms;
    }
    return hold_->release_ms;
}

// The minimum over the hold, the one-off list and the periodic table; it is empty only when all
// three are empty.
std::optional<std::int64_t> Vehicle_Bus::next_due() const {
    std::optional<std::int64_t> due = hold_due();
    for (const Pending& p : pending_) {
        if (!due || p.due_ms < *due) {
            due = p.due_ms;
        }
    }
    for (const Periodic& p : periodic_) {
        if (!due || p.next_ms < *due) {
            due = p.next_ms;
        }
    }
    return due;
}

// Several frames due at the same moment go out in a fixed order: answers and follow-ups
// first (in the order they were scheduled), then the periodic frames in table order, then
// the button.
CanFrame Vehicle_Bus::take_due() {
    // Dereferenced without a check: callers must first see a value from next_due().
    const std::int64_t due = *next_due();
    auto pending = pending_.end();
    // Among one-off frames due at this moment, the lowest insertion number wins, which keeps the
    // order they were scheduled in.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->due_ms == due && (pending == pending_.end() || it->order < pending->order)) {
            pending = it;
        }
    }
    if (pending != pending_.end()) {
        const CanFrame frame = pending->frame;
        pending_.erase(pending);
        return frame;
    }
    for (Periodic& p : periodic_) {
        if (p.next_ms == due) {
            // Stepping from the scheduled time rather than from the present keeps the source on
            // its grid; a late caller receives the missed frames one after another.
            p.next_ms += p.period_ms;
            if (p.source == Source::wheel_rest && hold_) {
                // The resting frame is skipped with its slot already advanced, and the recursive
                // call returns whatever is due next, possibly the hold's frame.
                return take_due(); // a press under way sends the wheel's frames itself
            }
            return emit(p, due);
        }
    }
    // Nothing else is due at this moment, so the hold is. stamped() adds the counter, or the
    // counter and checksum, for the formats that carry them.
    return stamped(take_hold());
}

// Sends the pressed frame and steps next_ms by 100 ms until the repeat time reaches release. It
// then sends the released frame and either arms the next later hold, timed from this release, or
// clears the hold.
CanFrame Vehicle_Bus::take_hold() {
    Hold& hold = *hold_;
    if (!hold.started || hold.next_ms < hold.release_ms) {
        hold.started = true;
        hold.next_ms += button_repeat_ms;
        return hold.pressed;
    }
    const CanFrame released = hold.released;
    if (hold.next_later < hold.later.size()) {
        const Button_Hold& again = hold.later[hold.next_later++];
        hold.started = false;
        // E.g. a release at 1250 followed by a later hold with pause 200 and hold 300 presses
        // again from 1450 and releases at 1750.
        hold.next_ms = hold.release_ms + std::max(0, again.pause_ms);
        hold.release_ms = hold.next_ms + std::max(0, again.hold_ms);
    } else {
        hold_.reset();
    }
    return released;
}

// Only the formats that carry a counter are changed. wheel_counter_ is shared by every stamped
// frame, so in the 0x5C1 counter scenario resting and pressed frames count together; being a
// uint8_t, it wraps from 255 to 0.
CanFrame Vehicle_Bus::stamped(CanFrame frame) {
    if (kind_ == Kind::volvo) {
        frame.data[volvo_counter_byte] = wheel_counter_++;
    } else if (kind_ == Kind::buttons) {
        frame.data[wheel_counter_byte] = wheel_counter_++;
        // The checksum is written last because it covers the counter byte just written.
        frame.data[wheel_checksum_byte] = wheel_checksum(frame);
    }
    return frame;
}

// order_ is never reset, not even by load(), so insertion numbers keep rising and stay unique.
void Vehicle_Bus::schedule(const CanFrame& frame, std::int64_t due_ms) {
    pending_.push_back({due_ms, order_++, frame});
}

// Returns the current sequence and steps it modulo 16; e.g. 15 is returned and 0 is stored.
std::uint8_t Vehicle_Bus::next_display_sequence() {
    const std::uint8_t s = display_sequence_;
    display_sequence_ = static_cast<std::uint8_t>((display_sequence_ + 1) & sequence_mask);
    return s;
}

// Each source's own counter feeds its frame; as a uint8_t it wraps at 256.
CanFrame Vehicle_Bus::emit(Periodic& periodic, std::int64_t at_ms) {
    const std::uint8_t n = periodic.counter++;
    switch (periodic.source) {
    case Source::heartbeat:
        return standard_frame(heartbeat_id, {n, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00});
    case Source::engine:
        return standard_frame(engine_id, {0x0C, 0x80, 0x00, n});
    case Source::status:
        return standard_frame(status_id, {0x01, n});
    case Source::display_status:
        // High nibble 1 marks the message end; the low nibble is the display's own sequence, which
        // it shares with the source announcement.
        return standard_frame(
            display_id, {static_cast<std::uint8_t>((message_end << 4) | next_display_sequence()),
                         display_status_kind, 0x00, 0x00});
    case Source::opel_screen:
        return opel_screen(at_ms);
    case Source::wheel_rest:
        return stamped(wheel_frame(released_code));
    case Source::rpm: {
        // The rpm goes out little-endian: e.g. 837 = 0x345 gives the bytes 0x45, 0x03.
        const int rpm = idle_rpm + (n * rpm_wander_step) % rpm_wander_span;
        const auto coolant =
            static_cast<std::uint8_t>(coolant_cold + (n / coolant_frames_per_step) % coolant_steps);
        return standard_frame(rpm_id,
                              {0x01, 0x00, static_cast<std::uint8_t>(rpm & 0xFF),
                               static_cast<std::uint8_t>(rpm >> 8), coolant, 0x00, 0x00, 0x00});
    }
    case Source::light_sensor:
        return standard_frame(
            light_sensor_id,
            {static_cast<std::uint8_t>(light_level_base + n % light_level_span), 0x00, 0x12});
    }
    return {};
}

// The first frame now, its continuations scheduled after it.
CanFrame Vehicle_Bus::opel_screen(std::int64_t at_ms) {
    // The screen is chosen when the frame is emitted, so set_screen() affects the next emission
    // only.
    const Opel_Screen& screen = opel_screen_on_ ? opel_screen_on : opel_screen_off;
    // One continuation per 7 text bytes, the last taking what is left. E.g. 28 bytes give four
    // frames, 0x21..0x24, at +10, +20, +30 and +40 ms; 52 bytes give eight, the last carrying 3.
    for (std::size_t offset = 0, i = 0; offset < screen.rest.size();
         offset += opel_continuation_payload, ++i) {
        CanFrame next = standard_frame(opel_display_id, {});
        next.dlc = static_cast<std::uint8_t>(next.data.size());
        next.data[0] = static_cast<std::uint8_t>(opel_first_continuation + i);
        const std::string_view part = screen.rest.substr(offset, opel_continuation_payload);
        std::copy(part.begin(), part.end(), next.data.begin() + 1);
        // Continuations go into the one-off list, so they win ties against periodic frames due at
        // the same moment.
        schedule(next, at_ms + opel_continuation_spacing_ms * static_cast<int>(i + 1));
    }
    CanFrame first = standard_frame(opel_display_id, {});
    first.dlc = static_cast<std::uint8_t>(first.data.size());
    // The stored first frame is copied whole, length byte included.
    first.data = screen.first;
    return first;
}

// Only the head-unit dialogue scenario listens; in every other scenario the board's frames are
// ignored.
void Vehicle_Bus::hear(const CanFrame& frame, std::int64_t now_ms) {
    if (kind_ == Kind::volkswagen) {
        hear_head_unit(frame, now_ms);
    }
}

void Vehicle_Bus::hear_head_unit(const CanFrame& frame, std::int64_t now_ms) {
    // Accepts only standard-ID data frames on 0x680 that carry at least one byte, because byte 0
    // selects the answer.
    if (frame.ide != CanFrame::ide_standard || frame.std_id != head_unit_id ||
        frame.rtr != CanFrame::rtr_data || frame.dlc == 0) {
        return;
    }
    const std::uint8_t first = frame.data[0];
    const std::int64_t answer_at = now_ms + answer_delay_ms;
    if (first == channel_setup) {
        // A set-up restarts the count towards the announcement and stops the status frames, so the
        // dialogue plays again after each set-up.
        closed_messages_ = 0;
        source_announced_ = false;
        std::erase_if(periodic_,
                      [](const Periodic& p) { return p.source == Source::display_status; });
        schedule(parameters_frame(), answer_at);
        return;
    }
    if (first == channel_test) {
        schedule(parameters_frame(), answer_at);
        return;
    }
    // Frames with high nibble 0 or 1 close a block and get an acknowledgement; any other, such as
    // 2s inside a block, gets no answer.
    const std::uint8_t kind = first >> 4;
    if (kind != block_end_more && kind != message_end) {
        return;
    }
    // Acknowledges the next sequence number: e.g. 0x03 gives 0xB4, and 0x1F wraps to 0xB0.
    const auto next = static_cast<std::uint8_t>(((first & sequence_mask) + 1) & sequence_mask);
    schedule(standard_frame(display_id, {static_cast<std::uint8_t>(acknowledge | next)}),
             answer_at);
    // Short-circuit evaluation counts only frames with high nibble 1, and source_announced_ makes
    // the announcement fire once, on the third.
    if (kind != message_end || ++closed_messages_ != messages_before_announcement ||
        source_announced_) {
        return;
    }
    // The status period starts after the announcement, so the first status frame comes 1050 ms
    // after the third closing frame.
    source_announced_ = true;
    schedule(standard_frame(display_id, {static_cast<std::uint8_t>((message_end << 4) |
                                                                   next_display_sequence()),
                                         source_frame_kind, 0x00, source_selected, 0x00}),
             now_ms + announce_delay_ms);
    periodic_.push_back({Source::display_status, display_status_period_ms,
                         now_ms + announce_delay_ms + display_status_period_ms});
}

} // namespace board
