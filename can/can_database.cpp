/*
 * Reads DBC database text into a Can_Database and decodes frames with it. Reader takes the text
 * once, line by line. Messages (BO_) and their signals (SG_) are taken at once. Comments, value
 * tables, value types, cycle-time attributes and extended multiplexing are held as statements and
 * applied only after every message is known. Each message's signals are then checked for bits
 * beyond its size and for overlaps. A fault never stops the reading: it goes into db.problems with
 * its line. The free functions read a signal's raw and physical value from frame bytes, resolve
 * which multiplexed signals a frame carries, and render a frame as one JSON object.
 */
#include "can/can_database.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Bit 31 of a DBC message identifier marks it extended. The same bit joins the 29-bit identifier
// in by_id's key, so a standard and an extended message with one number stay apart: raw 0x80000123
// gives extended 0x123 under key 0x80000123.
constexpr std::uint32_t extended_mark = 0x80000000U;
constexpr std::uint32_t id_mask = 0x1FFFFFFFU;
// Bits 29 and 30 mark no frame: the pseudo-message some tools keep unplaced signals in.
constexpr std::uint32_t no_frame_bits = 0x60000000U;
// signal() takes a length only from 1 to 64 bits. At 64 the raw value needs no sign extension.
constexpr int max_signal_bits = 64;
constexpr int bits_per_byte = 8;
constexpr int float_bits = 32;
constexpr int double_bits = 64;
// The longest message whose bits are checked for overlaps (CAN FD's 64 bytes).
constexpr int max_checked_bytes = 64;
using Bit_Set = std::array<std::uint64_t, max_checked_bytes * bits_per_byte / 64>;

// A quoted text's content with its escapes undone.
QString unquote(QStringView quoted) {
    QString out;
    out.reserve(quoted.size());
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == u'\\' && i + 1 < quoted.size()) {
            ++i;
        }
        out += quoted[i];
    }
    return out;
}

const QRegularExpression& message_line() {
    // Captures the identifier, name, byte size and sender. The sender may be empty.
    static const QRegularExpression re(
        QStringLiteral(R"(^BO_\s+(\d+)\s+(\w+)\s*:\s*(\d+)\s*(\S*)\s*$)"));
    return re;
}

