#pragma once

#include <array>
#include <cstdint>

// One CAN 2.0 frame as the board reports it and as the tool handles it.
struct CanFrame {
    static constexpr std::uint8_t ide_standard = 0;
    static constexpr std::uint8_t ide_extended = 4;
    static constexpr std::uint8_t rtr_data = 0;
    static constexpr std::uint8_t rtr_remote = 2;
    static constexpr std::uint32_t max_standard_id = 0x7FF;      // 11 bits
    static constexpr std::uint32_t max_extended_id = 0x1FFFFFFF; // 29 bits
    static constexpr std::uint8_t max_dlc = 8;

    std::uint32_t std_id = 0; // meaningful when ide is 0
    std::uint32_t ext_id = 0; // meaningful when ide is 4
    std::uint8_t ide = ide_standard;
    std::uint8_t rtr = rtr_data;
    std::uint8_t dlc = 0; // as carried; up to 255 when it comes from the board
    std::array<std::uint8_t, 8> data{};

    friend bool operator==(const CanFrame&, const CanFrame&) = default;
};

// Whether a frame can exist on a CAN 2.0 bus: what the tool sends must.
constexpr bool can_frame_fits(const CanFrame& f) {
    if (f.dlc > CanFrame::max_dlc ||
        (f.rtr != CanFrame::rtr_data && f.rtr != CanFrame::rtr_remote)) {
        return false;
    }
    if (f.ide == CanFrame::ide_standard) {
        return f.std_id <= CanFrame::max_standard_id;
    }
    return f.ide == CanFrame::ide_extended && f.ext_id <= CanFrame::max_extended_id;
}
