/*
 * Reads one candump text line into a frame and an optional time stamp. read_candump_line splits
 * the line on spaces, takes an optional "(seconds)" word and skips the interface word. If the next
 * word holds '#', read_log_frame parses it; otherwise read_plain_frame parses the remaining words.
 * Both readers share read_id, where the digit count decides standard or extended, and read_byte,
 * which needs exactly two hex digits. Any malformed part makes the whole line nullopt.
 */
#include "can/candump.h"

#include <QStringList>

namespace {

constexpr qsizetype standard_id_digits = 3;
constexpr qsizetype extended_id_digits = 8;
constexpr int hex_base = 16;
constexpr qsizetype byte_digits = 2;

// An identifier as candump writes it: its width tells its kind.
bool read_id(QStringView text, CanFrame& frame) {
    bool ok = false;
    const std::uint32_t id = text.toUInt(&ok, hex_base);
    // A text that parses is still refused if it starts with a sign.
    if (!ok || text.startsWith(u'+') || text.startsWith(u'-')) {
        return false;
    }
    // The width, not the value, picks the kind: "7FF" is standard, "000007FF" extended.
    if (text.size() == standard_id_digits && id <= CanFrame::max_standard_id) {
        frame.ide = CanFrame::ide_standard;
        frame.std_id = id;
        return true;
    }
    if (text.size() == extended_id_digits && id <= CanFrame::max_extended_id) {
        frame.ide = CanFrame::ide_extended;
        frame.ext_id = id;
        return true;
    }
    return false;
}

bool read_byte(QStringView digits, std::uint8_t& byte) {
    bool ok = false;
    const unsigned value = digits.toUInt(&ok, hex_base);
    // Exactly two digits: "A" and "0AB" are refused even though they parse.
    if (!ok || digits.size() != byte_digits || digits.startsWith(u'+')) {
        return false;
    }
    byte = static_cast<std::uint8_t>(value);
    return true;
}

// "ID#DATA", "ID#R" or "ID#R<len>"; data bytes may be split by dots.
bool read_log_frame(QStringView word, CanFrame& frame) {
    // The caller passes only words holding '#', so hash is never -1 here.
    const qsizetype hash = word.indexOf(u'#');
    if (!read_id(word.left(hash), frame)) {
        return false;
    }
    QStringView data = word.mid(hash + 1);
    if (data.startsWith(u'#')) {
        return false; // CAN FD
    }
    if (data.startsWith(u'R') || data.startsWith(u'r')) {
        frame.rtr = CanFrame::rtr_remote;
        const QStringView length = data.mid(1);
        bool ok = true;
        // "R" alone gives dlc 0, "R8" gives 8, and a non-number fails.
        frame.dlc = length.isEmpty() ? 0 : static_cast<std::uint8_t>(length.toUInt(&ok));
        return ok && frame.dlc <= CanFrame::max_dlc;
    }
    QString digits = data.toString();
    // Dots only separate bytes: "DE.AD.BE" becomes "DEADBE", three bytes.
    digits.remove(u'.');
    if (digits.size() % byte_digits != 0 || digits.size() > CanFrame::max_dlc * byte_digits) {
        return false;
    }
    frame.dlc = static_cast<std::uint8_t>(digits.size() / byte_digits);
    for (qsizetype i = 0; i < frame.dlc; ++i) {
        if (!read_byte(QStringView(digits).mid(i * byte_digits, byte_digits),
                       frame.data[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// "ID  [n]  XX XX ..." or "ID  [n]  remote request".
bool read_plain_frame(const QList<QStringView>& words, qsizetype at, CanFrame& frame) {
    if (words.size() < at + 2 || !read_id(words[at], frame)) {
        return false;
    }
    const QStringView count = words[at + 1];
    if (!count.startsWith(u'[') || !count.endsWith(u']')) {
        return false;
    }
    bool ok = false;
    const unsigned dlc = count.mid(1, count.size() - 2).toUInt(&ok);
    if (!ok || dlc > CanFrame::max_dlc) {
        return false;
    }
    frame.dlc = static_cast<std::uint8_t>(dlc);
    const qsizetype first = at + 2;
    // Only exactly "remote request" after the count marks a remote frame; dlc keeps the bracketed
    // count.
    if (words.size() == first + 2 && words[first] == u"remote" && words[first + 1] == u"request") {
        frame.rtr = CanFrame::rtr_remote;
        return true;
    }
    // The byte words must match the count exactly: "[2] DE" is refused.
    if (words.size() != first + static_cast<qsizetype>(dlc)) {
        return false;
    }
    for (qsizetype i = 0; i < static_cast<qsizetype>(dlc); ++i) {
        if (!read_byte(words[first + i], frame.data[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Candump_Frame> read_candump_line(QStringView line) {
    // Skipping empty parts lets the plain form's runs of spaces act as one separator.
    const QList<QStringView> words = line.split(u' ', Qt::SkipEmptyParts);
    Candump_Frame out;
    qsizetype at = 0;
    if (!words.isEmpty() && words[0].startsWith(u'(') && words[0].endsWith(u')')) {
        bool ok = false;
        const double time = words[0].mid(1, words[0].size() - 2).toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
        out.time_s = time;
        at = 1;
    }
    // words[at] is the interface name, which is never read.
    if (words.size() < at + 2) {
        return std::nullopt; // an interface and a frame at least
    }
    const QStringView frame_word = words[at + 1];
    // A log line may end with its direction (T or R).
    const bool log_words =
        words.size() == at + 2 ||
        (words.size() == at + 3 && (words[at + 2] == u"T" || words[at + 2] == u"R"));
    // The log form allows only an optional T or R after the frame word, while the plain form
    // checks its own word count.
    const bool read = frame_word.contains(u'#') ? log_words && read_log_frame(frame_word, out.frame)
                                                : read_plain_frame(words, at + 1, out.frame);
    if (!read) {
        return std::nullopt;
    }
    return out;
}
