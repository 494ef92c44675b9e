/*
 * Parses and formats the angle-bracket text messages of a CAN bridge protocol.
 * parse_bridge_command strips leading blanks, requires '<' ... '>', splits the inside into at most
 * 12 words, and turns open, rawmode, echo, send and sendrtr into a Bridge_Command. Other known
 * mode words are answered as unsupported, and anything else as unknown. Error replies and received
 * frames are written by Appender into fixed buffers whose size field gives the length used.
 * Bridge_Reader::next hands out complete messages from its buffer one at a time, and stays in the
 * overlong state once a message grows past bridge::max_message.
 */
#include "can/bridge_protocol.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr std::uint32_t max_standard_id = CanFrame::max_standard_id;
constexpr std::uint32_t max_extended_id = CanFrame::max_extended_id;
constexpr std::size_t standard_id_digits = 3;
constexpr std::size_t extended_id_digits = 8;
constexpr std::size_t max_byte_digits = 2;
constexpr std::uint8_t max_dlc = CanFrame::max_dlc;
constexpr std::int64_t us_per_second = 1'000'000;
constexpr std::size_t usec_digits = 6;
constexpr std::size_t max_words = 12; // "send", id, dlc, 8 bytes, and one too many
// Output hex is upper case; hex_value accepts either case on input.
constexpr char hex_digits[] = "0123456789ABCDEF";

constexpr std::string_view error_unknown = "unknown command";
constexpr std::string_view error_unsupported = "only rawmode is offered";
constexpr std::string_view error_syntax = "malformed message";
constexpr std::string_view error_name = "bus name too long";
constexpr std::string_view error_frame = "malformed frame";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The words between '<' and '>'; false when there are more than fit.
struct Words {
    std::array<std::string_view, max_words> word{};
    std::size_t count = 0;
};
// Words are runs of non-blank characters, kept as views into `text`. Empty or all-blank text gives
// count 0 and returns true; a 13th word makes it return false. `out` must start with count 0.
bool split(std::string_view text, Words& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) {
            ++i;
        }
        const std::size_t begin = i;
        while (i < text.size() && !is_blank(text[i])) {
            ++i;
        }
        if (i > begin) {
            if (out.count == max_words) {
                return false;
            }
            out.word[out.count++] = text.substr(begin, i - begin);
        }
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Empty text or more than max_digits digits is rejected, and so is any character that is not hex.
// At most 8 digits are ever asked for, so the value fits in 32 bits. For example "7ff" gives
// 0x7FF.
std::optional<std::uint32_t> hex_number(std::string_view text, std::size_t max_digits) {
    if (text.empty() || text.size() > max_digits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = hex_value(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// ID and DLC of send and sendrtr; the identifier's digit count or value tells its type.
bool read_id_and_dlc(std::string_view id_text, std::string_view dlc_text, CanFrame& frame) {
    const std::optional<std::uint32_t> id = hex_number(id_text, extended_id_digits);
    const std::optional<std::uint32_t> dlc = hex_number(dlc_text, 1);
    if (!id || *id > max_extended_id || !dlc || *dlc > max_dlc) {
        return false;
    }
    const bool extended = id_text.size() > standard_id_digits || *id > max_standard_id;
    frame.ide = extended ? CanFrame::ide_extended : CanFrame::ide_standard;
    (extended ? frame.ext_id : frame.std_id) = *id;
    frame.dlc = static_cast<std::uint8_t>(*dlc);
    return true;
}

Bridge_Command failure(Bridge_Command::Kind kind, std::string_view text) {
    Bridge_Command c;
    c.kind = kind;
    c.error = text;
    return c;
}

// The word count must match the DLC exactly: "< send 123 2 AA BB >" has 5 words, and a sendrtr
// carries a DLC but no bytes, so it has 3. Both commands give Kind::send and are told apart by
// frame.rtr.
Bridge_Command read_send(const Words& w, bool remote) {
    Bridge_Command c;
    c.kind = Bridge_Command::Kind::send;
    if (w.count < 3 || !read_id_and_dlc(w.word[1], w.word[2], c.frame)) {
        return failure(Bridge_Command::Kind::malformed, error_frame);
    }
    const std::size_t bytes = remote ? 0 : c.frame.dlc;
    if (w.count != 3 + bytes) {
        return failure(Bridge_Command::Kind::malformed, error_frame);
    }
    c.frame.rtr = remote ? CanFrame::rtr_remote : CanFrame::rtr_data;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::optional<std::uint32_t> b = hex_number(w.word[3 + i], max_byte_digits);
        if (!b) {
            return failure(Bridge_Command::Kind::malformed, error_frame);
        }
        c.frame.data[i] = static_cast<std::uint8_t>(*b);
    }
    return c;
}

// Appends to a fixed buffer; the callers size it for the longest text.
struct Appender {
    char* out;
    std::size_t at = 0;
    void text(std::string_view t) {
        t.copy(out + at, t.size()); // an empty view may have no data at all
        at += t.size();
    }
    // Writes a fixed width from right to left, dropping higher digits: 0x1ABC with 3 digits gives
    // "ABC".
    void hex(std::uint32_t value, std::size_t digits) {
        for (std::size_t i = digits; i > 0; --i) {
            out[at + i - 1] = hex_digits[value & 0xFU];
            value >>= 4;
        }
        at += digits;
    }
    // Digits are collected in reverse and then copied out. min_digits pads with leading zeros, so
    // 250 with 6 gives "000250". Twenty places hold the largest 64-bit value.
    void decimal(std::uint64_t value, std::size_t min_digits) {
        std::array<char, 20> digits{};
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n < min_digits) {
            digits[n++] = '0';
        }
        while (n > 0) {
            out[at++] = digits[--n];
        }
    }
};

} // namespace

