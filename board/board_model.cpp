/*
 * Simulates the board's side of the report protocol and its CAN hardware on a clock of its own.
 * Board_Model keeps every setting and queue in a State it owns through a pointer. answer() first
 * runs the simulation up to the request's moment, then reads or changes State by command, then
 * runs whatever falls due at that same moment, so a frame sent on a free bus has taken effect
 * before the reply leaves. run_until is the only scheduler: frames paced onto the wire, the two
 * hardware timers and the vehicle's nodes run in time order. A frame carried by the wire is
 * recorded as transmitted, heard by the vehicle bus when bit rates agree, and looped back through
 * filters and triggers into the receive queue.
 */
#include "board/board_model.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <span>

#include "board/vehicle_bus.h"
#include "protocol/can_wire.h"
#include "protocol/commands.h"

namespace board {

namespace {

using Payload_In = std::span<const std::uint8_t, report_payload_size>;
using Payload_Out = std::span<std::uint8_t, report_payload_size>;

// Bytes 0..4 of the brightness image belong to the board; the host's write keeps them.
constexpr std::size_t pwm_first_stored = pwm_byte::point_light;
// The mode byte selects manual output only when it equals 1; any other value follows the light
// curve.
constexpr std::uint8_t pwm_mode_manual = 1;
// CMD_SET_PWM joins byte 0 shifted left by two with the low two bits of byte 1: 0x40 and 0x03 give
// 256 + 3 = 259, then capped at pwm_full_scale.
constexpr int pwm_value_shift = 2;
constexpr std::uint8_t pwm_value_low_bits = 0x03;

// Offset of the hard mute byte in the sound image; the factory image sets it to zero.
constexpr std::size_t sound_hard_mute = 36;

// activate ignores a whole switch-on request whose prescaler is 0 or above 1024 or whose mode is
// above 3.
constexpr std::uint16_t max_prescaler = 1024;
constexpr std::uint8_t max_can_mode = 3;

// The waiting count goes out in one byte, so it is capped at 255.
constexpr std::size_t max_waiting_reported = 255;
constexpr std::size_t frames_per_read_three = 3;

constexpr std::size_t filter_count = std::tuple_size_v<Filter_Table>;
constexpr std::uint8_t factory_filter_scale = 1; // 32-bit registers
// A frame's ID is aligned into the 32-bit filter register: a standard ID moves up 21 bits, an
// extended one 3, and the lowest three register bits are left out of every comparison.
constexpr int standard_id_shift = 21;
constexpr int extended_id_shift = 3;
constexpr std::uint32_t filter_compared_bits = ~std::uint32_t{0x7};

constexpr std::size_t hw_timer_count = 2;
namespace timer_request {
constexpr std::size_t index = 0;
constexpr std::size_t enabled = 1;
constexpr std::size_t interval = 2;
constexpr std::size_t frame = 4;
} // namespace timer_request

// Interval a timer returns to when reset_eeprom clears the timers, which also leaves them disabled
// with no deadline.
constexpr std::uint16_t factory_timer_interval_ms = 1000;

constexpr std::size_t hw_trigger_count = 2;
namespace trigger_request {
constexpr std::size_t index = 0;
constexpr std::size_t enabled = 1;
constexpr std::size_t spare = 2;
constexpr std::size_t match = 3;
constexpr std::size_t reply = 22;
} // namespace trigger_request

// The ADC reference is 2.0 V plus 0.01 V per step of the reference code, read through a 7:1
// divider over 4095 counts.
constexpr int adc_full_scale = 4095;
constexpr float adc_divider = 7.0F;
constexpr double adc_reference_base_volts = 2.0;
constexpr double adc_reference_step_volts = 0.01;

// The wire's own clock runs in nanoseconds: at 1000 kbit/s a bit lasts 1 us.
constexpr std::int64_t ns_per_ms = 1'000'000;
// Largest millisecond value whose nanosecond product still fits an int64_t; ms_to_ns clamps to it.
constexpr std::int64_t max_clock_ms = std::numeric_limits<std::int64_t>::max() / ns_per_ms;
constexpr int standard_frame_bits = 47; // interframe space included, stuff bits not counted
constexpr int extended_frame_bits = 67;
constexpr int data_byte_bits = 8;
constexpr std::size_t max_data_bytes = 8;
// Keeps the longest frame, extended with eight data bytes, at 67 + 64 = 131 bits.
static_assert(extended_frame_bits + data_byte_bits * int{max_data_bytes} == longest_frame_bits);

// Clamps before multiplying so that a far timer or vehicle deadline cannot overflow the clock.
std::int64_t ms_to_ns(std::int64_t ms) {
    return std::clamp(ms, -max_clock_ms, max_clock_ms) * ns_per_ms;
}

// Ceiling division: 1'000'001 ns gives 2 ms, 1'000'000 ns gives 1 ms; a negative value truncates
// toward zero, which is also its ceiling.
std::int64_t ns_to_ms_rounded_up(std::int64_t ns) {
    return ns / ns_per_ms + (ns % ns_per_ms > 0 ? 1 : 0);
}

// Remote frames add no data bits and a DLC above 8 counts as 8: a standard data frame with DLC 8
// takes 47 + 64 = 111 bits.
int frame_bits(const CanFrame& frame) {
    const int bits =
        frame.ide == CanFrame::ide_extended ? extended_frame_bits : standard_frame_bits;
    if (frame.rtr == CanFrame::rtr_remote) {
        return bits;
    }
    return bits +
           data_byte_bits * static_cast<int>(std::min<std::size_t>(frame.dlc, max_data_bytes));
}

// How long `bits` occupy the wire at `kbit` (bits per millisecond), rounded up.
std::int64_t wire_ns(std::int64_t bits, int kbit) {
    // Rounded up so no frame takes zero time: 111 bits at 1000 kbit take 111'000 ns, at 500 kbit
    // 222'000 ns.
    return (bits * ns_per_ms + kbit - 1) / kbit;
}

// next_ms is an absolute deadline on the board's millisecond clock, empty while the timer is
// stopped.
struct Hw_Timer {
    std::uint8_t enabled = 0;
    std::uint16_t interval_ms = factory_timer_interval_ms;
    CanFrame frame;
    std::optional<std::int64_t> next_ms;
};

// When enabled, a received frame that matches `match` makes the board transmit `reply`.
struct Hw_Trigger {
    std::uint8_t enabled = 0;
    std::uint8_t spare = 0;
    CanFrame match;
    CanFrame reply;
};

// Used at construction and by reset_eeprom; bytes given no value stay zero.
Power_Config factory_power_config() {
    namespace b = power_config_byte;
    Power_Config c{};
    c[b::acc_on_delay] = 3;
    c[b::os_shutdown_delay] = 60;
    c[b::akb_min] = 110; // 11.0 V
    c[b::vkl_pc_delay] = 2;
    c[b::check_pc_on] = 1;
    c[b::acc_off_delay_low] = 10;
    c[b::akb_off_delay] = 30;
    c[b::acc_off_delay_high] = 0;
    c[b::vkl_akb_min] = 118; // 11.8 V
    c[b::r_out_delay] = 5;
    c[b::sleep_mode] = 0;
    c[b::monitor_on_delay] = 1;
    c[b::monitor_off_delay] = 5;
    return c;
}

// Input 1 at 0 dB gain, soft mute off, volume -20 dB, tone flat, secondary source muted,
// the five outputs at 0 dB, hard mute off.
Sound_Image factory_sound_image() {
    Sound_Image s{};
    s[1] = 0x03;
    s[5] = 0xFF;
    s[7] = 0x24;
    s[9] = 0x80;
    s[11] = 0x80;
    s[13] = 0x80;
    s[15] = 0x07;
    for (const std::size_t out : {21U, 23U, 25U, 27U, 31U}) {
        s[out] = 0x90;
    }
    s[sound_hard_mute] = 0;
    return s;
}

// Big-endian: the high byte goes to `at`, the low byte to `at + 1`.
void put_u16(std::span<std::uint8_t> out, std::size_t at, unsigned v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}

std::uint16_t get_u16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}

// Seven points of light thresholds and PWM values, thresholds ascending; curve_pwm reads them back
// from the image, not from these arrays.
Pwm_Image factory_pwm_image() {
    constexpr std::array<int, curve_points> thresholds = {0, 50, 100, 200, 400, 700, 1000};
    constexpr std::array<int, curve_points> values = {56, 100, 170, 280, 400, 500, 564};
    Pwm_Image p{};
    for (std::size_t i = 0; i < curve_points; ++i) {
        put_u16(p, pwm_byte::point_light + 2 * i, static_cast<unsigned>(thresholds[i]));
        put_u16(p, pwm_byte::point_pwm + 2 * i, static_cast<unsigned>(values[i]));
    }
    p[pwm_byte::step_delay] = 2;
    p[pwm_byte::slide_delay] = 5;
    p[pwm_byte::smoothing] = 1;
    return p;
}

// Each entry carries its own index and scale 1; every other byte is zero.
Filter_Table factory_filters() {
    Filter_Table f{};
    for (std::size_t i = 0; i < filter_count; ++i) {
        f[i][filter_byte::number] = static_cast<std::uint8_t>(i);
        f[i][filter_byte::scale] = factory_filter_scale;
    }
    return f;
}

// Two big-endian halves make one register: the high half at `high`, the low half at `high + 2`.
std::uint32_t filter_register(const Filter_Entry& e, std::size_t high) {
    return (std::uint32_t{get_u16(e, high)} << 16) | get_u16(e, high + 2);
}

// Only bits set in the mask must agree between frame and filter ID, so a mask of zero accepts
// every frame.
bool filter_accepts(const Filter_Entry& e, const CanFrame& frame) {
    const std::uint32_t frame_register = frame.ide == CanFrame::ide_extended
                                             ? frame.ext_id << extended_id_shift
                                             : frame.std_id << standard_id_shift;
    const std::uint32_t id = filter_register(e, filter_byte::id_high);
    const std::uint32_t mask = filter_register(e, filter_byte::mask_high);
    return ((frame_register ^ id) & mask & filter_compared_bits) == 0;
}

// Type, remote flag and DLC must all be equal; the ID compared follows the type, and a type that
// is neither standard nor extended needs both IDs equal. Data is compared up to DLC bytes, capped
// at the data array's size.
bool trigger_matches(const CanFrame& match, const CanFrame& frame) {
    if (frame.ide != match.ide || frame.rtr != match.rtr || frame.dlc != match.dlc) {
        return false;
    }
    const bool std_same = frame.std_id == match.std_id;
    const bool ext_same = frame.ext_id == match.ext_id;
    if (frame.ide == CanFrame::ide_standard   ? !std_same
        : frame.ide == CanFrame::ide_extended ? !ext_same
                                              : !(std_same && ext_same)) {
        return false;
    }
    const std::size_t n = std::min<std::size_t>(frame.dlc, frame.data.size());
    return std::equal(frame.data.begin(), frame.data.begin() + static_cast<std::ptrdiff_t>(n),
                      match.data.begin());
}

// Writes one frame of can_wire::frame_size bytes at byte offset `at` of the payload; get_frame
// reads one back the same way.
void put_frame(Payload_Out out, std::size_t at, const CanFrame& frame) {
    encode_can_wire_frame(frame, out.subspan(at).first<can_wire::frame_size>());
}

CanFrame get_frame(Payload_In in, std::size_t at) {
    return decode_can_wire_frame(in.subspan(at).first<can_wire::frame_size>());
}

} // namespace

