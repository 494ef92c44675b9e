/*
 * Learns which CAN frame a steering-wheel button sends by watching the bus through three phases:
 * resting, pressing and finished. While resting, each identifier gets a track that records which
 * bytes move on their own (noise). Pressing opens once tick has seen rest_ms pass. After that,
 * identifiers that already sent while the bus was resting are checked for a steady hold on their
 * quiet bytes. Identifiers first seen while pressing are followed until they fall silent, and
 * their byte changes are then classified. Each candidate goes to found; tick ends the learning
 * settle_ms after the first one, or at press_wait_ms. end then sorts the candidates, and
 * propose_button_row turns one of them into a table row.
 */
#include "buttons/button_learner.h"

#include <algorithm>
#include <bit>

#include "can/can_text.h"

namespace {

constexpr std::uint8_t byte_bit(int k) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(k));
}

// Bits first..last.
constexpr std::uint8_t byte_range(int first, int last) {
    std::uint8_t bits = 0;
    for (int k = first; k <= last; ++k) {
        bits |= byte_bit(k);
    }
    return bits;
}

// data holds max_bytes bytes; a dlc above that counts as max_bytes in data_bytes.
constexpr int max_bytes = CanFrame::max_dlc;
constexpr std::uint8_t max_changes = 255;
// Bit 31 lies above every 11-bit standard and 29-bit extended identifier, so a standard frame and
// an extended frame with the same number get separate tracks.
constexpr std::uint32_t extended_key = 1U << 31;
constexpr int silent_periods = 3;

int data_bytes(const CanFrame& frame) {
    return std::min<int>(frame.dlc, max_bytes);
}

} // namespace

void Button_Learner::start(std::int64_t now_ms) {
    tracks.clear();
    tracks.reserve(max_identifiers);
    track_index.clear();
    track_index.reserve(max_identifiers);
    found_.clear();
    phase_ = Phase::resting;
    finish_ = Finish::none;
    phase_started_ms = now_ms;
    first_found_ms = -1;
    tap_seen = false;
    restarts = 0;
}

// What was learnt of the bus goes: the byte that moved was not the bus's own.
void Button_Learner::restart_rest(std::int64_t now_ms) {
    ++restarts;
    tracks.clear();
    track_index.clear();
    phase_started_ms = now_ms;
}

void Button_Learner::cancel() {
    if (running()) {
        found_.clear();
        end(Finish::cancelled);
    }
}

// Gives the time left in the current phase. It is 0 once that time has passed, and always 0 when
// finished, because span stays 0 then.
std::int64_t Button_Learner::phase_left_ms(std::int64_t now_ms) const {
    std::int64_t span = 0;
    if (phase_ == Phase::resting) {
        span = rest_ms;
    } else if (phase_ == Phase::pressing) {
        span = press_wait_ms;
    }
    return std::max<std::int64_t>(0, span - (now_ms - phase_started_ms));
}

// Finds or creates the track for a frame's identifier. track_index stores positions in tracks.
// Once max_identifiers tracks exist, frames of any new identifier get nullptr and are ignored.
Button_Learner::Track* Button_Learner::track_of(const CanFrame& frame) {
    const bool extended = frame.ide == CanFrame::ide_extended;
    const std::uint32_t id = extended ? frame.ext_id : frame.std_id;
    const std::uint32_t key = id | (extended ? extended_key : 0U);
    if (const auto known = track_index.find(key); known != track_index.end()) {
        return &tracks[known->second];
    }
    if (tracks.size() >= max_identifiers) {
        return nullptr;
    }
    track_index.emplace(key, tracks.size());
    Track& t = tracks.emplace_back();
    t.id = id;
    t.extended = extended;
    // An identifier first heard during the rest is handled by seen_at_rest_frame later on. One
    // first heard while pressing goes to silent_at_rest_frame.
    t.at_rest = phase_ == Phase::resting;
    return &t;
}

void Button_Learner::take(const CanFrame& frame, std::int64_t now_ms) {
    // Only data frames with a standard or extended identifier are learnt; remote frames and any
    // other ide value are dropped.
    if (!running() || frame.rtr != CanFrame::rtr_data ||
        (frame.ide != CanFrame::ide_standard && frame.ide != CanFrame::ide_extended)) {
        return;
    }
    Track* t = track_of(frame);
    if (t == nullptr || t->done) {
        return;
    }
    if (phase_ == Phase::resting) {
        static_cast<void>(rest_frame(*t, frame, now_ms));
    } else if (t->at_rest) {
        seen_at_rest_frame(*t, frame, now_ms);
    } else {
        silent_at_rest_frame(*t, frame, now_ms);
    }
}

