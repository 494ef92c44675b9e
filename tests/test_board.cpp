/*
 * Plays the in-process board behind the HID backend. enumerate() lists the extra devices as
 * "other-<i>" and, while plugged, the board's own path. open() hands out Test_Handle objects that
 * log their open and close in `events` and pass the board path's writes, reads and discards to
 * Test_Board. write() records each output report, asks the model for a reply and queues it in
 * `input` with a due time taken from the fault plan's delay; read() and discard() take only
 * replies already due at `now_ms`. Test_Input_Wait answers a wait at once through input_within()
 * or parks its callback in `waiting` until the test calls wake(). Framing faults set
 * `framing_broken`, and the next successful open() clears it.
 */
#include "test_board.h"

#include <algorithm>
#include <cerrno>

namespace {

// The command code sits at report byte 1 and the payload starts at byte 2, so write() copies
// report bytes 2 onward into Exchange::payload.
constexpr std::size_t command_byte = 1;
constexpr std::size_t payload_offset = 2;
// The IDs the board's own path reports, both from an opened handle and from listed().
constexpr Hid_Attributes board_ids{board_usb_vendor_id, board_usb_product_id};

// One open handle. Its shared `board` keeps the Test_Board alive for as long as the handle lives.
// A handle to another device reads EAGAIN, fails its writes with EIO and has nothing to discard.
class Test_Handle : public Hid_Handle {
public:
    Test_Handle(std::shared_ptr<Test_Board> board, std::string path, Hid_Attributes ids)
        : board(std::move(board)), path(std::move(path)), ids(ids) {
        // `this->` is needed because the parameter `board` shadows the member and has already been
        // moved from.
        this->board->events.push_back("open " + this->path);
    }
    // Tests read `events` in order, so every handle adds one "open" line and one "close" line; the
    // deleted copies keep that pairing.
    ~Test_Handle() override { board->events.push_back("close " + path); }
    Test_Handle(const Test_Handle&) = delete;
    Test_Handle& operator=(const Test_Handle&) = delete;

    std::optional<Hid_Attributes> attributes() override {
        // Only the board drops its IDs when unplugged; other devices keep reporting theirs.
        if (is_board() && !board->plugged) {
            return std::nullopt;
        }
        return ids;
    }
    int discard_input() override { return is_board() ? board->discard() : 0; }
    int write_report(const Hid_Report& report) override {
        return is_board() ? board->write(report) : EIO;
    }
    int read_report(Hid_Report& report) override {
        return is_board() ? board->read(report) : EAGAIN;
    }
    // No file descriptor stands behind the handle; waits for input go through Test_Input_Wait
    // instead.
    int descriptor() const override { return -1; }

private:
    // The board is recognised by its path, not by its IDs, so another device given the board's IDs
    // still behaves as a foreign device.
    bool is_board() const { return path == Test_Board::board_path; }

    std::shared_ptr<Test_Board> board;
    std::string path;
    Hid_Attributes ids;
};

// Holds one host wait at a time in the board's `waiting`; a second start() replaces the first.
class Test_Input_Wait : public Input_Wait {
public:
    explicit Test_Input_Wait(std::shared_ptr<Test_Board> board) : board(std::move(board)) {}

    std::optional<bool> start(Hid_Handle&, int timeout_ms,
                              std::function<void(bool input)> woken) override {
        // While `immediate` is set, the answer is given at once and the board's clock moves as
        // input_within() decides. Otherwise the callback is parked and nullopt tells the caller to
        // wait for it.
        if (board->immediate) {
            return board->input_within(timeout_ms);
        }
        board->waiting = {std::move(woken), timeout_ms, false};
        return std::nullopt;
    }
    // Dropping the callback makes wake() return false, so a cancelled wait is never called back.
    void cancel() override { board->waiting = {}; }
    // Only a pending wait is marked. wake() then reports no input without calling input_within(),
    // so the clock does not move.
    void handle_closing() override {
        if (board->waiting.woken) {
            board->waiting.closing = true;
        }
    }

private:
    std::shared_ptr<Test_Board> board;
};

} // namespace

// shared_from_this() requires the board to be owned by a shared_ptr, as create() makes it.
std::unique_ptr<Input_Wait> Test_Board::input_wait() {
    return std::make_unique<Test_Input_Wait>(shared_from_this());
}

bool Test_Board::wake() {
    if (!waiting.woken) {
        return false;
    }
    // `waiting` is cleared before the callback runs, so the callback may start a new wait, and
    // wake_all() then wakes that one in turn.
    const Waiting w = std::exchange(waiting, {});
    w.woken(!w.closing && input_within(w.timeout_ms));
    return true;
}

int Test_Board::wake_all() {
    int woken = 0;
    // The loop ends only when a callback leaves no new wait behind.
    while (wake()) {
        ++woken;
    }
    return woken;
}

bool Test_Board::input_within(int timeout_ms) {
    // The clock stays where it is, and the host's read that follows returns ENODEV or EPROTO.
    if (!plugged || framing_broken) {
        return true; // the read says what is wrong
    }
    // Example: now 100, time-out 50. A reply due at 200 leaves no input and moves the clock to
    // 150. A reply due at 120 moves the clock to 120. A reply due at 80 leaves it at 100.
    if (input.empty() || input.front().due_ms > now_ms + timeout_ms) {
        now_ms += timeout_ms;
        return false;
    }
    now_ms = std::max(now_ms, input.front().due_ms);
    return true;
}

