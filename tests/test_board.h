#pragma once

// The board model behind the HID backend interface, in-process: every exchange is
// recorded, and the virtual board's faults can be played. The board's clock is `now_ms`,
// moved by the test and by the host's waits: a wait that ends with a reply moves it to the
// reply's arrival, one that times out moves it by its whole time-out. So a slow or late
// board costs simulated time, never real time.
//
// The host's waits for input go through input_wait(). They end at once while `immediate` is
// set (the host sees at once what the board's time gives); otherwise each waits until the test
// calls wake(), so that a test can do what a user does while the board is waited for.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/board_model.h"
#include "board/fault_plan.h"
#include "hid/hid_backend.h"
#include "hid/input_wait.h"

class Test_Board : public Hid_Backend, public std::enable_shared_from_this<Test_Board> {
public:
    struct Exchange {
        std::uint8_t command = 0;
        std::array<std::uint8_t, 63> payload{};
    };

    static std::shared_ptr<Test_Board> create(board::Identity identity = {});
    explicit Test_Board(board::Identity identity);

    std::vector<std::string> enumerate() override;
    Hid_Open_Result open(const std::string& path) override;
    std::optional<Hid_Attributes> listed(const std::string& path) override;

    // Another HID device with these IDs, listed before the board.
    void add_other_device(Hid_Attributes ids);

    board::Board_Model model;
    board::Fault_Plan faults;
    std::atomic<bool> plugged{true};
    // Non-zero: the board's node is listed with its IDs but its open fails with this error
    // number, as a hidraw node the user has no access to.
    std::atomic<int> refuse_open{0};
    // True: the system lists every node's IDs without opening it, as sysfs does for hidraw.
    bool lists_ids = false;
    std::int64_t now_ms = 0;

    std::size_t lose_reply_to = 0;   // the reply to this exchange (counted from 1) is lost
    std::vector<Exchange> exchanges; // every output report the board got
    std::vector<std::string> events; // "open <path>", "close <path>" in order
    int discards = 0;                // the host's drops of what waited before a request
    // Called with every output report the board gets, after it is recorded.
    std::function<void(const Exchange&)> on_write;

    struct Arrival {
        std::int64_t due_ms = 0;
        Hid_Report report{};
        board::Fault_Plan::Action fault = board::Fault_Plan::Action::answer;
    };
    std::deque<Arrival> input; // replies on their way to the host or waiting, in order
    // Bytes of a report that did not come whole: the host's reads are out of step.
    bool framing_broken = false;

    static constexpr const char* board_path = "test-board";

    // The host's way of waiting for this board's replies, for Hid_Device::set_input_wait.
    std::unique_ptr<Input_Wait> input_wait();
    bool immediate = true;
    // A host's wait is under way (not `immediate`).
    bool wait_pending() const { return static_cast<bool>(waiting.woken); }
    // Ends the wait under way as the board's time has it: the reply came (the clock moved to
    // its arrival), or the bound passed (the clock moved by it). False when none waits.
    bool wake();
    // Wakes every wait in turn until none is under way; returns how many.
    int wake_all();

    // Called by the handles and the waits.
    int write(const Hid_Report& report);
    int read(Hid_Report& report);
    int discard();
    bool input_within(int timeout_ms); // moves the clock as the wait would

    struct Waiting {
        std::function<void(bool)> woken;
        int timeout_ms = 0;
        bool closing = false; // the handle closed meanwhile: the wait ends as timed out
    } waiting;

private:
    std::vector<Hid_Attributes> others;
};
