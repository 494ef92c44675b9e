/*
 * Holds one row per key of identifier, frame type and direction in fixed storage, with each key
 * packed into 64 bits. find_or_add looks the key up in an open-addressed index that stores slot +
 * 1, and gives a new key the next free slot. It also inserts that slot into `order`, which stays
 * sorted by key for display. take updates the row's data, the change time per byte, the active
 * bits and the ring of arrival times. mark_noise, reset_marks and clear_active adjust the bits,
 * and clear forgets rows by zeroing their frame counts.
 */
#include "can/id_activity_table.h"

#include <bit>

namespace {

// Fibonacci hashing: the multiplier spreads neighbouring identifiers over the whole index.
constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15ULL;
constexpr int key_flag_bits = 2;     // extended, sent
constexpr int index_load_factor = 2; // the index has at least twice as many places as rows

std::uint8_t byte_bit(int byte) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(byte));
}

} // namespace

Id_Activity_Table::Id_Activity_Table(int capacity) {
    // At most UINT16_MAX rooms, so slot + 1 still fits an index entry and 0 stays free.
    const int rooms = std::clamp(capacity, 1, max_capacity);
    rows.resize(static_cast<std::size_t>(rooms));
    keys.resize(static_cast<std::size_t>(rooms));
    order.reserve(static_cast<std::size_t>(rooms));
    // Capacity 100 gives 200, rounded up to 256 places, mask 255 and shift 56, so the product's
    // top 8 bits pick the place.
    const std::uint64_t places =
        std::bit_ceil(static_cast<std::uint64_t>(rooms) * index_load_factor);
    index.assign(places, 0);
    index_mask = places - 1;
    index_shift = 64 - std::countr_zero(places);
}

std::uint64_t Id_Activity_Table::key_of(std::uint32_t id, bool extended, bool sent) {
    // The identifier sits above the two flags, so keys sort by identifier, then standard before
    // extended, then received before sent. Standard 0x680 received packs to 0x1A00.
    return (static_cast<std::uint64_t>(id) << key_flag_bits) |
           (static_cast<std::uint64_t>(extended) << 1U) | static_cast<std::uint64_t>(sent);
}

// The index is at most half full, so a free place ends every probe.
int Id_Activity_Table::find_or_add(std::uint64_t key) {
    std::uint64_t place = (key * hash_multiplier) >> static_cast<unsigned>(index_shift);
    // Linear probing that wraps through the mask.
    for (;; place = (place + 1) & index_mask) {
        const std::uint16_t entry = index[place];
        if (entry == 0) {
            break;
        }
        if (keys[entry - 1U] == key) {
            return entry - 1;
        }
    }
    // A full table returns before the free place is written, so the key stays absent and later
    // frames of it keep failing.
    if (used == capacity()) {
        return -1;
    }
    const int slot = used++;
    index[place] = static_cast<std::uint16_t>(slot + 1);
    keys[static_cast<std::size_t>(slot)] = key;
    // A new identifier is rare next to the frames: moving the entries behind it is cheap enough.
    const auto behind =
        std::upper_bound(order.begin(), order.end(), key,
                         [this](std::uint64_t k, std::uint16_t s) { return k < keys[s]; });
    order.insert(behind, static_cast<std::uint16_t>(slot));
    return slot;
}