std::shared_ptr<Test_Board> Test_Board::create(board::Identity identity) {
    return std::make_shared<Test_Board>(identity);
}

Test_Board::Test_Board(board::Identity identity) : model(identity) {}

void Test_Board::add_other_device(Hid_Attributes ids) {
    others.push_back(ids);
}

// Other devices come first as "other-0", "other-1", …, and the board comes last, only while
// plugged.
std::vector<std::string> Test_Board::enumerate() {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < others.size(); ++i) {
        paths.push_back("other-" + std::to_string(i));
    }
    if (plugged) {
        paths.emplace_back(board_path);
    }
    return paths;
}

// Unplugged, the result is empty and carries no error. With `refuse_open` set, the result carries
// the error and the IDs, but no handle.
Hid_Open_Result Test_Board::open(const std::string& path) {
    if (path == board_path) {
        if (!plugged) {
            return {};
        }
        if (const int error = refuse_open; error != 0) {
            return {nullptr, error, board_ids};
        }
        framing_broken = false; // a new connection starts on a report boundary
        // Replies queued for an earlier handle are lost with it.
        input.clear();
        return {std::make_unique<Test_Handle>(shared_from_this(), path, board_ids), 0,
                std::nullopt};
    }
    // The index follows the '-', so "other-1" is the second device added. An index past the list
    // makes at() throw.
    const std::size_t index = std::stoul(path.substr(path.find('-') + 1));
    return {std::make_unique<Test_Handle>(shared_from_this(), path, others.at(index)), 0,
            std::nullopt};
}

std::optional<Hid_Attributes> Test_Board::listed(const std::string& path) {
    // Without `lists_ids`, the host has to open a node to learn its IDs.
    if (!lists_ids) {
        return std::nullopt;
    }
    if (path == board_path) {
        return board_ids;
    }
    return others.at(std::stoul(path.substr(path.find('-') + 1)));
}

int Test_Board::write(const Hid_Report& report) {
    if (!plugged) {
        return ENODEV;
    }
    // Each write is recorded, and on_write is called, before the fault plan decides, so
    // `exchanges` also counts requests whose reply is lost.
    Exchange e;
    e.command = report[command_byte];
    std::copy(report.begin() + payload_offset, report.end(), e.payload.begin());
    exchanges.push_back(e);
    if (on_write) {
        on_write(e);
    }

    // next() is taken once per write. `exchanges.size()` already counts this write from 1, so
    // `lose_reply_to` 3 loses the third reply, and 0 never matches.
    const board::Fault_Plan::Action action = faults.next();
    if (action == board::Fault_Plan::Action::drop || exchanges.size() == lose_reply_to) {
        return 0;
    }
    std::optional<board::Report> reply = model.answer(report, now_ms);
    // Some requests get no reply from the model, such as codes below or above its command set.
    if (!reply) {
        return 0;
    }
    if (action == board::Fault_Plan::Action::wrong_echo) {
        (*reply)[command_byte] = board::Fault_Plan::wrong_code(report[command_byte]);
    }
    // Replies keep their order, also when the delay shrinks meanwhile.
    Arrival arrival{now_ms + faults.delay_ms, *reply, action};
    // Example: a reply queued at 0 ms with a 3000 ms delay is due at 3000. If the delay drops to
    // 100 ms and a write comes at 10 ms, that reply's due time of 110 is raised to 3000, so it
    // cannot overtake.
    if (!input.empty()) {
        arrival.due_ms = std::max(arrival.due_ms, input.back().due_ms);
    }
    input.push_back(arrival);
    return 0;
}

// As the virtual device reads its byte stream: a reply cut short is never whole, junk after a
// reply puts every later read out of step.
int Test_Board::read(Hid_Report& report) {
    using Action = board::Fault_Plan::Action;
    if (!plugged) {
        return ENODEV;
    }
    if (framing_broken) {
        return EPROTO;
    }
    // Replies not yet due stay queued, and the host sees that nothing is there yet.
    if (input.empty() || input.front().due_ms > now_ms) {
        return EAGAIN;
    }
    const Arrival arrival = input.front();
    input.pop_front();
    // The cut reply is consumed and never delivered, and every read after it fails until a new
    // open().
    if (arrival.fault == Action::cut_short) {
        framing_broken = true;
        return EPROTO;
    }
    // The reply carrying junk is still delivered whole, but the reads after it fail.
    // `framing_broken` was false here because of the check above, so this line only ever sets it.
    framing_broken = arrival.fault == Action::trailing_junk;
    report = arrival.report;
    return 0;
}

// Drops every reply that is due and keeps those still on their way. A framing fault among the
// dropped replies still breaks the reads that follow. EPROTO is also returned when the framing was
// already broken.
int Test_Board::discard() {
    ++discards;
    while (!input.empty() && input.front().due_ms <= now_ms) {
        const board::Fault_Plan::Action fault = input.front().fault;
        framing_broken = framing_broken || fault == board::Fault_Plan::Action::cut_short ||
                         fault == board::Fault_Plan::Action::trailing_junk;
        input.pop_front();
    }
    return framing_broken ? EPROTO : 0;
}