const QRegularExpression& signal_line() {
    // Captures, in order: name, multiplexer mark (M, or m and a number with an optional trailing
    // M), start bit, length, byte order, sign, factor, offset, minimum, maximum, quoted unit and
    // the receivers left on the line.
    static const QRegularExpression re(QStringLiteral(
        R"(^SG_\s+(\w+)\s*(M|m\d+M?)?\s*:\s*(\d+)\s*\|\s*(\d+)\s*@\s*([01])\s*([+-])\s*)"
        R"(\(\s*([^,\s]+)\s*,\s*([^)\s]+)\s*\)\s*\[\s*([^|\s]+)\s*\|\s*([^\]\s]+)\s*\]\s*)"
        R"re("((?:[^"\\]|\\.)*)"\s*(.*)$)re"));
    return re;
}

const QRegularExpression& value_pairs() {
    // One value and its quoted name, as used by VAL_ and VAL_TABLE_; the value may be negative.
    static const QRegularExpression re(QStringLiteral(R"re((-?\d+)\s+"((?:[^"\\]|\\.)*)")re"));
    return re;
}

// Where a statement that ends with ';' may span several lines: the text up to and with its ';'
// outside quotes, and the line after it.
struct Statement {
    QString text;
    // later() stores the number of the statement's first line, taken before gather() reads on, so
    // problems point where the statement begins.
    int line = 0;
};

class Reader {
    // Gives Reader a tr() under Can_Database's context, so its problem texts translate as that
    // class's.
    Q_DECLARE_TR_FUNCTIONS(Can_Database)

public:
    explicit Reader(QStringView text) : text(text) {}

    Can_Database read();

private:
    QStringView next_line();
    QString gather(QStringView first);
    void message(QStringView line);
    void signal(QStringView line);
    void later(QStringView line, QStringView keyword);
    void apply(const Statement& s);
    void values(const Statement& s);
    void value_table(const Statement& s);
    void value_type(const Statement& s);
    void comment(const Statement& s);
    void attribute(const Statement& s);
    void multiplexing(const Statement& s);
    void check_message(const Dbc_Message& m);
    Dbc_Message* message_of(const QString& id_text, int line);
    Dbc_Signal* signal_of(Dbc_Message& m, const QString& name, int line);
    // A statement's signal, named by its message's identifier and its own name; null, said,
    // when either is not there.
    Dbc_Signal* signal_of(const QString& id_text, const QString& name, int line);
    void problem(int line, const QString& text) { db.problems.push_back({line, text}); }

    // A view only: the text given to read_dbc must outlive the Reader.
    QStringView text;
    qsizetype at = 0;
    int line_number = 0;
    Can_Database db;
    // Points into db.messages. This holds only because message() is the one place that grows the
    // vector, and it re-points current after each push_back.
    Dbc_Message* current = nullptr;
    bool in_no_frame = false;          // the signals that follow belong to no frame
    std::vector<Statement> statements; // read once the messages are all known
};

QStringView Reader::next_line() {
    // Splits on \n and drops a trailing \r, so LF and CRLF files read alike. The last line may
    // lack its \n; `at` then moves to the end.
    const qsizetype end = text.indexOf(u'\n', at);
    const qsizetype stop = end < 0 ? text.size() : end;
    QStringView line = text.mid(at, stop - at);
    at = end < 0 ? text.size() : end + 1;
    ++line_number;
    if (line.endsWith(u'\r')) {
        line.chop(1);
    }
    return line;
}

// The statement that begins on `first`, up to its ';' outside quotes, over as many lines as it
// takes (a comment's text may hold line breaks).
QString Reader::gather(QStringView first) {
    QString s = first.toString();
    bool quoted = false;
    qsizetype scanned = 0; // each character is looked at once, however long the statement
    for (;;) {
        // `scanned` and `quoted` carry over when a line is appended, so a quote opened on one line
        // still hides a ';' on the next.
        for (; scanned < s.size(); ++scanned) {
            const QChar c = s[scanned];
            if (c == u'\\' && quoted) {
                ++scanned;
            } else if (c == u'"') {
                quoted = !quoted;
            } else if (c == u';' && !quoted) {
                return s;
            }
        }
        // Text that ends before the ';' gives back what was gathered; the statement's own regular
        // expression then decides.
        if (at >= text.size()) {
            return s;
        }
        s += u'\n';
        s += next_line();
    }
}

Can_Database Reader::read() {
    while (at < text.size()) {
        const QStringView raw = next_line();
        const QStringView line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // A statement's keyword has something after it; a bare one is a name (NS_ lists them).
        const qsizetype space = line.indexOf(u' ');
        // Only a space ends a keyword. A keyword alone on its line, such as a name in the NS_
        // list, yields an empty keyword and is not taken as a statement.
        const QStringView keyword = space < 0 ? QStringView() : line.left(space);
        if (keyword == u"BO_") {
            message(line);
        } else if (keyword == u"SG_") {
            signal(line);
        } else if (keyword == u"CM_" || keyword == u"VAL_" || keyword == u"VAL_TABLE_" ||
                   keyword == u"BA_" || keyword == u"SIG_VALTYPE_" || keyword == u"SG_MUL_VAL_") {
            current = nullptr;
            in_no_frame = false;
            later(line, keyword);
        } else if (!raw.startsWith(u' ') && !raw.startsWith(u'\t')) {
            current = nullptr; // another section: its statements are passed over
            in_no_frame = false;
            // An odd count of quotes means a text left open. gather() consumes it up to its ';',
            // so its later lines are not read as statements.
            if (line.count(u'"') % 2 != 0) {
                static_cast<void>(gather(line)); // a text that goes on over the next lines
            }
        }
    }
    // Applied in the order they appeared, once every message exists, so a statement may name a
    // message that is described below it.
    for (const Statement& s : statements) {
        apply(s);
    }
    // Runs after the statements, because the overlap check follows the switches and ranges that
    // SG_MUL_VAL_ sets.
    for (const Dbc_Message& m : db.messages) {
        check_message(m);
    }
    // Moving out of the member leaves db unusable, so read() is meant to run once per Reader.
    return std::move(db);
}

void Reader::later(QStringView line, QStringView) {
    const int first_line = line_number;
    statements.push_back({gather(line), first_line});
}

void Reader::message(QStringView line) {
    current = nullptr;
    in_no_frame = false;
    const QRegularExpressionMatch m = message_line().match(line);
    bool id_ok = false;
    bool size_ok = false;
    const std::uint32_t raw_id = m.hasMatch() ? m.captured(1).toUInt(&id_ok) : 0;
    const int size = m.hasMatch() ? m.captured(3).toInt(&size_ok) : 0;
    // The signals of a message not taken are passed over with it.
    in_no_frame = true;
    if (!m.hasMatch() || !id_ok || !size_ok) {
        problem(line_number, tr("сообщение не читается"));
        return;
    }
    // The no-frame pseudo-message is not an error, so it is dropped with no problem said.
    if ((raw_id & no_frame_bits) != 0) {
        return;
    }
    Dbc_Message message;
    message.line = line_number;
    message.extended = (raw_id & extended_mark) != 0;
    message.id = raw_id & id_mask;
    // A standard identifier must fit 11 bits: raw 2048 (0x800) without bit 31 is refused with its
    // signals.
    if (!message.extended && message.id > 0x7FF) {
        problem(line_number,
                tr("идентификатор %1 шире 11 бит без отметки расширенного").arg(m.captured(1)));
        return;
    }
    const std::uint32_t key = message.id | (message.extended ? extended_mark : 0);
    // A second description of the same key is refused, and the first one is kept.
    if (db.by_id.contains(key)) {
        problem(line_number, tr("сообщение %1 уже описано").arg(m.captured(1)));
        return;
    }
    message.name = m.captured(2);
    message.size = size;
    message.sender = m.captured(4);
    // by_id keeps an index, not a pointer, so it stays good as messages grows.
    db.by_id.emplace(key, db.messages.size());
    db.messages.push_back(std::move(message));
    current = &db.messages.back();
    in_no_frame = false;
}

void Reader::signal(QStringView line) {
    if (current == nullptr) {
        if (!in_no_frame) {
            problem(line_number, tr("сигнал вне сообщения"));
        }
        return;
    }
    const QRegularExpressionMatch m = signal_line().match(line);
    if (!m.hasMatch()) {
        problem(line_number, tr("сигнал не читается"));
        return;
    }
    Dbc_Signal s;
    s.line = line_number;
    s.name = m.captured(1);
    const QString mux = m.captured(2);
    if (mux == QLatin1String("M")) {
        s.mux = Dbc_Signal::Mux::multiplexor;
    } else if (!mux.isEmpty()) {
        s.mux = Dbc_Signal::Mux::multiplexed;
        // "m3M" is selected by value 3 and is itself a switch; the mid() takes "3" by dropping the
        // leading m and trailing M. "m12" gives 12.
        s.also_multiplexor = mux.endsWith(u'M');
        s.mux_value =
            QStringView(mux).mid(1, mux.size() - 1 - (s.also_multiplexor ? 1 : 0)).toLongLong();
    }
    bool ok[6] = {};
    s.start_bit = m.captured(3).toInt(&ok[0]);
    s.length = m.captured(4).toInt(&ok[1]);
    s.little_endian = m.captured(5) == QLatin1String("1");
    s.is_signed = m.captured(6) == QLatin1String("-");
    s.factor = m.captured(7).toDouble(&ok[2]);
    s.offset = m.captured(8).toDouble(&ok[3]);
    s.minimum = m.captured(9).toDouble(&ok[4]);
    s.maximum = m.captured(10).toDouble(&ok[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) {
        problem(line_number, tr("сигнал %1: число не читается").arg(s.name));
        return;
    }
    // A signal whose length is outside 1 to 64 is refused. This also keeps the shifts of
    // dbc_raw_value inside 64 bits.
    if (s.length < 1 || s.length > max_signal_bits) {
        problem(line_number, tr("сигнал %1: длина %2 бит не от 1 до 64").arg(s.name).arg(s.length));
        return;
    }
    // A zero factor is reported, but the signal is still kept.
    if (s.factor == 0) {
        problem(line_number, tr("сигнал %1: множитель 0").arg(s.name));
    }
    s.unit = unquote(m.captured(11));
    // Receivers may be split by commas, spaces or both.
    s.receivers =
        m.captured(12).split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    current->signal_list.push_back(std::move(s));
}

Dbc_Message* Reader::message_of(const QString& id_text, int line) {
    bool ok = false;
    const std::uint32_t raw = id_text.toUInt(&ok);
    // Bits 29 and 30 are dropped from the key, so an identifier given in a statement finds its
    // message as message() stored it.
    const std::uint32_t key = (raw & id_mask) | (raw & extended_mark);
    const auto found = ok ? db.by_id.find(key) : db.by_id.end();
    if (found == db.by_id.end()) {
        problem(line, tr("нет сообщения %1").arg(id_text));
        return nullptr;
    }
    return &db.messages[found->second];
}

Dbc_Signal* Reader::signal_of(Dbc_Message& m, const QString& name, int line) {
    // Names are looked up in order, so with duplicate names the first signal is the one found.
    for (Dbc_Signal& s : m.signal_list) {
        if (s.name == name) {
            return &s;
        }
    }
    problem(line, tr("нет сигнала %1 в сообщении %2").arg(name, m.name));
    return nullptr;
}

Dbc_Signal* Reader::signal_of(const QString& id_text, const QString& name, int line) {
    Dbc_Message* message = message_of(id_text, line);
    return message ? signal_of(*message, name, line) : nullptr;
}

void Reader::apply(const Statement& s) {
    // The gathered text starts with the trimmed line, whose keyword read() found before a space.
    const QStringView keyword = QStringView(s.text).left(s.text.indexOf(u' '));
    if (keyword == u"VAL_") {
        values(s);
    } else if (keyword == u"VAL_TABLE_") {
        value_table(s);
    } else if (keyword == u"SIG_VALTYPE_") {
        value_type(s);
    } else if (keyword == u"CM_") {
        comment(s);
    } else if (keyword == u"BA_") {
        attribute(s);
    } else if (keyword == u"SG_MUL_VAL_") {
        multiplexing(s);
    }
}

std::map<std::int64_t, QString> read_pairs(QStringView text) {
    std::map<std::int64_t, QString> names;
    // Text between the pairs is skipped. A value given twice keeps its last name.
    QRegularExpressionMatchIterator it = value_pairs().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        names[m.captured(1).toLongLong()] = unquote(m.captured(2));
    }
    return names;
}

void Reader::values(const Statement& s) {
    // DotMatchesEverythingOption lets a gathered statement span lines; the third group is
    // everything up to the final ';'.
    static const QRegularExpression head(QStringLiteral(R"(^VAL_\s+(\S+)\s+(\w+)\s*(.*);\s*$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = head.match(s.text);
    if (!m.hasMatch()) {
        problem(s.line, tr("таблица значений не читается"));
        return;
    }
    bool numeric = false;
    // Message identifiers are unsigned numbers. Any other first word names an environment
    // variable, whose table is dropped without a problem.
    m.captured(1).toUInt(&numeric);
    if (!numeric) {
        return; // an environment variable's table
    }
    Dbc_Signal* signal = signal_of(m.captured(1), m.captured(2), s.line);
    if (signal == nullptr) {
        return;
    }
    const QString rest = m.captured(3).trimmed();
    // The whole rest naming a known VAL_TABLE_ means that table is copied in. Otherwise the rest
    // is read as pairs.
    if (const auto table = db.value_tables.find(rest); table != db.value_tables.end()) {
        signal->value_names = table->second;
        return;
    }
    signal->value_names = read_pairs(rest);
}

void Reader::value_table(const Statement& s) {
    static const QRegularExpression head(QStringLiteral(R"(^VAL_TABLE_\s+(\w+)\s*(.*);\s*$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = head.match(s.text);
    if (!m.hasMatch()) {
        problem(s.line, tr("таблица значений не читается"));
        return;
    }
    // A later table of the same name replaces the earlier one.
    db.value_tables[m.captured(1)] = read_pairs(m.capturedView(2));
}

void Reader::value_type(const Statement& s) {
    static const QRegularExpression re(
        QStringLiteral(R"(^SIG_VALTYPE_\s+(\d+)\s+(\w+)\s*:?\s*([0-3])\s*;\s*$)"));
    const QRegularExpressionMatch m = re.match(s.text);
    if (!m.hasMatch()) {
        problem(s.line, tr("тип значения не читается"));
        return;
    }
    Dbc_Signal* signal = signal_of(m.captured(1), m.captured(2), s.line);
    if (signal == nullptr) {
        return;
    }
    const int type = m.captured(3).toInt();
    // Type 1 needs 32 bits; types 2 and 3 both need 64 and both become float64. A length that does
    // not match is reported, and the signal keeps its type.
    const int bits = type == 1 ? float_bits : double_bits;
    if (type == 0) {
        signal->value_type = Dbc_Signal::Value_Type::integer;
    } else if (signal->length != bits) {
        problem(s.line, tr("сигнал %1: %2 бит для числа с плавающей точкой")
                            .arg(signal->name)
                            .arg(signal->length));
    } else {
        signal->value_type =
            type == 1 ? Dbc_Signal::Value_Type::float32 : Dbc_Signal::Value_Type::float64;
    }
}

void Reader::comment(const Statement& s) {
    static const QRegularExpression re(
        QStringLiteral(R"(^CM_\s+(?:(BO_)\s+(\d+)\s+|(SG_)\s+(\d+)\s+(\w+)\s+|\w+\s+\w+\s+)?)"
                       R"re("((?:[^"\\]|\\.)*)"\s*;\s*$)re"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(s.text);
    if (!m.hasMatch()) {
        problem(s.line, tr("комментарий не читается"));
        return;
    }
    const QString text = unquote(m.captured(6));
    if (!m.captured(1).isEmpty()) {
        if (Dbc_Message* message = message_of(m.captured(2), s.line)) {
            message->comment = text;
        }
    } else if (!m.captured(3).isEmpty()) {
        if (Dbc_Signal* signal = signal_of(m.captured(4), m.captured(5), s.line)) {
            signal->comment = text;
        }
    }
}

void Reader::attribute(const Statement& s) {
    // Only a message's GenMsgCycleTime is read. Every other BA_ falls through quietly.
    static const QRegularExpression re(
        QStringLiteral(R"(^BA_\s+"GenMsgCycleTime"\s+BO_\s+(\d+)\s+(\d+)\s*;\s*$)"));
    const QRegularExpressionMatch m = re.match(s.text);
    if (!m.hasMatch()) {
        return; // another attribute
    }
    if (Dbc_Message* message = message_of(m.captured(1), s.line)) {
        message->cycle_time_ms = m.captured(2).toInt();
    }
}

void Reader::multiplexing(const Statement& s) {
    static const QRegularExpression head(
        QStringLiteral(R"(^SG_MUL_VAL_\s+(\d+)\s+(\w+)\s+(\w+)\s+(.*);\s*$)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range(QStringLiteral(R"((\d+)\s*-\s*(\d+))"));
    const QRegularExpressionMatch m = head.match(s.text);
    if (!m.hasMatch()) {
        problem(s.line, tr("мультиплексирование не читается"));
        return;
    }
    Dbc_Signal* signal = signal_of(m.captured(1), m.captured(2), s.line);
    // Both the signal and the switch it names must exist in the message, or nothing of the
    // statement is kept.
    if (signal == nullptr || signal_of(m.captured(1), m.captured(3), s.line) == nullptr) {
        return;
    }
    signal->mux_switch = m.captured(3);
    // Ranges are replaced, not added, so a later statement for the same signal wins. Values are
    // read unsigned, as from-to pairs.
    signal->mux_ranges.clear();
    QRegularExpressionMatchIterator it = range.globalMatch(m.capturedView(4));
    while (it.hasNext()) {
        const QRegularExpressionMatch r = it.next();
        signal->mux_ranges.emplace_back(r.captured(1).toLongLong(), r.captured(2).toLongLong());
    }
}

// The bits `signal` takes in a message of `size` bytes, as byte * 8 + bit; false when one of
// them lies beyond the message.
bool signal_bits(const Dbc_Signal& signal, int size, Bit_Set* bits) {
    int pos = signal.start_bit;
    for (int i = 0; i < signal.length; ++i) {
        // Little-endian signals take consecutive bits upward from start_bit. Big-endian ones start
        // at their most significant bit and walk down within each byte, jumping from bit 0 to bit
        // 7 of the next byte (pos + 15). Start 7 with length 12 takes bits 7 to 0 of byte 0, then
        // 15 to 12, which are bits 7 to 4 of byte 1.
        const int at = signal.little_endian ? signal.start_bit + i : pos;
        if (at < 0 || at / bits_per_byte >= size) {
            return false;
        }
        // Only bits of the first 64 bytes are recorded; the range check above uses the message's
        // own size.
        if (bits != nullptr && at < max_checked_bytes * bits_per_byte) {
            (*bits)[static_cast<std::size_t>(at / 64)] |= std::uint64_t{1} << (at % 64);
        }
        if (!signal.little_endian) {
            pos = pos % bits_per_byte == 0 ? pos + 2 * bits_per_byte - 1 : pos - 1;
        }
    }
    return true;
}

// What selects a multiplexed signal, from its own switch up to the first one: each switch by
// name with the values of it that select the next step.
struct Selection_Step {
    QString switch_name;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
};

std::vector<Selection_Step> selection_of(const Dbc_Message& m, const Dbc_Signal& s) {
    std::vector<Selection_Step> path;
    const Dbc_Signal* at = &s;
    // The size bound stops a loop of switches that name each other. The walk also ends at a switch
    // that is not itself multiplexed, or at a name not found.
    while (at != nullptr && at->mux == Dbc_Signal::Mux::multiplexed &&
           path.size() <= m.signal_list.size()) {
        Selection_Step step;
        // With no SG_MUL_VAL_, the switch is the first signal marked M and the selecting range is
        // the single value mux_value. A signal marked m2 under switch S gives the step {S, 2..2}.
        if (at->mux_switch.isEmpty()) {
            const auto plain =
                std::find_if(m.signal_list.begin(), m.signal_list.end(), [](const Dbc_Signal& x) {
                    return x.mux == Dbc_Signal::Mux::multiplexor;
                });
            if (plain == m.signal_list.end()) {
                break;
            }
            step = {plain->name, {{at->mux_value, at->mux_value}}};
        } else {
            step = {at->mux_switch, at->mux_ranges};
        }
        const QString next = step.switch_name;
        path.push_back(std::move(step));
        const auto found = std::find_if(m.signal_list.begin(), m.signal_list.end(),
                                        [&next](const Dbc_Signal& x) { return x.name == next; });
        at = found == m.signal_list.end() ? nullptr : &*found;
    }
    return path;
}

// Two signals that may both be in one frame: unless one switch selects them by values that
// never meet.
bool together(const Dbc_Message& m, const Dbc_Signal& a, const Dbc_Signal& b) {
    const std::vector<Selection_Step> path_a = selection_of(m, a);
    const std::vector<Selection_Step> path_b = selection_of(m, b);
    // Signals with no path, the unmultiplexed ones, pass every test and count as together with
    // everything.
    for (const Selection_Step& step_a : path_a) {
        for (const Selection_Step& step_b : path_b) {
            if (step_a.switch_name != step_b.switch_name) {
                continue;
            }
            bool meet = false;
            for (const auto& [from_a, to_a] : step_a.ranges) {
                for (const auto& [from_b, to_b] : step_b.ranges) {
                    // Two closed ranges meet when each starts no later than the other ends. For m1
                    // and m2 under one switch, 1..1 and 2..2 never meet, so their shared bits are
                    // not reported.
                    meet = meet || (from_a <= to_b && from_b <= to_a);
                }
            }
            if (!meet) {
                return false;
            }
        }
    }
    return true;
}

void Reader::check_message(const Dbc_Message& m) {
    std::vector<Bit_Set> bits(m.signal_list.size());
    std::vector<bool> inside(m.signal_list.size());
    for (std::size_t i = 0; i < m.signal_list.size(); ++i) {
        const Dbc_Signal& s = m.signal_list[i];
        // A signal that reaches beyond the message is reported once and left out of the overlap
        // pairs.
        inside[i] = signal_bits(s, m.size, &bits[i]);
        if (!inside[i]) {
            problem(s.line, tr("сообщение %1: сигнал %2 выходит за его %3 байт")
                                .arg(m.name, s.name)
                                .arg(m.size));
        }
    }
    for (std::size_t i = 0; i < m.signal_list.size(); ++i) {
        for (std::size_t j = i + 1; j < m.signal_list.size(); ++j) {
            if (!inside[i] || !inside[j] || !together(m, m.signal_list[i], m.signal_list[j])) {
                continue;
            }
            bool overlap = false;
            for (std::size_t w = 0; w < bits[i].size(); ++w) {
                overlap = overlap || (bits[i][w] & bits[j][w]) != 0;
            }
            if (overlap) {
                // Each overlapping pair is reported once, on the line of the signal described
                // later.
                problem(m.signal_list[j].line,
                        tr("сообщение %1: сигналы %2 и %3 занимают одни биты")
                            .arg(m.name, m.signal_list[i].name, m.signal_list[j].name));
            }
        }
    }
}

} // namespace

const Dbc_Message* Can_Database::find(std::uint32_t id, bool extended) const {
    // Builds the same key as message(): masked identifier plus bit 31 when extended.
    const auto found = by_id.find((id & id_mask) | (extended ? extended_mark : 0));
    return found == by_id.end() ? nullptr : &messages[found->second];
}

Can_Database read_dbc(QStringView text) {
    // Never fails; a text with faults still gives whatever it could read, with each fault in
    // problems.
    return Reader(text).read();
}

std::optional<std::int64_t> dbc_raw_value(const Dbc_Signal& signal, const std::uint8_t* data,
                                          int size) {
    // `data` must hold `size` bytes. Bits are numbered from the least significant bit of byte 0,
    // and the walk matches signal_bits().
    std::uint64_t value = 0;
    int pos = signal.start_bit;
    for (int i = 0; i < signal.length; ++i) {
        const int at = signal.little_endian ? signal.start_bit + i : pos;
        if (at < 0 || at / bits_per_byte >= size) {
            return std::nullopt;
        }
        const std::uint64_t bit = (data[at / bits_per_byte] >> (at % bits_per_byte)) & 1U;
        if (signal.little_endian) {
            value |= bit << i;
        } else {
            // Big-endian bits arrive most significant first, so each one shifts the value left.
            value = (value << 1) | bit;
            pos = pos % bits_per_byte == 0 ? pos + 2 * bits_per_byte - 1 : pos - 1;
        }
    }
    // Sign extension fills the high bits when the top bit is set: a signed 4-bit 0b1110 (14)
    // becomes -2. At 64 bits the value is already whole, and the shift would be by 64.
    if (signal.is_signed && signal.length < max_signal_bits &&
        (value >> (signal.length - 1)) != 0) {
        value |= ~std::uint64_t{0} << signal.length;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<double> dbc_physical_value(const Dbc_Signal& signal, const std::uint8_t* data,
                                         int size) {
    const std::optional<std::int64_t> raw = dbc_raw_value(signal, data, size);
    if (!raw) {
        return std::nullopt;
    }
    double value = 0;
    switch (signal.value_type) {
    case Dbc_Signal::Value_Type::float32:
        value = static_cast<double>(
            std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*raw))));
        break;
    case Dbc_Signal::Value_Type::float64:
        value = std::bit_cast<double>(static_cast<std::uint64_t>(*raw));
        break;
    case Dbc_Signal::Value_Type::integer:
        // An unsigned raw value goes through uint64, so values from 2^63 up stay positive.
        value = signal.is_signed ? static_cast<double>(*raw)
                                 : static_cast<double>(static_cast<std::uint64_t>(*raw));
        break;
    }
    // Raw 100 with factor 0.5 and offset -40 gives 10.
    return value * signal.factor + signal.offset;
}

std::vector<std::size_t> dbc_present_signals(const Dbc_Message& message, const std::uint8_t* data,
                                             int size) {
    const std::vector<Dbc_Signal>& list = message.signal_list;
    const auto index_of = [&list](const QString& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].name == name) {
                return i;
            }
        }
        return std::nullopt;
    };
    std::optional<std::size_t> plain_switch;
    // A signal that names no switch is selected by the first signal marked M, as in
    // selection_of().
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].mux == Dbc_Signal::Mux::multiplexor) {
            plain_switch = i;
            break;
        }
    }
    // A chain of switches longer than the message's signals is a loop: nothing of it is present.
    std::function<bool(std::size_t, std::size_t)> present = [&](std::size_t i,
                                                                std::size_t depth) -> bool {
        // Unmultiplexed signals, the plain switch included, are always present. A multiplexed one
        // needs its switch present, not itself, and readable from these bytes.
        const Dbc_Signal& s = list[i];
        if (s.mux != Dbc_Signal::Mux::multiplexed) {
            return true;
        }
        if (depth > list.size()) {
            return false;
        }
        const std::optional<std::size_t> switch_index =
            s.mux_switch.isEmpty() ? plain_switch : index_of(s.mux_switch);
        if (!switch_index || *switch_index == i || !present(*switch_index, depth + 1)) {
            return false;
        }
        const std::optional<std::int64_t> selector = dbc_raw_value(list[*switch_index], data, size);
        if (!selector) {
            return false;
        }
        if (s.mux_switch.isEmpty()) {
            // A plain switch must equal mux_value exactly. A named switch must fall in one of its
            // closed ranges.
            return *selector == s.mux_value;
        }
        for (const auto& [from, to] : s.mux_ranges) {
            if (*selector >= from && *selector <= to) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::size_t> shown;
    // Indices come back in the message's signal order; each is resolved anew, with no memo.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (present(i, 0)) {
            shown.push_back(i);
        }
    }
    return shown;
}

namespace {

QString json_string(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + u'"';
}

QString json_number(double value) {
    // Shortest form that reads back to the same double. NaN and infinities become null, since JSON
    // has no such numbers.
    return std::isfinite(value) ? QString::number(value, 'g', QLocale::FloatingPointShortest)
                                : QStringLiteral("null");
}

} // namespace

// One object: "t" in seconds or null, "id" as lowercase hex, the message's name, each present
// signal's physical value, and under "text" the value name for each signal whose raw value has
// one.
QString frame_json(const Can_Database& db, std::optional<double> time_s, const CanFrame& frame) {
    const bool extended = frame.ide == CanFrame::ide_extended;
    const std::uint32_t id = extended ? frame.ext_id : frame.std_id;
    QString out = QStringLiteral("{\"t\": ") +
                  (time_s ? json_number(*time_s) : QStringLiteral("null")) +
                  QStringLiteral(", \"id\": \"0x") + QString::number(id, 16) + u'"';
    const Dbc_Message* message =
        frame.rtr == CanFrame::rtr_remote ? nullptr : db.find(id, extended);
    if (message == nullptr) {
        return out + QStringLiteral(", \"message\": null, \"signals\": {}, \"text\": {}}");
    }
    // The DLC is capped at max_dlc, so no signal reads past the frame's data array.
    const int size = std::min<int>(frame.dlc, CanFrame::max_dlc);
    QStringList values;
    QStringList texts;
    for (const std::size_t index : dbc_present_signals(*message, frame.data.data(), size)) {
        const Dbc_Signal& s = message->signal_list[index];
        const std::optional<double> value = dbc_physical_value(s, frame.data.data(), size);
        if (!value) {
            continue; // beyond the bytes this frame carries
        }
        values << json_string(s.name) + QStringLiteral(": ") + json_number(*value);
        // The dereference holds because dbc_physical_value just read the same raw value from the
        // same bytes.
        if (const auto name = s.value_names.find(*dbc_raw_value(s, frame.data.data(), size));
            name != s.value_names.end()) {
            texts << json_string(s.name) + QStringLiteral(": ") + json_string(name->second);
        }
    }
    return out + QStringLiteral(", \"message\": ") + json_string(message->name) +
           QStringLiteral(", \"signals\": {") + values.join(QStringLiteral(", ")) +
           QStringLiteral("}, \"text\": {") + texts.join(QStringLiteral(", ")) +
           QStringLiteral("}}");
}