struct Board_Model::State {
    Identity identity;
    // Only moves forward: run_until and advance take the larger of the old clock and the new
    // moment.
    std::int64_t clock_ns = 0; // the moment the board has reached

    Power_Sequence power;
    double temperature = 25.0;
    std::uint8_t adc_reference = factory_adc_reference_code;

    Sound_Image sound = factory_sound_image();

    Pwm_Image pwm = factory_pwm_image(); // bytes 5..36 as stored; 0..4 made on reading
    std::uint8_t pwm_mode = 0;
    int manual_pwm = 0;
    // Raw light reading; set_light_level keeps it within 0..light_max.
    int light = 600;

    bool can_active = false;
    std::uint16_t prescaler = factory_prescaler;
    Can_Mode mode = Can_Mode::normal;
    // Bounded by receive_queue_capacity; a frame that finds it full is counted in `dropped` and
    // lost.
    std::deque<CanFrame> received;
    std::uint64_t dropped = 0;
    Filter_Table filters = factory_filters();
    std::array<Hw_Timer, hw_timer_count> timers{};
    std::array<Hw_Trigger, hw_trigger_count> triggers{};

    // Keeps the last transmitted_capacity frames; transmitted() copies them into sent_view only
    // when marked stale, which is why both are mutable.
    std::deque<CanFrame> sent;
    mutable std::vector<CanFrame> sent_view;
    mutable bool sent_view_stale = false;