// At rest every byte that moves is the bus's own; so are the bytes a change of length uncovers.
// A byte that leaves its value, keeps a new one for a press's time and comes back was pressed:
// the rest starts again.
bool Button_Learner::rest_frame(Track& t, const CanFrame& frame, std::int64_t now_ms) {
    // The first frame fixes rest_base, the values that excursions are measured against. Comparing
    // with the previous frame (t.rest) starts at the second frame.
    if (t.frames == 0) {
        t.rest_base = frame.data;
    } else {
        for (int k = 0; k < max_bytes; ++k) {
            const auto b = static_cast<std::size_t>(k);
            const std::uint8_t value = frame.data[b];
            if (value != t.rest[b]) {
                t.noise |= byte_bit(k);
            }
            Rest_Excursion& away = t.excursions[b];
            // A negative since_ms means no excursion is open for this byte, and a reset with away
            // = {} closes one.
            if (away.since_ms < 0) {
                if (value != t.rest_base[b]) {
                    away = {now_ms, value, true};
                }
                continue;
            }
            if (value == t.rest_base[b]) {
                const bool pressed = away.steady && now_ms - away.since_ms >= steady_ms;
                away = {};
                // The return must come at once: restart_rest has cleared tracks, so t no longer
                // exists. The rest restarts at most max_rest_restarts times; after that, a press
                // during the rest is simply taken as noise.
                if (pressed && restarts < max_rest_restarts) {
                    restart_rest(now_ms);
                    return false;
                }
            } else if (value != away.value) {
                away.steady = false;
            }
        }
        // When the length changes, every byte from the shorter length up is marked as noise. For
        // example, dlc 8 followed by dlc 5 gives byte_range(5, 7); with an equal length capped at
        // 8, byte_range(8, 7) is 0.
        if (frame.dlc != t.dlc) {
            t.noise |= byte_range(std::min(data_bytes(frame), std::min<int>(t.dlc, max_bytes)),
                                  max_bytes - 1);
        }
    }
    t.rest = frame.data;
    t.dlc = frame.dlc;
    ++t.frames;
    return true;
}

// A hold begins when a quiet byte leaves its resting value and ends when all are back; it is
// the button's when the bytes kept one value throughout, long enough to be a press.
void Button_Learner::seen_at_rest_frame(Track& t, const CanFrame& frame, std::int64_t now_ms) {
    std::uint8_t away = 0;
    for (int k = 0; k < data_bytes(frame); ++k) {
        const auto b = static_cast<std::size_t>(k);
        // Only bytes that kept still at rest and lie inside this frame's length count. t.rest
        // stays as the last frame of the rest phase, because pressing never updates it.
        if ((t.noise & byte_bit(k)) == 0 && frame.data[b] != t.rest[b]) {
            away |= byte_bit(k);
        }
    }
    Hold& h = t.hold;
    if (!h.open) {
        if (away != 0) {
            h = Hold{frame.data, away, now_ms, 1, true, true};
        }
        return;
    }
    if (away != 0) {
        // The hold stays steady only while the same set of bytes is away and each of them keeps
        // the value it had when the hold opened.
        bool same = away == h.mask;
        for (int k = 0; same && k < max_bytes; ++k) {
            const auto b = static_cast<std::size_t>(k);
            same = (h.mask & byte_bit(k)) == 0 || frame.data[b] == h.values[b];
        }
        h.steady = h.steady && same;
        ++h.frames;
        return;
    }
    h.open = false;
    const std::int64_t held_ms = now_ms - h.first_ms;
    // An unsteady hold is dropped without a verdict. The track stays open, so a later, clean press
    // on the same identifier can still be found.
    if (!h.steady) {
        return;
    }
    if (held_ms < steady_ms) {
        tap_seen = true;
        return;
    }
    t.done = true;
    found({.id = t.id,
           .extended = t.extended,
           .held = h.values,
           .rest = t.rest,
           .changed = h.mask,
           .noise = t.noise,
           .release_frame = true,
           .frames = h.frames,
           .held_ms = held_ms},
          now_ms);
}

