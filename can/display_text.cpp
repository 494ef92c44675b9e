/*
 * Turns lines of blank-separated byte tokens into display frame texts, one text line per frame.
 * queue_text or queue_lines fills the queue, and each send_block call formats up to four lines
 * from its front. direct_text formats a whole text without touching the queue. Both paths go
 * through append_frame, which adds a place mark to the shared counter for the sequence byte and
 * then advances it, so queued blocks and direct texts number their frames on from one another.
 */
#include "can/display_text.h"

namespace {

constexpr std::uint8_t mark_inside = 0x20;    // not the last frame of its block
constexpr std::uint8_t mark_block_end = 0x00; // last of a block, more blocks follow
constexpr std::uint8_t mark_text_end = 0x10;  // last frame of the text
constexpr QStringView frame_head = u"ID: STD=0x680   RTR: DATA   DLC: ";
constexpr QStringView data_head = u"   DATA: 0x";
constexpr int hex_base = 16;

// Only truly empty lines are dropped; a line of blanks stays and is not trimmed.
QStringList non_empty_lines(QStringView text) {
    QStringList out;
    for (const QStringView line : text.split(u'\n', Qt::SkipEmptyParts)) {
        out << line.toString();
    }
    return out;
}

} // namespace

int Display_Text::line_bytes(QStringView line) {
    // One more token than blanks: "0x2a 0x08" gives 2, a double blank adds an empty token, and an
    // empty line still gives 1.
    return static_cast<int>(line.count(u' ')) + 1;
}

int Display_Text::first_long_line(QStringView text) {
    int number = 0;
    for (const QStringView line : text.split(u'\n')) {
        ++number;
        // Empty lines are passed over but still counted, so the number matches the line's place in
        // the whole text.
        if (!line.isEmpty() && line_bytes(line) > max_line_bytes) {
            return number;
        }
    }
    return 0;
}

bool Display_Text::queue_text(QStringView text) {
    // The check comes first, so a refused text leaves the queue and the start flag untouched.
    if (first_long_line(text) != 0) {
        return false;
    }
    queue_lines(non_empty_lines(text));
    return true;
}

void Display_Text::queue_lines(const QStringList& queued) {
    lines = queued;
    start = true;
}

void Display_Text::set_counter(int value) {
    // The second modulo brings negative input into range: -1 % 16 is -1, plus 16 gives 15.
    sequence =
        static_cast<std::uint8_t>(((value % counter_modulus) + counter_modulus) % counter_modulus);
}

void Display_Text::append_frame(QString& out, QStringView line, std::uint8_t mark) {
    // Every blank-separated token is a data byte, empty ones too, after the sequence byte.
    const int dlc = line_bytes(line) + 1;
    out += frame_head;
    out += QString::number(dlc);
    out += data_head;
    // The counter stays below 16, so it only fills the low nibble: 0x10 + 5 prints as "15". A 0x0
    // mark prints one digit, as in "3".
    out += QString::number(mark + sequence, hex_base);
    out += u' ';
    out += line;
    out += u'\n';
    // Wraps from 15 back to 0.
    sequence = static_cast<std::uint8_t>((sequence + 1) % counter_modulus);
}

Display_Block Display_Text::send_block() {
    Display_Block block;
    const qsizetype n = lines.size();
    // This branch also covers an empty queue: no frames and `more` left false.
    if (n <= lines_per_block) {
        for (qsizetype i = 0; i < n; ++i) {
            append_frame(block.frames, lines[i], i == n - 1 ? mark_text_end : mark_inside);
        }
        lines.clear();
        return block;
    }
    for (qsizetype i = 0; i < lines_per_block; ++i) {
        append_frame(block.frames, lines[i],
                     i == lines_per_block - 1 ? mark_block_end : mark_inside);
    }
    // Nine lines go out as 4, 4 and 1: the first two blocks end 0x0-marked, the last 0x1-marked.
    lines.remove(0, lines_per_block);
    block.more = true;
    return block;
}

QString Display_Text::direct_text(QStringView text) {
    if (first_long_line(text) != 0) {
        return {};
    }
    const QStringList direct = non_empty_lines(text);
    QString frames;
    for (qsizetype i = 0; i < direct.size(); ++i) {
        // An empty or all-empty text gives an empty string here too, with the counter unmoved.
        append_frame(frames, direct[i], i == direct.size() - 1 ? mark_block_end : mark_inside);
    }
    return frames;
}