    int bus_kbit = factory_bus_bitrate_kbit;
    Vehicle_Bus bus;

    // Sets which bit rate paces a frame and whether a looped-back frame may set off triggers.
    enum class Origin { host, timer, trigger, vehicle };

    // The wire: frames waiting for it, oldest first, and the leaky bucket that paces them.
    struct Waiting {
        CanFrame frame;
        Origin origin;
        std::int64_t since_ns;
    };
    // Bounded by bus_queue_capacity in to_wire; a frame turned away there counts in wire_dropped.
    std::deque<Waiting> wire;
    std::int64_t wire_free_ns = 0; // when the wire has carried every frame it let through
    std::uint64_t wire_carried = 0;
    std::uint64_t wire_dropped = 0;

    // Truncates, so 1'999'999 ns reads as 1 ms.
    std::int64_t now_ms() const { return clock_ns / ns_per_ms; }

    bool manual() const { return pwm_mode == pwm_mode_manual; }
    int curve_pwm() const;
    int present_pwm() const { return manual() ? manual_pwm : curve_pwm(); }
    Pwm_Image pwm_image() const;
    std::uint16_t adc_count(double volts) const;

    bool bit_rate_matches() const {
        // The board's rate is can_clock_kbit divided by the prescaler in integer arithmetic and
        // must equal the bus rate exactly; a rate of zero means no bus.
        return bus_kbit > 0 && prescaler > 0 && can_clock_kbit / prescaler == bus_kbit;
    }
    // Normal both hears and drives the bus, silent only hears, loopback drives and loops back, and
    // silent loopback only loops back.
    bool hears_bus() const { return mode == Can_Mode::normal || mode == Can_Mode::silent; }
    bool drives_bus() const { return mode == Can_Mode::normal || mode == Can_Mode::loopback; }
    bool loops_back() const {
        return mode == Can_Mode::loopback || mode == Can_Mode::silent_loopback;
    }