void Button_Learner::silent_at_rest_frame(Track& t, const CanFrame& frame, std::int64_t now_ms) {
    Silent_At_Rest& s = t.silent;
    // t.frames starts at 0 for these tracks, because they are created only after the rest; their
    // first frame is the start of the hold.
    if (t.frames == 0) {
        s.first = frame.data;
        s.last = frame.data;
        s.first_ms = now_ms;
    }
    for (int k = 0; k < max_bytes; ++k) {
        const auto b = static_cast<std::size_t>(k);
        if (frame.data[b] == s.last[b]) {
            continue;
        }
        if (s.changes[b] == 0) {
            s.change_ms[b] = now_ms;
            s.change_frame[b] = t.frames;
        }
        // The count saturates at 255, so a byte changing on every frame stays above 1, which is
        // all that silent_at_rest_end needs.
        if (s.changes[b] < max_changes) {
            ++s.changes[b];
        }
        s.last[b] = frame.data[b];
    }
    t.dlc = frame.dlc;
    s.last_ms = now_ms;
    ++t.frames;
}

// The frames of an identifier silent at rest have ended. The bytes that changed once changed on
// release (the earliest such change is the release frame); those that kept changing are the
// frame's own. Without a byte that changed once, the frames came only while the button was held.
void Button_Learner::silent_at_rest_end(Track& t) {
    t.done = true;
    const Silent_At_Rest& s = t.silent;
    // Example: frames every 100 ms from 0 to 900 ms. Byte 7 changes on every frame, so changes is
    // 9 and the byte is noisy. Byte 2 changes once, at frame 7 (700 ms). That gives release_ms
    // 700, release_frame 7, held_ms 700 and changed = bit 2. Without a once-changed byte,
    // release_ms stays at last_ms and frames counts every frame.
    const int length = std::min<int>(t.dlc, max_bytes);
    std::uint8_t noisy = 0;
    std::uint8_t once = 0;
    std::int64_t release_ms = s.last_ms;
    int release_frame = t.frames;
    for (int k = 0; k < length; ++k) {
        const auto b = static_cast<std::size_t>(k);
        if (s.changes[b] > 1) {
            noisy |= byte_bit(k);
        } else if (s.changes[b] == 1) {
            once |= byte_bit(k);
            if (s.change_ms[b] < release_ms) {
                release_ms = s.change_ms[b];
                release_frame = s.change_frame[b];
            }
        }
    }
    Learned_Button button{.id = t.id,
                          .extended = t.extended,
                          .held = s.first,
                          .rest = s.last,
                          .noise = noisy,
                          .release_frame = once != 0,
                          .frames = release_frame,
                          .held_ms = release_ms - s.first_ms};
    if (button.release_frame) {
        for (int k = 0; k < length; ++k) {
            const auto b = static_cast<std::size_t>(k);
            if ((once & byte_bit(k)) != 0 && s.change_ms[b] == release_ms) {
                button.changed |= byte_bit(k);
            }
        }
        // Bytes that changed once but not at the release moment are not the button's own, so they
        // join the noise.
        button.noise |= static_cast<std::uint8_t>(once & ~button.changed);
    } else {
        button.changed = static_cast<std::uint8_t>(byte_range(0, length - 1) & ~noisy);
    }
    if (button.held_ms < steady_ms) {
        tap_seen = true;
        return;
    }
    found(button, s.last_ms);
}

void Button_Learner::found(const Learned_Button& button, std::int64_t now_ms) {
    found_.push_back(button);
    if (first_found_ms < 0) {
        first_found_ms = now_ms;
    }
}

