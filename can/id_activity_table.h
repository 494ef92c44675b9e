#pragma once

// The activity of each identifier on the bus, for the page that helps find what a button or a
// switch sends: one row per identifier, frame type and direction, sorted by identifier, with
// its latest data, which bytes changed when, the frame count and the recent period. Bytes that
// change at rest can be marked as noise, so the rows a user's action changes stand out.
//
// Sized once at construction: a bus with ever new identifiers fills it and is then only
// counted. A frame is taken in constant time and without allocation; the time is passed in.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "can/can_frame.h"

struct Id_Activity_Row {
    static constexpr int byte_count = CanFrame::max_dlc;
    static constexpr int period_frames = 8; // the period is the mean over this many frames
    static constexpr std::int64_t never = INT64_MIN;

    std::uint32_t id = 0;
    bool extended = false;
    bool sent = false;    // frames the tool put on the bus
    std::uint8_t dlc = 0; // as carried; up to 255 from the board
    bool remote = false;  // a remote frame carries no data
    std::array<std::uint8_t, byte_count> data{};
    std::uint64_t frames = 0;
    std::int64_t last_ms = 0;
    std::array<std::int64_t, byte_count> changed_ms{}; // `never` until the byte changes
    std::uint8_t noise = 0;                            // a bit per byte: marked as noise
    std::uint8_t active = 0; // a bit per byte outside the noise that changed since the marks
    std::array<std::int64_t, period_frames> arrivals{}; // the latest frames' times, a ring

    // The data bytes the frame carries: none for a remote frame, at most eight.
    int shown_bytes() const { return remote ? 0 : std::min<int>(dlc, byte_count); }
};

class Id_Activity_Table {
public:
    static constexpr std::int64_t fade_ms = 2000;         // a change stays lit this long
    static constexpr std::int64_t noise_window_ms = 3000; // "Mark noise" looks this far back

    static constexpr int max_capacity = UINT16_MAX; // slots are kept in 16 bits

    // Room for `capacity` rows (1 to max_capacity), all of it taken now.
    explicit Id_Activity_Table(int capacity);

    int capacity() const { return static_cast<int>(rows.size()); }
    // Rows in use; positions 0..size()-1 run in the table's order.
    int size() const { return used; }

    // Takes one frame with a standard or an extended identifier; others are passed over.
    void take(const CanFrame& frame, bool sent, std::int64_t now_ms);

    // The row at `position` in the order of identifier, then standard before extended, then
    // received before sent.
    const Id_Activity_Row& at(int position) const {
        return rows[order[static_cast<std::size_t>(position)]];
    }
    // A row's place in storage: kept from the frame that made it until the table is cleared,
    // while positions move as rows come in before it.
    int slot_at(int position) const { return order[static_cast<std::size_t>(position)]; }
    const Id_Activity_Row& in_slot(int slot) const { return rows[static_cast<std::size_t>(slot)]; }
    // The sort key of a slot's row: rows compare as their keys do.
    std::uint64_t key_of_slot(int slot) const { return keys[static_cast<std::size_t>(slot)]; }

    // How long ago a byte changed, while it is still lit; nothing for a byte marked as noise.
    static std::optional<std::int64_t> lit_age(const Id_Activity_Row& row, int byte,
                                               std::int64_t now_ms);
    // The mean period over the row's latest frames; nothing with a single frame.
    static std::optional<double> period_ms(const Id_Activity_Row& row);
    // A byte outside the noise changed since the marks were set or reset, or the table cleared.
    static bool active_outside_noise(const Id_Activity_Row& row) { return row.active != 0; }

    // Marks as noise every byte that changed within the last noise_window_ms; the marks add up.
    void mark_noise(std::int64_t now_ms);
    // Clears every mark.
    void reset_marks();
    // Forgets every row and the overflow count.
    void clear();

    // Frames whose row found the table full.
    std::uint64_t overflow_frames() const { return overflow; }

private:
    static std::uint64_t key_of(std::uint32_t id, bool extended, bool sent);
    int find_or_add(std::uint64_t key);
    void clear_active();

    std::vector<Id_Activity_Row> rows; // by slot
    std::vector<std::uint64_t> keys;   // by slot
    std::vector<std::uint16_t> order;  // slots in key order
    std::vector<std::uint16_t> index;  // open addressing over keys: slot + 1, 0 when free
    std::uint64_t index_mask = 0;
    int index_shift = 0;
    int used = 0;
    std::uint64_t overflow = 0;
};
