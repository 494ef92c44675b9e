/*
 * Turns a CanFrame into its one-line text and reads such lines back. can_text_line_read splits a
 * line into exactly four fields, picks the identifier kind and RTR by word, then checks identifier
 * and length in a fixed order and reports the first fault. Frame_Text_Reader walks a text line by
 * line through it and counts faults into its Skipped_Lines; can_text_frames and
 * can_text_first_frame are loops over that reader.
 */
#include "can/can_text.h"

#include <array>

namespace {

constexpr QStringView field_separator = u"   ";
constexpr int fields_per_line = 4;
constexpr qsizetype id_value_at = 8;  // after "ID: STD=" / "ID: EXT="
constexpr qsizetype dlc_value_at = 5; // after "DLC: "
constexpr QStringView dlc_label = u"DLC:";
constexpr int max_hex_digits = 8;
constexpr std::uint32_t byte_mask = 0xFF;

// Appends `value` in lower-case hexadecimal without leading zeros.
void append_hex(QString& out, std::uint32_t value) {
    // Eight nibbles cover every 32-bit value; digits are collected lowest first and written back
    // in reverse, so 0x661 fills '1', '6', '6' and appends "661", and the do-while writes "0" for
    // zero.
    std::array<char16_t, max_hex_digits> digits{};
    int n = 0;
    do {
        const unsigned d = value & 0xFU;
        digits[static_cast<std::size_t>(n++)] =
            static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
        value >>= 4;
    } while (value != 0);
    while (n > 0) {
        out += QChar(digits[static_cast<std::size_t>(--n)]);
    }
}

// Any Unicode blank: numbers pasted from elsewhere bring no-break and other wide spaces.
bool is_blank(QChar c) {
    return c.isSpace();
}

int hex_digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

} // namespace

QString can_id_text(std::uint32_t id) {
    return QStringLiteral("0x") + QString::number(id, 16);
}

QString can_frame_to_text(const CanFrame& f) {
    constexpr qsizetype typical_length = 80;
    QString out;
    out.reserve(typical_length);
    out += u"ID: ";
    if (f.ide == CanFrame::ide_standard) {
        out += u"STD=0x";
        append_hex(out, f.std_id);
    } else if (f.ide == CanFrame::ide_extended) {
        out += u"EXT=0x";
        append_hex(out, f.ext_id);
    } else {
        out += u"???";
    }
    out += u"   RTR: ";
    out += f.rtr == CanFrame::rtr_data     ? u"DATA"
           : f.rtr == CanFrame::rtr_remote ? u"REMOTE"
                                           : u"???";
    out += u"   DLC: ";
    out += QString::number(f.dlc);
    out += u"   DATA:";
    for (std::size_t i = 0; i < f.data.size() && i < f.dlc; ++i) {
        out += u" 0x";
        append_hex(out, f.data[i]);
    }
    return out;
}

Hex_Value parse_hex(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_blank(text[begin])) {
        ++begin;
    }
    while (end > begin && is_blank(text[end - 1])) {
        --end;
    }
    // Blanks are trimmed from both ends before the sign and prefix are taken, so " +0x1F " reads
    // 31; a lone "0x" leaves begin equal to end and is not valid.
    if (begin < end && text[begin] == u'+') {
        ++begin;
    }
    if (end - begin >= 2 && text[begin] == u'0' &&
        (text[begin + 1] == u'x' || text[begin + 1] == u'X')) {
        begin += 2;
    }
    if (begin == end) {
        return {};
    }
    std::uint64_t value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0) {
            return {};
        }
        value = value << 4 | static_cast<std::uint64_t>(d);
        // The check after each digit stops a ninth significant digit before the 64-bit sum could
        // grow further; leading zeros keep the value at 0 and are allowed.
        if (value > 0xFFFFFFFFULL) {
            return {};
        }
    }
    return {static_cast<std::uint32_t>(value), true};
}

