#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "hid/hid_backend.h"

#include "hid/input_wait.h"
#include "hid/task.h"

// The board on USB HID: finds it by its vendor and product IDs, keeps it open and runs
// the report exchanges. Every exchange with the board goes through `exchange`, an awaited
// task: the caller suspends while the reply is on its way, and the event loop runs on.
//
// Threads: the device watch searches for the board (`search`) and hands what it found to the
// GUI thread, which adopts it (`adopt`); everything else runs on the GUI thread, which alone
// owns the open handle. The lock guards only the places searched and the refusal, and is
// never held while anything waits.
class Hid_Device {
public:
    static constexpr std::size_t reply_size = hid_report_size - 1; // less the report ID
    static constexpr std::size_t payload_size = reply_size - 1;    // less the command
    static constexpr int max_interfaces = 64;
    static constexpr int default_io_timeout_ms = 3000;
    // After an exchange timed out or got another command's echo, its real reply may still be
    // on its way, and its echo would pass for the next request's. So before the next request
    // the input must stay quiet for settle_quiet_ms: the board answers within a millisecond
    // when it answers in time, and a reply that missed the 3000 ms bound by up to this much
    // (plus the pause before the next exchange) is dropped. One that comes later still
    // fails the next exchange's settling rather than pass for its reply; settling gives up
    // after settle_limit_ms (the exchange fails, the next one settles again), so one exchange
    // stays within settle_limit_ms + the read's time-out: 3.4 s. A board that answers in
    // time never waits for it.
    static constexpr int settle_quiet_ms = 250;
    static constexpr int settle_limit_ms = 400;
    // How long a reply is waited for without the event loop, where the device offers it: a
    // board in step answers well within it, and the window never waits longer for one.
    static constexpr int quick_reply_ms = 2;

    using Payload = std::array<std::uint8_t, payload_size>;
    // Byte 0 the echoed command, byte k+1 reply payload byte k.
    using Reply = std::array<std::uint8_t, reply_size>;

    // Searches the real devices first, then the virtual ones.
    Hid_Device();
    explicit Hid_Device(Hid_Backends backends);
    ~Hid_Device();

    Hid_Device(const Hid_Device&) = delete;
    Hid_Device& operator=(const Hid_Device&) = delete;

    // Stores the IDs to accept. Leaves the device disconnected with an identification
    // pending. Returns true.
    bool init(std::int32_t vendor, std::int32_t product);

    // What a search found: the board's handle, or none; and how many closes had come before
    // the search began, so a close meanwhile (the system suspending) wins over the find.
    struct Found {
        std::unique_ptr<Hid_Handle> handle;
        std::uint64_t closes_before = 0;
    };
    // Searches up to 64 interfaces and opens the first match. Any thread; touches nothing of
    // the connection.
    [[nodiscard]] Found search();
    // GUI thread: takes what a search found as the connection, unless a board is open already
    // or a close came after the search began. True when a board is open afterwards.
    bool adopt(Found found);
    // GUI thread: the search and the adoption at once (tests and a direct open).
    [[nodiscard]] bool open();
    // GUI thread: an open board that is gone is closed. True while one is open.
    bool check_present();

    // GUI thread: closes the device; `connected` false, `identify_pending` true. An exchange
    // waiting for its reply fails. Returns true.
    bool close();
    // Called by every close, after `connected` fell: the watch, asleep while a board is open,
    // searches again.
    std::function<void()> closed;

    // Grows by one each time a board is opened. A reply came from the connection whose
    // generation was read before its exchange only while the generation is still that one.
    [[nodiscard]] std::uint64_t connection_generation() const { return generation; }
    // Clears `identify_pending` when the connection is still the one of `generation`; false
    // otherwise, and the new connection stays to be identified.
    [[nodiscard]] bool mark_identified(std::uint64_t generation);

    // One command: writes the output report (report ID 0, `command`, the 63 payload bytes,
    // or without a payload the bytes the previous exchange sent) and awaits the input report.
    // True when the reply echoes `command`; then `reply`, if given, receives its bytes 1..64.
    // False at once while disconnected, after a failed write or a reply not come in time, and
    // on a wrong echo, leaving `reply` untouched. The payload is taken before the wait: what
    // runs meanwhile does not change what goes out. Input reports that were waiting before the
    // write (late replies to earlier exchanges) are dropped first, and after a failed exchange
    // the input must first stay quiet for settle_quiet_ms. A device whose reports stop
    // arriving whole is closed as if unplugged: the watch finds it again and the next
    // connection starts afresh. GUI thread; one exchange at a time.
    [[nodiscard]] Task<bool> exchange(std::uint8_t command, Reply* reply, const Payload* payload);

    // A board the system lists that the last search could not open: mostly a hidraw node the
    // user has no access to. Cleared once a board opens.
    struct Refusal {
        std::string path;
        int error = 0; // the OS error number of the open
        bool operator==(const Refusal&) const = default;
    };
    [[nodiscard]] std::optional<Refusal> refusal();

    // Replaces the places searched for a board (tests); closes the device.
    void set_backends(Hid_Backends backends);
    void set_io_timeout_ms(int ms) { io_timeout_ms = ms; }
    // Milliseconds of a monotonic clock; tests give the in-process board's.
    void set_clock(std::function<std::int64_t()> now) { clock = std::move(now); }
    // How exchanges wait for input; tests give the in-process board's simulated time.
    void set_input_wait(std::unique_ptr<Input_Wait> wait);

    std::atomic<bool> connected{false};
    std::atomic<bool> identify_pending{true};
    // An exchange found no reply in time, or not its own: from then until answers_to_trust
    // exchanges in a row are answered, the board is there but does not answer. One answer is
    // not enough: a board that answers late hands each reply to the next exchange, which then
    // looks answered.
    std::atomic<bool> not_answering{false};
    static constexpr int answers_to_trust = 3;
    std::atomic<std::int32_t> vendor_id = 0;
    std::atomic<std::int32_t> product_id = 0;

private:
    bool matches(const Hid_Attributes& attributes) const;
    Task<bool> settle();
    Task<int> read_within(Hid_Report& report, int timeout_ms);
    void framing_broken();
    void late(bool timed_out); // an exchange that failed: late when it timed out

    std::mutex lock; // `backends` and `refused`
    Hid_Backends backends;
    std::unique_ptr<Input_Wait> input_wait;
    Wake_Point<bool> reply_wait; // the exchange waiting for input
    Hid_Report out_report{};
    Hid_Report in_report{};
    std::unique_ptr<Hid_Handle> handle;
    std::atomic<std::uint64_t> close_count = 0;
    std::uint64_t generation = 0; // connections opened
    int io_timeout_ms = default_io_timeout_ms;
    bool settle_pending = false; // a reply may still come for an exchange that failed
    bool drain_pending = false;  // an exchange failed: what waits is dropped before the next
    int answered_in_row = 0;     // since the last exchange that found no reply in time
    std::optional<Refusal> refused;
    std::function<std::int64_t()> clock;
};
