#pragma once

// The one-line text form of a CAN frame, and reading frame texts back:
//
//   "ID: STD=0x661   RTR: DATA   DLC: 8   DATA: 0x80 0x0 0x0 0x0 0x0 0x0 0x0 0x0"
//
// Four fields joined by three blanks. Hexadecimal in lower case without leading zeros,
// the length in decimal. Reading looks only at the three-blank split, the words STD / EXT
// and DATA / REMOTE, and fixed positions within each field once the blanks before it are
// passed over ("DLC:" is found where it stands); every line that does not qualify is skipped. A
// line that qualifies but names no frame a bus can carry (a length above 8, an identifier wider
// than its 11 or 29 bits or not a number) is skipped too, and counted.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>

#include "can/can_frame.h"

QString can_frame_to_text(const CanFrame& frame);

// "0x" and the number in lower-case hexadecimal, as the identifier lists show an identifier and
// the combination tree writes its cells.
QString can_id_text(std::uint32_t id);

struct Hex_Value {
    std::uint32_t value = 0;
    bool valid = false;
};
// A hexadecimal number: blanks around it (any Unicode blank) ignored, optional "+" and "0x"/"0X",
// at most 32 bits. Anything else is 0 and not valid.
Hex_Value parse_hex(QStringView text);

// Why a frame line names no frame.
enum class Frame_Line_Fault : std::uint8_t {
    none,
    not_a_frame_line, // prose, a blank line: passed over without a word
    dlc_out_of_range, // a length above 8
    standard_id_too_wide,
    extended_id_too_wide,
    id_unreadable,
    dlc_not_a_number, // no number in the DLC field
};

struct Frame_Line_Read {
    std::optional<CanFrame> frame; // set when the fault is none
    Frame_Line_Fault fault = Frame_Line_Fault::not_a_frame_line;
};

// Reads one line. Data bytes the line does not give are 0; byte pieces beyond the eighth are
// ignored.
Frame_Line_Read can_text_line_read(QStringView line);

// The frame of one line; nothing when it is not a frame line or names no frame.
std::optional<CanFrame> can_text_line_frame(QStringView line);

// Frame lines passed over because they name no frame, by reason.
struct Skipped_Lines {
    int dlc_out_of_range = 0;
    int standard_id_too_wide = 0;
    int extended_id_too_wide = 0;
    int id_unreadable = 0;
    int dlc_not_a_number = 0;
    int not_taken = 0; // frames of the text's lines the board did not take, counted by the sender

    void count(Frame_Line_Fault fault);
    int total() const {
        return dlc_out_of_range + standard_id_too_wide + extended_id_too_wide + id_unreadable +
               dlc_not_a_number;
    }
    friend bool operator==(const Skipped_Lines&, const Skipped_Lines&) = default;
};

// Reads a frame text line by line, from where an earlier reader of the same text stopped.
class Frame_Text_Reader {
public:
    explicit Frame_Text_Reader(QStringView text, qsizetype from = 0, Skipped_Lines skipped = {})
        : text(text), next_at(from), skipped_lines(skipped) {}

    struct Line {
        QStringView text; // without its line break
        std::optional<CanFrame> frame;
    };
    // The next line; a frame line that names no frame is counted. Only before at_end().
    Line next();
    bool at_end() const { return next_at > text.size(); }
    // Where the next line starts: the reader to go on with starts here.
    qsizetype position() const { return next_at; }
    const Skipped_Lines& skipped() const { return skipped_lines; }
    // The sender says that the frame of the line just read did not reach the bus.
    void not_taken() { ++skipped_lines.not_taken; }

private:
    QStringView text;
    qsizetype next_at = 0;
    Skipped_Lines skipped_lines;
};

// Calls `take` with the frame of every valid line, in text order, each before the next
// line is read; returns the frame lines it passed over.
Skipped_Lines can_text_frames(QStringView text,
                              const std::function<void(const CanFrame&, QStringView line)>& take);

// The frame of the first valid line; nothing when the text has none.
std::optional<CanFrame> can_text_first_frame(QStringView text);
