#pragma once

// What the tool and the virtual board must agree on to the byte: how the board shows on USB,
// its reports, where virtual devices live, and the clock of its CAN controller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The board's USB vendor and product IDs.
inline constexpr std::uint16_t board_usb_vendor_id = 0x8D88;
inline constexpr std::uint16_t board_usb_product_id = 0x00CC;

// Bytes of one HID report, output and input alike: byte 0 the report ID (always 0), bytes
// 1..64 the report's data.
inline constexpr std::size_t hid_report_size = 65;

// A virtual HID device is a Unix-domain stream socket "<name>.sock" in the virtual device
// directory, a folder of the runtime directory.
inline constexpr std::string_view virtual_hid_folder = "virtual-hid";
inline constexpr std::string_view virtual_hid_socket_suffix = ".sock";

// The virtual device directory: `$XDG_RUNTIME_DIR/virtual-hid`, or that folder of Qt's runtime
// location when the variable is unset.
std::string virtual_hid_directory();

// What a virtual device sends first on every connection: its vendor and product IDs, each
// high byte first.
inline constexpr std::size_t virtual_hid_attributes_size = 4;
using Virtual_Hid_Attributes = std::array<std::uint8_t, virtual_hid_attributes_size>;

constexpr Virtual_Hid_Attributes virtual_hid_attributes(std::uint16_t vendor_id,
                                                        std::uint16_t product_id) {
    constexpr unsigned byte_bits = 8;
    constexpr unsigned byte_mask = 0xFF;
    return {static_cast<std::uint8_t>(vendor_id >> byte_bits),
            static_cast<std::uint8_t>(vendor_id & byte_mask),
            static_cast<std::uint8_t>(product_id >> byte_bits),
            static_cast<std::uint8_t>(product_id & byte_mask)};
}

// The clock of the board's CAN controller: the bus runs at can_clock_kbit / prescaler kbit/s.
inline constexpr int can_clock_kbit = 4000;
