// Whatever a bus carries, in whatever order and timing: the button learner ends, and every row
// it proposes holds on the held bytes and releases on the resting ones by the designed
// matching; the analysis table stays within its capacity, in key order, and counts what it
// cannot hold.
//
// Input: records of 15 bytes: the time since the record before in units of 10 ms, flags (bit 0
// extended, bit 1 remote, bit 2 sent by the tool, bit 3 "Mark noise" before it, bit 4 "Reset
// marks"), the identifier (4 bytes, low first), the DLC and eight data bytes.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

#include "buttons/button_learner.h"
#include "buttons/button_table.h"
#include "can/id_activity_table.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t record_size = 15;
constexpr std::int64_t time_unit_ms = 10;
constexpr int table_capacity = 16; // small, so a short input fills it
constexpr std::uint8_t flag_extended = 0x01;
constexpr std::uint8_t flag_remote = 0x02;
constexpr std::uint8_t flag_sent = 0x04;
constexpr std::uint8_t flag_mark_noise = 0x08;
constexpr std::uint8_t flag_reset_marks = 0x10;

CanFrame frame_of(const std::uint8_t* r) {
    CanFrame f;
    const std::uint32_t id =
        static_cast<std::uint32_t>(r[2]) | static_cast<std::uint32_t>(r[3]) << 8 |
        static_cast<std::uint32_t>(r[4]) << 16 | static_cast<std::uint32_t>(r[5]) << 24;
    if ((r[1] & flag_extended) != 0) {
        f.ide = CanFrame::ide_extended;
        f.ext_id = id;
    } else {
        f.std_id = id;
    }
    f.rtr = (r[1] & flag_remote) != 0 ? CanFrame::rtr_remote : CanFrame::rtr_data;
    f.dlc = r[6];
    for (std::size_t k = 0; k < f.data.size(); ++k) {
        f.data[k] = r[7 + k];
    }
    return f;
}

CanFrame eight_bytes(const Learned_Button& b, const std::array<std::uint8_t, 8>& data) {
    CanFrame f;
    f.ide = b.extended ? CanFrame::ide_extended : CanFrame::ide_standard;
    (b.extended ? f.ext_id : f.std_id) = b.id;
    f.dlc = CanFrame::max_dlc;
    f.data = data;
    return f;
}

void check_proposals(const Learned_Button& b) {
    FUZZ_CHECK(b.changed != 0 || !b.release_frame);
    FUZZ_CHECK((b.changed & b.noise) == 0);
    for (int start = 0; start < CanFrame::max_dlc; ++start) {
        const Button_Row_Proposal p = propose_button_row(b, start, QStringLiteral("b"));
        FUZZ_CHECK(p.first_byte <= p.last_byte);
        FUZZ_CHECK(p.working_start_byte >= -1 && p.working_start_byte <= p.first_byte);
        if (p.verdict != Button_Row_Proposal::Verdict::row) {
            continue;
        }
        FUZZ_CHECK(start <= p.first_byte);
        Button_Table table;
        table.set_rows({p.cells});
        // The row's identifier as the matching reads it: the low 32 bits of the cell.
        const std::uint32_t id = table.row(0)->id;
        FUZZ_CHECK(id == b.id);
        const Button_Match held = button_match_frame(table, id, eight_bytes(b, b.held), start);
        FUZZ_CHECK(held.kind == Button_Match::Kind::pressed);
        const Button_Match rest = button_match_frame(table, id, eight_bytes(b, b.rest), start);
        FUZZ_CHECK(rest.kind == Button_Match::Kind::released);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Button_Learner learner;
    Id_Activity_Table table(table_capacity);
    learner.start(0);
    std::int64_t now = 0;
    std::uint64_t taken = 0;
    for (std::size_t at = 0; at + record_size <= size; at += record_size) {
        const std::uint8_t* r = data + at;
        now += r[0] * time_unit_ms;
        if ((r[1] & flag_mark_noise) != 0) {
            table.mark_noise(now);
        }
        if ((r[1] & flag_reset_marks) != 0) {
            table.reset_marks();
        }
        const CanFrame f = frame_of(r);
        const bool sent = (r[1] & flag_sent) != 0;
        if (!sent) {
            learner.take(f, now);
        }
        table.take(f, sent, now);
        ++taken;
        learner.tick(now);
    }
    // The rest ends, then the wait for a press.
    learner.tick(now + Button_Learner::rest_ms);
    learner.tick(now + Button_Learner::rest_ms + Button_Learner::press_wait_ms);
    FUZZ_CHECK(learner.phase() == Button_Learner::Phase::finished);
    FUZZ_CHECK(learner.finish() != Button_Learner::Finish::none);
    FUZZ_CHECK((learner.finish() == Button_Learner::Finish::found) == !learner.buttons().empty());
    for (const Learned_Button& b : learner.buttons()) {
        check_proposals(b);
    }

    FUZZ_CHECK(table.size() <= table.capacity());
    std::uint64_t counted = table.overflow_frames();
    for (int k = 0; k < table.size(); ++k) {
        FUZZ_CHECK(table.at(k).frames >= 1);
        counted += table.at(k).frames;
        if (k > 0) {
            FUZZ_CHECK(table.key_of_slot(table.slot_at(k - 1)) <
                       table.key_of_slot(table.slot_at(k)));
        }
        const std::optional<double> period = Id_Activity_Table::period_ms(table.at(k));
        FUZZ_CHECK(!period || *period >= 0);
    }
    // Every frame is in a row or in the overflow.
    FUZZ_CHECK(counted == taken);
    return 0;
}