Frame_Line_Read can_text_line_read(QStringView line) {
    std::array<QStringView, fields_per_line> fields;
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = line.indexOf(field_separator, from);
        const QStringView piece = line.mid(from, at < 0 ? -1 : at - from);
        // The count is checked before the piece is stored, so a fifth piece ends the read as not a
        // frame line rather than writing past the array.
        if (count == fields_per_line) {
            return {}; // a fifth field
        }
        // More than three blanks between two fields leave the rest before the next one.
        fields[static_cast<std::size_t>(count++)] = piece.trimmed();
        if (at < 0) {
            break;
        }
        from = at + field_separator.size();
    }
    // Fewer than four pieces, a blank line included, keep the default fault not_a_frame_line.
    if (count != fields_per_line) {
        return {};
    }

    CanFrame f;
    const QStringView id = fields[0];
    Hex_Value id_value;
    if (id.contains(u"STD")) {
        f.ide = CanFrame::ide_standard;
        // std::min keeps the start within a field shorter than eight characters; that field then
        // reads as empty and not valid.
        id_value = parse_hex(id.mid(std::min(id_value_at, id.size())));
        f.std_id = id_value.value;
    } else if (id.contains(u"EXT")) {
        f.ide = CanFrame::ide_extended;
        id_value = parse_hex(id.mid(std::min(id_value_at, id.size())));
        f.ext_id = id_value.value;
    } else {
        return {};
    }

    if (fields[1].contains(u"DATA")) {
        f.rtr = CanFrame::rtr_data;
    } else if (fields[1].contains(u"REMOTE")) {
        f.rtr = CanFrame::rtr_remote;
    } else {
        return {};
    }

    // Faults are reported only once both words are found, so a line without STD/EXT or DATA/REMOTE
    // is passed over silently; the identifier's faults come before the length's.
    if (!id_value.valid) {
        return {std::nullopt, Frame_Line_Fault::id_unreadable};
    }
    if (f.ide == CanFrame::ide_standard && f.std_id > CanFrame::max_standard_id) {
        return {std::nullopt, Frame_Line_Fault::standard_id_too_wide};
    }
    if (f.ide == CanFrame::ide_extended && f.ext_id > CanFrame::max_extended_id) {
        return {std::nullopt, Frame_Line_Fault::extended_id_too_wide};
    }

    // Written in decimal, read in hexadecimal: the two agree for every length a frame can have.
    const QStringView dlc = fields[2];
    // A field that begins with "DLC:" is read after those four characters, so "DLC:8" works; any
    // other field is read from position 5, as in "DLC: 8".
    const qsizetype value_at = dlc.startsWith(dlc_label) ? dlc_label.size() : dlc_value_at;
    const Hex_Value length = parse_hex(dlc.mid(std::min(value_at, dlc.size())));
    if (!length.valid) {
        return {std::nullopt, Frame_Line_Fault::dlc_not_a_number};
    }
    if (length.value > CanFrame::max_dlc) {
        return {std::nullopt, Frame_Line_Fault::dlc_out_of_range};
    }
    f.dlc = static_cast<std::uint8_t>(length.value);

    // The first piece ("DATA:") is passed over; empty pieces are bytes of value 0.
    const QStringView bytes = fields[3];
    // Each space opens a byte piece that runs to the next space: "DATA: 0x80 0x0" gives "0x80" and
    // "0x0". Two spaces in a row make an empty piece, stored as 0, and reading stops after eight
    // bytes.
    qsizetype piece_start = bytes.indexOf(u' ');
    std::size_t index = 0;
    while (piece_start >= 0 && index < f.data.size()) {
        const qsizetype next = bytes.indexOf(u' ', piece_start + 1);
        const QStringView piece =
            bytes.mid(piece_start + 1, next < 0 ? -1 : next - piece_start - 1);
        // An unreadable piece still takes its byte's place and is stored as 0, with no fault.
        f.data[index++] = static_cast<std::uint8_t>(parse_hex(piece).value & byte_mask);
        piece_start = next;
    }
    return {f, Frame_Line_Fault::none};
}

std::optional<CanFrame> can_text_line_frame(QStringView line) {
    return can_text_line_read(line).frame;
}

// Only lines that qualified are tallied; none and not_a_frame_line leave every count as it is, and
// not_taken is raised by the sender through the reader.
void Skipped_Lines::count(Frame_Line_Fault fault) {
    switch (fault) {
    case Frame_Line_Fault::dlc_out_of_range:
        ++dlc_out_of_range;
        break;
    case Frame_Line_Fault::standard_id_too_wide:
        ++standard_id_too_wide;
        break;
    case Frame_Line_Fault::extended_id_too_wide:
        ++extended_id_too_wide;
        break;
    case Frame_Line_Fault::id_unreadable:
        ++id_unreadable;
        break;
    case Frame_Line_Fault::dlc_not_a_number:
        ++dlc_not_a_number;
        break;
    case Frame_Line_Fault::none:
    case Frame_Line_Fault::not_a_frame_line:
        break;
    }
}

Frame_Text_Reader::Line Frame_Text_Reader::next() {
    const qsizetype at = text.indexOf(u'\n', next_at);
    Line line;
    line.text = text.mid(next_at, at < 0 ? -1 : at - next_at);
    // Past the last line next_at goes one beyond the size, which at_end tests; a text ending in a
    // break, or an empty text, thus yields one empty line more.
    next_at = at < 0 ? text.size() + 1 : at + 1;
    const Frame_Line_Read read = can_text_line_read(line.text);
    line.frame = read.frame;
    skipped_lines.count(read.fault);
    return line;
}

Skipped_Lines can_text_frames(QStringView text,
                              const std::function<void(const CanFrame&, QStringView line)>& take) {
    Frame_Text_Reader reader(text);
    while (!reader.at_end()) {
        const Frame_Text_Reader::Line line = reader.next();
        if (line.frame) {
            take(*line.frame, line.text);
        }
    }
    // The counts cover every line of the text; lines handed to take are not among them.
    return reader.skipped();
}

std::optional<CanFrame> can_text_first_frame(QStringView text) {
    for (Frame_Text_Reader reader(text); !reader.at_end();) {
        if (const std::optional<CanFrame> frame = reader.next().frame) {
            return frame;
        }
    }
    return std::nullopt;
}