    // Vehicle frames are paced at the bus's rate, the board's own frames at its rate from the
    // prescaler.
    int sender_kbit(Origin origin) const {
        return origin == Origin::vehicle ? bus_kbit : can_clock_kbit / prescaler;
    }
    bool to_wire(const CanFrame& frame, Origin origin);
    std::int64_t wire_due() const;
    void onto_wire();
    bool run_until(std::int64_t limit_ns);

    void transmit(const CanFrame& frame, Origin origin);
    void receive(const CanFrame& frame, bool run_triggers);
    void from_bus(const CanFrame& frame);
    bool passes_filters(const CanFrame& frame) const;
    void restart_timers();
    void restart_timer(Hw_Timer& timer) const;
    void reset_eeprom();
    void activate(Payload_In in);
};

// Points are sorted by light with a stable sort and each PWM value capped at full scale. At or
// below the first point the first value holds, past the last the last. With smoothing the value is
// interpolated: the factory curve at light 600 lies between 400 and 700, giving 400 + 200/300 ×
// 100 = 466.7, rounded to 467; without smoothing it stays at the lower point's 400.
int Board_Model::State::curve_pwm() const {
    struct Point {
        int light;
        int pwm;
    };
    std::array<Point, curve_points> points{};
    for (std::size_t i = 0; i < curve_points; ++i) {
        points[i] = {get_u16(pwm, pwm_byte::point_light + 2 * i),
                     std::min<int>(get_u16(pwm, pwm_byte::point_pwm + 2 * i), pwm_full_scale)};
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.light < b.light; });
    if (light <= points.front().light) {
        return points.front().pwm;
    }
    const bool linear = pwm[pwm_byte::smoothing] != 0;
    for (std::size_t i = 0; i + 1 < curve_points; ++i) {
        const Point& lo = points[i];
        const Point& hi = points[i + 1];
        if (light >= hi.light) {
            continue;
        }
        if (!linear || hi.light == lo.light) {
            return lo.pwm;
        }
        const double share = static_cast<double>(light - lo.light) / (hi.light - lo.light);
        return static_cast<int>(std::lround(lo.pwm + share * (hi.pwm - lo.pwm)));
    }
    return points.back().pwm;
}

// Bytes 0..4 are made from the live output, light and mode on each read; the stored image keeps
// whatever the factory or reset put there.
Pwm_Image Board_Model::State::pwm_image() const {
    Pwm_Image image = pwm;
    put_u16(image, pwm_byte::present_value, static_cast<unsigned>(present_pwm()));
    put_u16(image, pwm_byte::light_value, static_cast<unsigned>(light));
    image[pwm_byte::mode] = pwm_mode;
    return image;
}

// The inverse of the host's scaling, done in the host's single precision so that the count
// turns back into the nearest value to `volts`.
std::uint16_t Board_Model::State::adc_count(double volts) const {
    // With reference code 100 the reference is 3.0 V, one count is 3.0 × 7 / 4095 V, and 12.0 V
    // gives 2340; results are clamped to 0..4095.
    const auto reference =
        static_cast<float>(adc_reference_base_volts + adc_reference * adc_reference_step_volts);
    const float volts_per_count = reference * adc_divider / static_cast<float>(adc_full_scale);
    const long count = std::lround(volts / static_cast<double>(volts_per_count));
    return static_cast<std::uint16_t>(std::clamp<long>(count, 0, adc_full_scale));
}

// Every frame passes while no filter is active; otherwise some active filter must accept it.
bool Board_Model::State::passes_filters(const CanFrame& frame) const {
    bool any_enabled = false;
    for (const Filter_Entry& e : filters) {
        if (e[filter_byte::active] == 0) {
            continue;
        }
        any_enabled = true;
        if (filter_accepts(e, frame)) {
            return true;
        }
    }
    return !any_enabled;
}

// Fails when the sender has no rate or the wire queue is full; the frame waits from the present
// clock.
bool Board_Model::State::to_wire(const CanFrame& frame, Origin origin) {
    if (sender_kbit(origin) <= 0) {
        return false; // no bus to carry it
    }
    if (wire.size() >= bus_queue_capacity) {
        ++wire_dropped;
        return false;
    }
    wire.push_back({frame, origin, clock_ns});
    return true;
}