void Id_Activity_Table::take(const CanFrame& frame, bool sent, std::int64_t now_ms) {
    const bool extended = frame.ide == CanFrame::ide_extended;
    if (!extended && frame.ide != CanFrame::ide_standard) {
        return;
    }
    const std::uint32_t id = extended ? frame.ext_id : frame.std_id;
    const int slot = find_or_add(key_of(id, extended, sent));
    if (slot < 0) {
        // Counted only; nothing else in the table changes.
        ++overflow;
        return;
    }
    Id_Activity_Row& row = rows[static_cast<std::size_t>(slot)];
    const bool remote = frame.rtr == CanFrame::rtr_remote;
    // A zero count marks a fresh slot, including one reused after clear(). The row is rebuilt, and
    // its first frame counts as no change.
    if (row.frames == 0) {
        row = Id_Activity_Row{};
        row.id = id;
        row.extended = extended;
        row.sent = sent;
        row.changed_ms.fill(Id_Activity_Row::never);
    } else {
        // A byte that came or went with the length counts as changed as well.
        const int was = row.shown_bytes();
        // Going from 8 bytes to DLC 6 marks bytes 6 and 7 as changed; a remote frame carries none.
        const int is = remote ? 0 : std::min<int>(frame.dlc, Id_Activity_Row::byte_count);
        for (int b = 0; b < Id_Activity_Row::byte_count; ++b) {
            const auto at = static_cast<std::size_t>(b);
            const bool present = b < is;
            if (present != (b < was) || (present && row.data[at] != frame.data[at])) {
                row.changed_ms[at] = now_ms;
                // A noise byte still gets its change time but does not make the row active.
                if ((row.noise & byte_bit(b)) == 0) {
                    row.active |= byte_bit(b);
                }
            }
        }
    }
    // The DLC is kept as carried, not clamped; shown_bytes does the clamping.
    row.dlc = frame.dlc;
    row.remote = remote;
    row.data = frame.data;
    // Written before the count rises, so the ring slot is frames % 8 of the old count.
    row.arrivals[row.frames % Id_Activity_Row::period_frames] = now_ms;
    ++row.frames;
    row.last_ms = now_ms;
}

std::optional<std::int64_t> Id_Activity_Table::lit_age(const Id_Activity_Row& row, int byte,
                                                       std::int64_t now_ms) {
    const std::int64_t changed = row.changed_ms[static_cast<std::size_t>(byte)];
    // A byte marked as noise is never lit.
    if ((row.noise & byte_bit(byte)) != 0 || changed == Id_Activity_Row::never) {
        return std::nullopt;
    }
    const std::int64_t age = std::max<std::int64_t>(now_ms - changed, 0);
    if (age >= fade_ms) {
        return std::nullopt;
    }
    return age;
}

std::optional<double> Id_Activity_Table::period_ms(const Id_Activity_Row& row) {
    // With 10 frames: the newest time sits at 9 % 8 = 1 and the oldest kept at 2 % 8 = 2. Their
    // gap is divided by 7 intervals.
    const std::uint64_t span = std::min<std::uint64_t>(row.frames, Id_Activity_Row::period_frames);
    if (span < 2) {
        return std::nullopt;
    }
    const std::int64_t newest = row.arrivals[(row.frames - 1) % Id_Activity_Row::period_frames];
    const std::int64_t oldest = row.arrivals[(row.frames - span) % Id_Activity_Row::period_frames];
    return static_cast<double>(newest - oldest) / static_cast<double>(span - 1);
}

void Id_Activity_Table::mark_noise(std::int64_t now_ms) {
    for (int slot = 0; slot < used; ++slot) {
        Id_Activity_Row& row = rows[static_cast<std::size_t>(slot)];
        for (int b = 0; b < Id_Activity_Row::byte_count; ++b) {
            const std::int64_t changed = row.changed_ms[static_cast<std::size_t>(b)];
            // Inclusive of the window's edge; marks already set are kept.
            if (changed != Id_Activity_Row::never && now_ms - changed <= noise_window_ms) {
                row.noise |= byte_bit(b);
            }
        }
    }
    // Only changes made after the marking make a row active again.
    clear_active();
}

void Id_Activity_Table::reset_marks() {
    for (int slot = 0; slot < used; ++slot) {
        rows[static_cast<std::size_t>(slot)].noise = 0;
    }
    clear_active();
}

void Id_Activity_Table::clear_active() {
    for (int slot = 0; slot < used; ++slot) {
        rows[static_cast<std::size_t>(slot)].active = 0;
    }
}

void Id_Activity_Table::clear() {
    // Rows keep their old contents; a zero frame count makes take rebuild a slot on reuse, and its
    // key is overwritten when it is added.
    std::fill(index.begin(), index.end(), std::uint16_t{0});
    order.clear();
    for (int slot = 0; slot < used; ++slot) {
        rows[static_cast<std::size_t>(slot)].frames = 0;
    }
    used = 0;
    overflow = 0;
}