// Only leading blanks are removed, so blanks after '>' make the message malformed. For example "<
// open can0 >" gives Kind::open with name can0.
Bridge_Command parse_bridge_command(std::string_view message) {
    std::size_t first = 0;
    while (first < message.size() && is_blank(message[first])) {
        ++first;
    }
    message.remove_prefix(first);
    if (message.size() < 2 || message.front() != '<' || message.back() != '>') {
        return failure(Bridge_Command::Kind::malformed, error_syntax);
    }
    Words w;
    if (!split(message.substr(1, message.size() - 2), w)) {
        return failure(Bridge_Command::Kind::malformed, error_syntax);
    }
    if (w.count == 0) {
        return failure(Bridge_Command::Kind::malformed, error_syntax);
    }
    const std::string_view word = w.word[0];
    Bridge_Command c;
    if (word == "open") {
        if (w.count != 2) {
            return failure(Bridge_Command::Kind::malformed, error_syntax);
        }
        if (w.word[1].size() > bridge::max_bus_name) {
            return failure(Bridge_Command::Kind::malformed, error_name);
        }
        c.kind = Bridge_Command::Kind::open;
        c.name = w.word[1];
        return c;
    }
    // These commands take no arguments; any extra word is a syntax error.
    if (word == "rawmode" || word == "echo") {
        if (w.count != 1) {
            return failure(Bridge_Command::Kind::malformed, error_syntax);
        }
        c.kind = word == "echo" ? Bridge_Command::Kind::echo : Bridge_Command::Kind::rawmode;
        return c;
    }
    if (word == "send" || word == "sendrtr") {
        return read_send(w, word == "sendrtr");
    }
    // The other modes of the protocol (bcmmode, isotpmode, controlmode, subscribe, filter ...).
    static constexpr std::array<std::string_view, 12> other_modes{
        "bcmmode", "isotpmode", "controlmode", "subscribe",  "unsubscribe", "filter",
        "add",     "update",    "delete",      "statistics", "isotpconf",   "sendpdu"};
    // Either way the result is Kind::unsupported; only the error text tells a known mode from an
    // unknown word.
    const bool known = std::find(other_modes.begin(), other_modes.end(), word) != other_modes.end();
    return failure(Bridge_Command::Kind::unsupported, known ? error_unsupported : error_unknown);
}