// The moment the oldest waiting frame goes onto the wire: at once while the bucket holds
// less than the burst allowance, otherwise when it has drained that far.
std::int64_t Board_Model::State::wire_due() const {
    // Needs a non-empty wire. A frame may go while the wire's backlog is within the burst
    // allowance at the sender's rate, and never before it was queued.
    const Waiting& next = wire.front();
    const int kbit = sender_kbit(next.origin);
    if (kbit <= 0) {
        return next.since_ns;
    }
    return std::max(next.since_ns, wire_free_ns - wire_ns(bus_burst_bits, kbit));
}

// The oldest waiting frame goes onto the wire now and takes effect.
void Board_Model::State::onto_wire() {
    // Copied before popping, since pop_front would leave a reference to front dangling.
    const Waiting w = wire.front();
    wire.pop_front();
    const int kbit = sender_kbit(w.origin);
    if (kbit <= 0) {
        return; // the bus went away while it waited
    }
    // An idle wire restarts from now, so idle time is never banked beyond the burst allowance; a
    // 111-bit frame at 1000 kbit then holds it 111'000 ns.
    wire_free_ns = std::max(wire_free_ns, clock_ns) + wire_ns(frame_bits(w.frame), kbit);
    ++wire_carried;
    // Vehicle frames are not recorded as the board's transmissions; they reach the board through
    // from_bus.
    if (w.origin == Origin::vehicle) {
        from_bus(w.frame);
        return;
    }
    sent.push_back(w.frame);
    if (sent.size() > transmitted_capacity) {
        sent.pop_front();
    }
    sent_view_stale = true;
    if (bit_rate_matches()) {
        bus.hear(w.frame, ns_to_ms_rounded_up(clock_ns));
    }
    // A trigger's own reply cannot set triggers off again when it loops back, so two triggers
    // cannot answer each other endlessly.
    if (loops_back()) {
        receive(w.frame, w.origin != Origin::trigger);
    }
}

// Nothing is sent while CAN is off; in silent loopback the frame skips the wire and its pacing
// altogether.
void Board_Model::State::transmit(const CanFrame& frame, Origin origin) {
    if (!can_active) {
        return;
    }
    if (drives_bus()) {
        to_wire(frame, origin);
    } else if (loops_back()) {
        receive(frame, origin != Origin::trigger); // Silent LoopBack: nothing on the wire
    }
}

// A frame that passes the filters runs the triggers even when the receive queue was full and it
// was dropped.
void Board_Model::State::receive(const CanFrame& frame, bool run_triggers) {
    if (!passes_filters(frame)) {
        return;
    }
    if (received.size() < receive_queue_capacity) {
        received.push_back(frame);
    } else {
        ++dropped;
    }
    if (!run_triggers) {
        return;
    }
    for (const Hw_Trigger& t : triggers) {
        if (t.enabled != 0 && trigger_matches(t.match, frame)) {
            transmit(t.reply, Origin::trigger);
        }
    }
}

// The board hears the vehicle only while active, in a listening mode and at the bus's bit rate.
void Board_Model::State::from_bus(const CanFrame& frame) {
    if (can_active && hears_bus() && bit_rate_matches()) {
        receive(frame, true);
    }
}

// Counts a full interval from now; inactive CAN, a disabled timer or a zero interval leaves it
// stopped.
void Board_Model::State::restart_timer(Hw_Timer& timer) const {
    timer.next_ms.reset();
    if (can_active && timer.enabled != 0 && timer.interval_ms > 0) {
        timer.next_ms = now_ms() + timer.interval_ms;
    }
}

void Board_Model::State::restart_timers() {
    for (Hw_Timer& t : timers) {
        restart_timer(t);
    }
}

// Restores the stored settings only: CAN activation, the receive queue, the manual output and the
// light are left as they are, and the cleared timers come back stopped.
void Board_Model::State::reset_eeprom() {
    power.config = factory_power_config();
    sound = factory_sound_image();
    pwm = factory_pwm_image();
    pwm_mode = 0;
    adc_reference = factory_adc_reference_code;
    filters = factory_filters();
    timers = {};
    triggers = {};
}

// Switching off or on empties the receive queue and drops the board's frames still waiting for the
// wire, but keeps the vehicle's; timers restart from now either way.
void Board_Model::State::activate(Payload_In in) {
    const auto abort_waiting = [this] {
        std::erase_if(wire, [](const Waiting& w) { return w.origin != Origin::vehicle; });
    };
    if (in[activate_byte::on] == 0) {
        can_active = false;
        received.clear();
        abort_waiting();
        restart_timers();
        return;
    }
    const std::uint16_t p = get_u16(in, activate_byte::prescaler);
    const std::uint8_t m = in[activate_byte::mode];
    if (p == 0 || p > max_prescaler || m > max_can_mode) {
        return;
    }
    prescaler = p;
    mode = static_cast<Can_Mode>(m);
    can_active = true;
    received.clear();
    abort_waiting();
    restart_timers();
}

