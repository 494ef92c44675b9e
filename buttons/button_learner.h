#pragma once

// Finds a steering-wheel button on the bus and proposes its combination row.
//
// The user first leaves the wheel alone: every byte that changes then changes by itself (a
// counter, a checksum, a sensor) and is left out. Then the user presses and holds the button
// and lets it go: the button is the identifier whose other bytes took a steady value while it
// was held and went back on release. A button whose identifier is silent at rest counts its
// frames instead: the bytes that changed once (on release) are the button's, the ones that kept
// changing are its frame's counters.
//
// Pure logic over frames and the caller's clock in milliseconds.

#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "buttons/button_table.h"
#include "can/can_frame.h"

// A button as the learner found it.
struct Learned_Button {
    std::uint32_t id = 0;
    bool extended = false;
    std::array<std::uint8_t, CanFrame::max_dlc> held{}; // the bytes while held
    std::array<std::uint8_t, CanFrame::max_dlc> rest{}; // the bytes at rest (or after release)
    std::uint8_t changed = 0;                           // the button's bytes, bit k for byte k
    std::uint8_t noise = 0;    // bytes of the identifier that change by themselves
    bool release_frame = true; // false: the identifier is sent only while the button is held
    int frames = 0;            // frames seen while held
    std::int64_t held_ms = 0;

    friend bool operator==(const Learned_Button&, const Learned_Button&) = default;
};

class Button_Learner {
public:
    static constexpr std::int64_t rest_ms = 2000;        // the wheel left alone
    static constexpr std::int64_t press_wait_ms = 15000; // for a press and its release
    static constexpr std::int64_t steady_ms = 250;       // a shorter hold is a tap, not a press
    // After the first button is found: other identifiers that echo the button end their hold.
    static constexpr std::int64_t settle_ms = 500;
    // An identifier that is silent at rest ended its frames after this long without one (or
    // three of its periods, when longer).
    static constexpr std::int64_t silence_ms = 600;
    static constexpr int max_identifiers = 4096; // a flood of new identifiers grows nothing more
    // A byte that takes a new value for a press's time during the rest and goes back is a press:
    // the rest starts again, this many times at most; beyond, such a byte is the bus's own.
    static constexpr int max_rest_restarts = 3;

    enum class Phase { idle, resting, pressing, finished };
    enum class Finish { none, found, too_short, nothing, cancelled };

    void start(std::int64_t now_ms);
    void cancel();
    // Every received frame with a standard or extended identifier.
    void take(const CanFrame& frame, std::int64_t now_ms);
    // Moves the phases on by the clock; call it a few times a second.
    void tick(std::int64_t now_ms);

    Phase phase() const { return phase_; }
    bool running() const { return phase_ == Phase::resting || phase_ == Phase::pressing; }
    // Milliseconds until the rest ends, or until the tool gives up waiting for a press.
    std::int64_t phase_left_ms(std::int64_t now_ms) const;
    Finish finish() const { return finish_; }
    // How often a press during the rest started it again, in this learning.
    int rest_restarts() const { return restarts; }
    // The buttons found, the most likely first.
    const std::vector<Learned_Button>& buttons() const { return found_; }

private:
    // The current hold of an identifier heard at rest: the bytes that left their resting value.
    struct Hold {
        std::array<std::uint8_t, CanFrame::max_dlc> values{};
        std::uint8_t mask = 0;
        std::int64_t first_ms = 0;
        int frames = 0;
        bool steady = true;
        bool open = false;
    };
    // An identifier first heard after the rest: its frames' bytes and how often each changed.
    struct Silent_At_Rest {
        std::array<std::uint8_t, CanFrame::max_dlc> first{};
        std::array<std::uint8_t, CanFrame::max_dlc> last{};
        std::array<std::uint8_t, CanFrame::max_dlc> changes{};
        std::array<std::int64_t, CanFrame::max_dlc> change_ms{}; // of the first change
        std::array<int, CanFrame::max_dlc> change_frame{};       // frames before it
        std::int64_t first_ms = 0;
        std::int64_t last_ms = 0;
    };
    // A byte away from its value during the rest: since when, at which value, and whether it
    // kept that value.
    struct Rest_Excursion {
        std::int64_t since_ms = -1; // -1: at its value
        std::uint8_t value = 0;
        bool steady = false;
    };
    struct Track {
        std::uint32_t id = 0;
        bool extended = false;
        bool at_rest = false; // heard while resting
        bool done = false;    // found or given up
        std::uint8_t dlc = 0;
        std::uint8_t noise = 0;
        int frames = 0; // heard at rest: frames while resting; else frames since first heard
        std::array<std::uint8_t, CanFrame::max_dlc> rest{};
        std::array<std::uint8_t, CanFrame::max_dlc> rest_base{}; // a byte's value before it left
        std::array<Rest_Excursion, CanFrame::max_dlc> excursions{};
        Hold hold;
        Silent_At_Rest silent;
    };

    Track* track_of(const CanFrame& frame);
    // False when the frame shows a press during the rest: the rest has started again.
    bool rest_frame(Track& t, const CanFrame& frame, std::int64_t now_ms);
    void restart_rest(std::int64_t now_ms);
    void seen_at_rest_frame(Track& t, const CanFrame& frame, std::int64_t now_ms);
    void silent_at_rest_frame(Track& t, const CanFrame& frame, std::int64_t now_ms);
    void silent_at_rest_end(Track& t);
    void found(const Learned_Button& button, std::int64_t now_ms);
    void end(Finish finish);

    Phase phase_ = Phase::idle;
    Finish finish_ = Finish::none;
    std::int64_t phase_started_ms = 0;
    std::int64_t first_found_ms = -1;
    bool tap_seen = false; // a steady hold that was too short
    int restarts = 0;
    std::vector<Track> tracks;
    std::unordered_map<std::uint32_t, std::size_t> track_index;
    std::vector<Learned_Button> found_;
};

// What a learned button gives as a combination row with the start byte in use.
struct Button_Row_Proposal {
    enum class Verdict {
        row,               // the cells make a row that holds and releases
        before_start_byte, // the button's first byte lies before the start byte
        noise_between,     // a byte that changes by itself lies between the start byte and the
                           // button's bytes: DATA ON would never match
        no_release,        // frames only while held: nothing releases the row
    };
    Verdict verdict = Verdict::row;
    Button_Cells cells{}; // for a row
    int first_byte = 0;   // the button's bytes
    int last_byte = 0;
    int noise_byte = -1;         // noise_between: the first such byte
    int working_start_byte = -1; // a start byte with which the row would work; -1 none

    friend bool operator==(const Button_Row_Proposal&, const Button_Row_Proposal&) = default;
};

// DATA ON: the held bytes from the start byte to the button's last byte; DATA OFF: the resting
// byte at the start byte; the cells written as the tree writes them ("0x5c1", "0x7").
Button_Row_Proposal propose_button_row(const Learned_Button& button, int start_byte,
                                       const QString& name);
