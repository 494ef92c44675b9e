#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/board_contract.h"

// What the board object needs of a HID implementation. Reports are hid_report_size bytes
// both ways: byte 0 the report ID (always 0), then the report's data.

using Hid_Report = std::array<std::uint8_t, hid_report_size>;

struct Hid_Attributes {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

// One open HID interface. No call waits: the caller waits for input on `descriptor()` in its
// event loop, and reads once it is readable.
class Hid_Handle {
public:
    virtual ~Hid_Handle() = default;

    // The device's attributes; nothing when the device is gone. Reads no input.
    [[nodiscard]] virtual std::optional<Hid_Attributes> attributes() = 0;

    // Drops every input report that already waits: replies that came in after an earlier
    // exchange had timed out. Returns 0, or EPROTO when what waited was not made of whole
    // reports.
    [[nodiscard]] virtual int discard_input() = 0;

    // Hands one output report to the device. Returns 0, or the OS error number of the failure
    // (ETIMEDOUT when the device takes nothing now: it has not read what it was given).
    [[nodiscard]] virtual int write_report(const Hid_Report& report) = 0;

    // Takes one input report into `report` (byte 0 is set to 0) when a whole one is there.
    // Returns 0, EAGAIN when none is (yet), or the OS error number of the failure.
    [[nodiscard]] virtual int read_report(Hid_Report& report) = 0;

    // As read_report, but a report that comes within `within_ms` is waited for, and no longer:
    // where a device answers at once, one call takes its reply, where a wait in the event loop
    // takes two. Only a device that answers within moments offers it; the others return EAGAIN
    // without a call, and the event loop waits for their reply.
    [[nodiscard]] virtual int read_report_quickly(Hid_Report& report, int within_ms) {
        static_cast<void>(report);
        static_cast<void>(within_ms);
        return EAGAIN;
    }

    // A part of a report came and its rest is still missing: if nothing more comes, the
    // device's reports no longer arrive whole.
    [[nodiscard]] virtual bool holds_part_of_report() const { return false; }

    // The descriptor that turns readable when input comes; -1 when the handle has none.
    [[nodiscard]] virtual int descriptor() const = 0;
};

// What opening an interface gave: the handle, or why there is none.
struct Hid_Open_Result {
    std::unique_ptr<Hid_Handle> handle;
    // Without a handle: the OS error number of the open (EACCES: the node is not the user's),
    // 0 when unknown.
    int error = 0;
    // The IDs the system lists for the interface without opening it; nothing when unknown.
    std::optional<Hid_Attributes> listed;
};

// One way of finding HID interfaces: the hidraw devices, or the virtual ones.
class Hid_Backend {
public:
    virtual ~Hid_Backend() = default;

    // Paths of the HID interfaces present now, in this backend's enumeration order.
    virtual std::vector<std::string> enumerate() = 0;

    // Opens one interface by path.
    virtual Hid_Open_Result open(const std::string& path) = 0;

    // The IDs the system lists for an interface without opening it; nothing when it lists
    // none, and the interface must be opened to be known.
    virtual std::optional<Hid_Attributes> listed(const std::string& path) {
        static_cast<void>(path);
        return std::nullopt;
    }
};

using Hid_Backends = std::vector<std::shared_ptr<Hid_Backend>>;