// Everything else starts at the defaults given in State.
Board_Model::Board_Model(Identity identity) : s_(std::make_unique<State>()) {
    s_->identity = identity;
    s_->power.config = factory_power_config();
}

Board_Model::~Board_Model() = default;
Board_Model::Board_Model(Board_Model&&) noexcept = default;
Board_Model& Board_Model::operator=(Board_Model&&) noexcept = default;

// Codes outside first_command..last_command get no reply at all. The reply echoes the command
// byte, and payload bytes a command does not set stay zero, as does any code in range that no case
// handles.
std::optional<Report> Board_Model::answer(const Report& request, std::int64_t now_ms) {
    advance(now_ms);
    State& s = *s_;
    const std::uint8_t code = request[report_command_offset];
    if (code < first_command || code > last_command) {
        return std::nullopt;
    }
    Report reply{};
    reply[report_command_offset] = code;
    const Payload_In in(request.data() + report_payload_offset, report_payload_size);
    const Payload_Out out(reply.data() + report_payload_offset, report_payload_size);

    switch (static_cast<Command>(code)) {
    case CMD_IDENTIFY:
        out[0] = s.identity.board_type;
        out[2] = s.identity.hardware_version;
        out[3] = s.identity.firmware_version;
        break;
    case CMD_READ_POWER: {
        std::copy(s.power.config.begin(), s.power.config.end(), out.begin());
        put_u16(out, power_reply::akb, battery_adc_count());
        out[power_reply::state] = static_cast<std::uint8_t>(s.power.state());
        put_u16(out, power_reply::uout, output_adc_count());
        // Whole degrees rounded down, and a half degree in bit 7 of the next byte.
        const double halves = std::clamp(std::round(s.temperature * 2.0), -256.0, 255.0);
        const double whole = std::floor(halves / 2.0);
        out[power_reply::temperature] = static_cast<std::uint8_t>(static_cast<int>(whole));
        out[power_reply::temperature + 1] = halves - 2.0 * whole > 0.0 ? 0x80 : 0x00;
        break;
    }
    case CMD_WRITE_POWER_CONFIG:
        // Only the first power_config_size payload bytes are taken.
        std::copy_n(in.begin(), power_config_size, s.power.config.begin());
        break;
    case CMD_READ_SOUND:
        std::copy(s.sound.begin(), s.sound.end(), out.begin());
        break;
    case CMD_WRITE_SOUND:
        std::copy_n(in.begin(), sound_image_size, s.sound.begin());
        break;
    case CMD_READ_PWM: {
        const Pwm_Image image = s.pwm_image();
        std::copy(image.begin(), image.end(), out.begin());
        break;
    }
    case CMD_WRITE_PWM_CONFIG:
        std::copy(in.begin() + pwm_first_stored, in.begin() + pwm_image_size,
                  s.pwm.begin() + pwm_first_stored);
        break;
    case CMD_SET_PWM:
        s.manual_pwm =
            std::min(pwm_full_scale, (in[0] << pwm_value_shift) | (in[1] & pwm_value_low_bits));
        break;
    case CMD_SET_PWM_MODE:
        // Entering manual mode starts the manual output at the curve's present value, so the
        // output does not jump.
        if (in[0] == pwm_mode_manual && !s.manual()) {
            s.manual_pwm = s.curve_pwm();
        }
        s.pwm_mode = in[0];
        break;
    case CMD_CAN_ACTIVATE:
        s.activate(in);
        break;
    case CMD_CAN_SEND:
        s.transmit(get_frame(in, 0), State::Origin::host);
        break;
    case CMD_CAN_READ_ONE:
    case CMD_CAN_READ_THREE: {
        // Takes up to n frames in arrival order; slots beyond the frames waiting stay zero.
        const std::size_t n = code == CMD_CAN_READ_ONE ? 1 : frames_per_read_three;
        for (std::size_t i = 0; i < n && !s.received.empty(); ++i) {
            put_frame(out, i * can_wire::frame_size, s.received.front());
            s.received.pop_front();
        }
        break;
    }
    case CMD_CAN_STATUS:
        out[can_status_byte::active] = s.can_active ? 1 : 0;
        out[can_status_byte::waiting] =
            static_cast<std::uint8_t>(std::min(s.received.size(), max_waiting_reported));
        put_u16(out, can_status_byte::prescaler, s.prescaler);
        out[can_status_byte::mode] = static_cast<std::uint8_t>(s.mode);
        break;
    case CMD_RESET_EEPROM:
        s.reset_eeprom();
        break;
    case CMD_READ_FILTERS: {
        // Entries k and k + 1 as far as they exist: the last index yields one entry, a larger
        // index none.
        const std::size_t k = in[filter_pair_index_byte];
        for (std::size_t i = 0; i < 2 && k + i < filter_count; ++i) {
            std::copy_n(s.filters[k + i].begin(), filter_entry_size,
                        out.begin() + static_cast<std::ptrdiff_t>(i * filter_entry_size));
        }
        break;
    }
    case CMD_WRITE_FILTERS: {
        const std::size_t k = in[filter_pair_index_byte];
        for (std::size_t i = 0; i < 2 && k + i < filter_count; ++i) {
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(filter_pair_first_entry +
                                                                 i * filter_entry_size),
                        filter_entry_size, s.filters[k + i].begin());
        }
        break;
    }
    case CMD_READ_SERVICE:
        out[0] = s.adc_reference;
        break;
    case CMD_WRITE_SERVICE:
        s.adc_reference = in[0];
        break;
    case CMD_READ_HW_TIMER: {
        const std::size_t i = in[timer_request::index];
        // An index past the two timers leaves the reply zero; the same holds for the timer write
        // and both trigger commands.
        if (i < hw_timer_count) {
            const Hw_Timer& t = s.timers[i];
            out[hw_timer_reply::enabled] = t.enabled;
            put_u16(out, hw_timer_reply::interval, t.interval_ms);
            put_frame(out, hw_timer_reply::frame, t.frame);
        }
        break;
    }
    case CMD_WRITE_HW_TIMER: {
        const std::size_t i = in[timer_request::index];
        if (i < hw_timer_count) {
            Hw_Timer& t = s.timers[i];
            t.enabled = in[timer_request::enabled];
            t.interval_ms = get_u16(in, timer_request::interval);
            t.frame = get_frame(in, timer_request::frame);
            // A rewritten timer counts its interval again from now.
            s.restart_timer(t);
        }
        break;
    }
    case CMD_READ_HW_TRIGGER: {
        const std::size_t i = in[trigger_request::index];
        if (i < hw_trigger_count) {
            const Hw_Trigger& t = s.triggers[i];
            out[hw_trigger_reply::enabled] = t.enabled;
            out[hw_trigger_reply::board_byte] = t.spare;
            put_frame(out, hw_trigger_reply::match, t.match);
            put_frame(out, hw_trigger_reply::reply, t.reply);
        }
        break;
    }
    case CMD_WRITE_HW_TRIGGER: {
        const std::size_t i = in[trigger_request::index];
        if (i < hw_trigger_count) {
            Hw_Trigger& t = s.triggers[i];
            t.enabled = in[trigger_request::enabled];
            t.spare = in[trigger_request::spare];
            t.match = get_frame(in, trigger_request::match);
            t.reply = get_frame(in, trigger_request::reply);
        }
        break;
    }
    }
    s.run_until(s.clock_ns); // a frame sent on a free bus takes effect at once
    return reply;
}

