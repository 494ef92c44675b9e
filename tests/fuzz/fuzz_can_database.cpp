// CAN databases from files the user picks: any text reads without a crash, every message it
// yields is one a frame can be looked up by, and decoding any bytes with it stays within them.
// The same text's lines as a candump log: every frame read is one a bus can carry, and decodes
// into one JSON object.

#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "can/can_database.h"
#include "can/candump.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Can_Database db = read_dbc(text);

    // The input's last bytes as a frame's data, for every message.
    constexpr std::size_t frame_bytes = 8;
    std::array<std::uint8_t, frame_bytes> frame{};
    const std::size_t taken = std::min(size, frame_bytes);
    std::memcpy(frame.data(), data + size - taken, taken);
    for (const Dbc_Message& m : db.messages) {
        FUZZ_CHECK(db.find(m.id, m.extended) == &m);
        FUZZ_CHECK(m.extended || m.id <= 0x7FF);
        const int bytes = std::min(m.size, static_cast<int>(frame_bytes));
        const std::vector<std::size_t> present = dbc_present_signals(m, frame.data(), bytes);
        for (std::size_t k = 0; k < present.size(); ++k) {
            FUZZ_CHECK(present[k] < m.signal_list.size());
            FUZZ_CHECK(k == 0 || present[k] > present[k - 1]);
        }
        for (const Dbc_Signal& s : m.signal_list) {
            FUZZ_CHECK(s.length >= 1 && s.length <= 64);
            const std::optional<std::int64_t> raw = dbc_raw_value(s, frame.data(), bytes);
            FUZZ_CHECK(raw.has_value() == dbc_physical_value(s, frame.data(), bytes).has_value());
            // An unsigned signal shorter than 64 bits holds no bits above its length.
            if (raw && !s.is_signed && s.length < 64) {
                FUZZ_CHECK((static_cast<std::uint64_t>(*raw) >> s.length) == 0);
            }
        }
    }
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (const std::optional<Candump_Frame> f = read_candump_line(line)) {
            FUZZ_CHECK(can_frame_fits(f->frame));
            const QString json = frame_json(db, f->time_s, f->frame);
            FUZZ_CHECK(json.startsWith(u'{') && json.endsWith(u'}') && !json.contains(u'\n'));
        }
    }
    return 0;
}