void Button_Learner::tick(std::int64_t now_ms) {
    if (phase_ == Phase::resting) {
        if (now_ms - phase_started_ms >= rest_ms) {
            phase_ = Phase::pressing;
            phase_started_ms = now_ms;
        }
        return;
    }
    if (phase_ != Phase::pressing) {
        return;
    }
    for (Track& t : tracks) {
        // At least two frames are needed: the period divides by t.frames - 1.
        if (t.at_rest || t.done || t.frames < 2) {
            continue;
        }
        const Silent_At_Rest& s = t.silent;
        const bool changed_once =
            std::any_of(s.changes.begin(), s.changes.end(), [](std::uint8_t n) { return n == 1; });
        const std::int64_t period = (s.last_ms - s.first_ms) / (t.frames - 1);
        // Once a byte has changed once, a release has been seen, so silence_ms of quiet is enough.
        // Otherwise the wait grows with the frame period: frames 100 ms apart wait max(silence_ms,
        // 300 ms).
        const std::int64_t quiet =
            changed_once ? silence_ms : std::max(silence_ms, silent_periods * period);
        if (now_ms - s.last_ms >= quiet) {
            silent_at_rest_end(t);
        }
    }
    // Waiting settle_ms after the first find lets other identifiers that reacted to the same press
    // finish too, so that end can rank them together.
    if (first_found_ms >= 0 && now_ms - first_found_ms >= settle_ms) {
        end(Finish::found);
    } else if (now_ms - phase_started_ms >= press_wait_ms) {
        end(!found_.empty() ? Finish::found : tap_seen ? Finish::too_short : Finish::nothing);
    }
}

// The most likely first: a button that releases, then the one with more frames while held
// (the wheel's own frame rather than an echo), then fewer bytes, then the lower identifier.
void Button_Learner::end(Finish finish) {
    // stable_sort keeps arrival order for candidates that tie on every key, which can happen only
    // when a standard and an extended frame share a number.
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Learned_Button& a, const Learned_Button& b) {
                         if (a.release_frame != b.release_frame) {
                             return a.release_frame;
                         }
                         if (a.frames != b.frames) {
                             return a.frames > b.frames;
                         }
                         const int a_bytes = std::popcount(a.changed);
                         const int b_bytes = std::popcount(b.changed);
                         if (a_bytes != b_bytes) {
                             return a_bytes < b_bytes;
                         }
                         return a.id < b.id;
                     });
    phase_ = Phase::finished;
    finish_ = finish;
    // The identifiers' records go until the next learning.
    tracks = {};
    track_index = {};
}

Button_Row_Proposal propose_button_row(const Learned_Button& button, int start_byte,
                                       const QString& name) {
    Button_Row_Proposal p;
    const unsigned changed = button.changed;
    if (changed != 0) {
        // Example: changed = 0b00001100 gives first_byte 2 and last_byte 3. With changed 0, both
        // keep their defaults.
        p.first_byte = std::countr_zero(changed);
        p.last_byte = std::bit_width(changed) - 1;
    }
    if (!button.release_frame) {
        p.verdict = Button_Row_Proposal::Verdict::no_release;
        return p;
    }
    const auto noise_in = [&](int first, int last) {
        return first > last ? std::uint8_t{0}
                            : static_cast<std::uint8_t>(button.noise & byte_range(first, last));
    };
    // The button's own first byte works as the start byte unless noise lies among its bytes.
    p.working_start_byte = noise_in(p.first_byte, p.last_byte) == 0 ? p.first_byte : -1;
    // The checks run in this order: no release, then the button's bytes lying before start_byte,
    // then noise from start_byte to last_byte. The first one that fails sets the verdict;
    // working_start_byte is set before the last two, so a refused proposal can still suggest a
    // start byte.
    if (p.first_byte < start_byte) {
        p.verdict = Button_Row_Proposal::Verdict::before_start_byte;
        return p;
    }
    if (const std::uint8_t between = noise_in(start_byte, p.last_byte); between != 0) {
        p.verdict = Button_Row_Proposal::Verdict::noise_between;
        p.noise_byte = std::countr_zero(static_cast<unsigned>(between));
        return p;
    }
    p.working_start_byte = start_byte;
    QStringList data_on;
    for (int k = start_byte; k <= p.last_byte; ++k) {
        data_on << can_id_text(button.held[static_cast<std::size_t>(k)]);
    }
    p.cells[button_cell::name] = name;
    p.cells[button_cell::id] = can_id_text(button.id);
    p.cells[button_cell::data_on] = data_on.join(QLatin1Char(' '));
    // Data off takes only the resting value of the start byte, while data on lists every held byte
    // from the start byte to last_byte.
    p.cells[button_cell::data_off] = can_id_text(button.rest[static_cast<std::size_t>(start_byte)]);
    p.cells[button_cell::repeat] = QStringLiteral("0");
    return p;
}