// Events fall due in time order; at the same moment the wire goes first, then the hardware
// timers, then the vehicle's nodes. True when every event up to `limit_ns` has run; false
// when the budget ran out first, with the clock at the last event run.
bool Board_Model::State::run_until(std::int64_t limit_ns) {
    // Each loop runs one event, at most advance_event_budget of them. Because a later source
    // replaces the choice only when strictly earlier, ties go to the wire, then the timers in
    // order, then the vehicle.
    enum class Next { none, wire, timer, vehicle };
    for (std::size_t done = 0; done < advance_event_budget; ++done) {
        Next next = Next::none;
        std::int64_t due = 0;
        Hw_Timer* timer = nullptr;
        if (!wire.empty()) {
            next = Next::wire;
            due = wire_due();
        }
        for (Hw_Timer& t : timers) {
            if (t.next_ms && (next == Next::none || ms_to_ns(*t.next_ms) < due)) {
                next = Next::timer;
                due = ms_to_ns(*t.next_ms);
                timer = &t;
            }
        }
        if (const std::optional<std::int64_t> vehicle_due = bus.next_due();
            vehicle_due && (next == Next::none || ms_to_ns(*vehicle_due) < due)) {
            next = Next::vehicle;
            due = ms_to_ns(*vehicle_due);
        }
        // With nothing due by the limit the clock moves up to the limit itself.
        if (next == Next::none || due > limit_ns) {
            clock_ns = std::max(clock_ns, limit_ns);
            return true;
        }
        clock_ns = std::max(clock_ns, due);
        switch (next) {
        case Next::wire:
            onto_wire();
            break;
        case Next::timer:
            *timer->next_ms += timer->interval_ms;
            transmit(timer->frame, Origin::timer);
            break;
        case Next::vehicle:
            // The vehicle's frame only joins the wire queue here; a later event carries it.
            to_wire(bus.take_due(), Origin::vehicle);
            break;
        case Next::none:
            break;
        }
    }
    return false;
}

// Never runs the clock backward. When the event budget runs out, the clock stops at the last event
// and the power sequence advances only that far.
void Board_Model::advance(std::int64_t now_ms) {
    State& s = *s_;
    s.run_until(std::max(ms_to_ns(now_ms), s.clock_ns));
    s.power.advance(s.now_ms());
}

