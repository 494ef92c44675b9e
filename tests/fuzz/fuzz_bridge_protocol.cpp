// What clients of the CAN bridge send: bytes in reads of any size, collected into messages and
// read as commands. Every message handed out is one whole message within the bound; every
// frame read is a CAN 2.0 frame that writes as a line and, sent again, reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "can/bridge_protocol.h"
#include "fuzz_check.h"

namespace {

constexpr std::uint32_t max_standard_id = 0x7FF;
constexpr std::uint32_t max_extended_id = 0x1FFFFFFF;
constexpr std::size_t max_read = 64; // the first byte chooses the reads' size, 1..64

// The frame as python-can sends it, with the digit count telling the identifier's type.
std::string send_text(const CanFrame& f) {
    const bool extended = f.ide == CanFrame::ide_extended;
    char head[32];
    std::snprintf(head, sizeof head, extended ? "< %s %08X %u" : "< %s %03X %u",
                  f.rtr == CanFrame::rtr_remote ? "sendrtr" : "send",
                  static_cast<unsigned>(extended ? f.ext_id : f.std_id),
                  static_cast<unsigned>(f.dlc));
    std::string text = head;
    for (std::size_t i = 0; f.rtr != CanFrame::rtr_remote && i < f.dlc; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %x", static_cast<unsigned>(f.data[i]));
        text += byte;
    }
    return text + " >";
}

void check_command(std::string_view message) {
    const Bridge_Command c = parse_bridge_command(message);
    const bool failed =
        c.kind == Bridge_Command::Kind::malformed || c.kind == Bridge_Command::Kind::unsupported;
    FUZZ_CHECK(failed == !c.error.empty());
    FUZZ_CHECK(bridge_error_reply(c.error).size <= 64);
    if (c.kind == Bridge_Command::Kind::open) {
        FUZZ_CHECK(!c.name.empty() && c.name.size() <= bridge::max_bus_name);
    }
    if (c.kind != Bridge_Command::Kind::send) {
        return;
    }
    const CanFrame& f = c.frame;
    FUZZ_CHECK(f.dlc <= 8);
    FUZZ_CHECK(f.ide == CanFrame::ide_standard ? f.std_id <= max_standard_id && f.ext_id == 0
                                               : f.ext_id <= max_extended_id && f.std_id == 0);
    Bridge_Frame_Line line;
    write_bridge_frame(f, 0, line);
    const std::string_view text = line.view();
    FUZZ_CHECK(text.size() > 4 && text.size() < Bridge_Frame_Line::capacity);
    FUZZ_CHECK(text.starts_with(f.rtr == CanFrame::rtr_remote ? "< rtr " : "< frame "));
    FUZZ_CHECK(text.ends_with(" >"));
    const Bridge_Command again = parse_bridge_command(send_text(f));
    FUZZ_CHECK(again.kind == Bridge_Command::Kind::send && again.frame == f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t read_size = data[0] % max_read + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    Bridge_Reader reader;
    bool broken = false;
    for (std::size_t at = 0; at < input.size() && !broken; at += read_size) {
        const std::string_view piece = input.substr(at, read_size);
        FUZZ_CHECK(piece.size() <= reader.space_size());
        piece.copy(reader.space(), piece.size());
        reader.added(piece.size());
        for (Bridge_Reader::Next n = reader.next(); n.kind != Bridge_Reader::Next::Kind::none;
             n = reader.next()) {
            if (n.kind == Bridge_Reader::Next::Kind::overlong) {
                broken = true;
                FUZZ_CHECK(reader.next().kind == Bridge_Reader::Next::Kind::overlong);
                break;
            }
            FUZZ_CHECK(n.message.size() <= bridge::max_message);
            FUZZ_CHECK(n.message.find('>') == n.message.size() - 1);
            check_command(n.message);
        }
    }
    check_command(input); // the whole input as one message too
    return 0;
}