Bridge_Error_Reply bridge_error_reply(std::string_view text) {
    constexpr std::string_view head = "< error ";
    constexpr std::string_view tail = " >";
    Bridge_Error_Reply reply;
    // Cuts the text so that head, text and tail fit the buffer, so the reply always ends with "
    // >". For example "malformed frame" gives "< error malformed frame >".
    text = text.substr(0, reply.text.size() - head.size() - tail.size());
    Appender a{reply.text.data()};
    a.text(head);
    a.text(text);
    a.text(tail);
    reply.size = a.at;
    return reply;
}

// Leaves size 0 for an ide that is neither standard nor extended. The id is masked to its type's
// width, a negative time counts as 0, and the DLC is capped at max_dlc. For example standard id
// 0x123, data 01 02 and time 1500000250 us give "< frame 123 1500.000250 0102 >"; as a remote
// frame this gives "< rtr 123 1500.000250 2 >".
void write_bridge_frame(const CanFrame& frame, std::int64_t epoch_us, Bridge_Frame_Line& line) {
    line.size = 0;
    if (frame.ide != CanFrame::ide_standard && frame.ide != CanFrame::ide_extended) {
        return;
    }
    const bool extended = frame.ide == CanFrame::ide_extended;
    const bool remote = frame.rtr == CanFrame::rtr_remote;
    const std::size_t bytes = std::min<std::size_t>(frame.dlc, max_dlc);
    const auto time = static_cast<std::uint64_t>(std::max<std::int64_t>(epoch_us, 0));
    Appender a{line.text.data()};
    a.text(remote ? "< rtr " : "< frame ");
    a.hex(extended ? frame.ext_id & max_extended_id : frame.std_id & max_standard_id,
          extended ? extended_id_digits : standard_id_digits);
    a.text(" ");
    a.decimal(time / us_per_second, 1);
    a.text(".");
    a.decimal(time % us_per_second, usec_digits);
    a.text(" ");
    if (remote) {
        a.decimal(bytes, 1);
    } else {
        // Data bytes are written back to back with no blanks between them.
        for (std::size_t i = 0; i < bytes; ++i) {
            a.hex(frame.data[i], max_byte_digits);
        }
    }
    a.text(" >");
    line.size = a.at;
}

std::string bridge_beacon_text(std::string_view host, std::string_view address,
                               std::uint16_t port) {
    std::string text = "<CANBeacon name=\"";
    text += host;
    text += "\" type=\"adapter\" description=\"Korvantexa Tabrix\"><URL>can://";
    text += address;
    text += ':';
    text += std::to_string(port);
    text += "</URL><Bus name=\"";
    text += bridge::bus_name;
    text += "\"/></CANBeacon>";
    return text;
}

// A '>' within the first max_message pending characters yields the message up to and including it,
// along with any characters before its '<'. The view points into `buffer`, so it must be used
// before the buffer is compacted or refilled. When no whole message is pending, the default Next
// is returned.
Bridge_Reader::Next Bridge_Reader::next() {
    Next out;
    if (broken) {
        out.kind = Next::Kind::overlong;
        return out;
    }
    const std::string_view pending(buffer.data() + start, used - start);
    const std::size_t end = pending.find('>');
    if (end != std::string_view::npos && end < bridge::max_message) {
        out.kind = Next::Kind::message;
        out.message = pending.substr(0, end + 1);
        start += end + 1;
        return out;
    }
    // Reached when a '>' lies too far in, or when more than max_message characters are pending
    // with no '>'. Pending exactly max_message characters still waits for more. Once broken, every
    // later call returns overlong.
    if (end != std::string_view::npos || pending.size() > bridge::max_message) {
        broken = true;
        out.kind = Next::Kind::overlong;
        return out;
    }
    // Keep the unfinished message at the front, so the space after it is whole.
    std::memmove(buffer.data(), buffer.data() + start, pending.size());
    used = pending.size();
    start = 0;
    return out;
}