void Board_Model::set_acc(bool on) {
    s_->power.set_acc(on);
}

void Board_Model::set_battery_voltage(double volts) {
    s_->power.set_battery_voltage(volts);
}

void Board_Model::set_light_level(int raw) {
    s_->light = std::clamp(raw, 0, light_max);
}

void Board_Model::set_temperature(double celsius) {
    s_->temperature = celsius;
}

void Board_Model::set_bus_bitrate_kbit(int kbit) {
    // A negative rate becomes zero, which means no bus: vehicle frames are then refused by
    // to_wire.
    s_->bus_kbit = std::max(0, kbit);
}

bool Board_Model::put_on_bus(const CanFrame& frame) {
    // True when the frame was queued for the wire.
    const bool waiting = s_->to_wire(frame, State::Origin::vehicle);
    s_->run_until(s_->clock_ns); // on a free bus it takes effect at once
    return waiting;
}

bool Board_Model::press_button(std::string_view name, int duration_ms, std::int64_t now_ms,
                               std::span<const Button_Hold> more) {
    // Advancing first stamps the press at the board's present time; the screen and scenario calls
    // below do the same.
    advance(now_ms);
    return s_->bus.press(name, duration_ms, s_->now_ms(), more);
}

bool Board_Model::set_head_unit_screen(bool on, std::int64_t now_ms) {
    advance(now_ms);
    return s_->bus.set_screen(on, s_->now_ms());
}

bool Board_Model::load_scenario(std::string_view name, std::int64_t now_ms) {
    advance(now_ms);
    return s_->bus.load(name, s_->now_ms());
}

std::vector<std::string> Board_Model::scenario_names() {
    return Vehicle_Bus::scenario_names();
}

// The reference stays valid until sent_view is next rebuilt by a later call after the record
// changed.
const std::vector<CanFrame>& Board_Model::transmitted() const {
    if (s_->sent_view_stale) {
        s_->sent_view.assign(s_->sent.begin(), s_->sent.end());
        s_->sent_view_stale = false;
    }
    return s_->sent_view;
}

void Board_Model::clear_transmitted() {
    s_->sent.clear();
    s_->sent_view_stale = true;
}

const Identity& Board_Model::identity() const {
    return s_->identity;
}

void Board_Model::set_identity(const Identity& identity) {
    s_->identity = identity;
}

std::int64_t Board_Model::now_ms() const {
    return s_->now_ms();
}

Power_State Board_Model::power_state() const {
    return s_->power.state();
}

bool Board_Model::pc_supply_on() const {
    return s_->power.pc_supply_on();
}

bool Board_Model::r_out_on() const {
    return s_->power.r_out_on();
}

bool Board_Model::monitor_on() const {
    return s_->power.monitor_on();
}

bool Board_Model::acc() const {
    return s_->power.acc();
}

double Board_Model::battery_voltage() const {
    return s_->power.battery_voltage();
}

std::uint16_t Board_Model::battery_adc_count() const {
    return s_->adc_count(s_->power.battery_voltage());
}

std::uint16_t Board_Model::output_adc_count() const {
    // Reports the battery count while the PC supply is on, otherwise zero.
    return s_->power.pc_supply_on() ? battery_adc_count() : std::uint16_t{0};
}

double Board_Model::temperature() const {
    return s_->temperature;
}

int Board_Model::present_pwm() const {
    return s_->present_pwm();
}

std::uint8_t Board_Model::adc_reference_code() const {
    return s_->adc_reference;
}

const Power_Config& Board_Model::power_config() const {
    return s_->power.config;
}

const Sound_Image& Board_Model::sound_image() const {
    return s_->sound;
}

Pwm_Image Board_Model::pwm_image() const {
    return s_->pwm_image();
}

bool Board_Model::can_active() const {
    return s_->can_active;
}

std::uint16_t Board_Model::prescaler() const {
    return s_->prescaler;
}

Can_Mode Board_Model::can_mode() const {
    return s_->mode;
}

std::size_t Board_Model::queue_size() const {
    return s_->received.size();
}

std::uint64_t Board_Model::dropped_frames() const {
    return s_->dropped;
}

int Board_Model::bus_bitrate_kbit() const {
    return s_->bus_kbit;
}

std::uint64_t Board_Model::bus_carried_frames() const {
    return s_->wire_carried;
}

std::uint64_t Board_Model::bus_dropped_frames() const {
    return s_->wire_dropped;
}

std::size_t Board_Model::bus_queue_size() const {
    return s_->wire.size();
}

const std::string& Board_Model::scenario() const {
    return s_->bus.scenario();
}

std::vector<std::string> Board_Model::button_names() const {
    return s_->bus.button_names();
}

} // namespace board
