// Software triggers (matching, the one-shot chain, the counter, editing, storing) and the
// display-text blocks.
#include <QtTest>

#include "can/can_text.h"
#include "can/can_trigger.h"
#include "can/display_text.h"
#include "printers.h"

// Registers CanTrigger with the meta-type system so QList<CanTrigger> can be a QTest data column,
// as the triggers column of matching_data is, and be read back with QFETCH.
Q_DECLARE_METATYPE(CanTrigger)

namespace {

// Two one-byte data frames on standard identifiers 0x100 and 0x200. pattern_x and pattern_y below
// each occur in exactly one of them and pattern_z in neither, so a row picks which trigger matches
// by choosing the frame.
const QString frame_x = QStringLiteral("ID: STD=0x100   RTR: DATA   DLC: 1   DATA: 0x1");
const QString frame_y = QStringLiteral("ID: STD=0x200   RTR: DATA   DLC: 1   DATA: 0x2");
const QString pattern_x = QStringLiteral("STD=0x100");
const QString pattern_y = QStringLiteral("STD=0x200");
const QString pattern_z = QStringLiteral("STD=0x300");

// The head unit's dialogue with the display: an acknowledgement 0x1n answered with 0xb(n+1).
const QString ack_pattern = QStringLiteral("ID: STD=0x681   RTR: DATA   DLC: 3   DATA: 0x1{i}");
// Reply template for the counter form. The counter is the low digit of the frame's first data
// byte, and {i+1} becomes that digit plus one, kept to four bits. For example, frame 0x15 gives
// counter 5 and reply "...DATA: 0xb6".
const QString ack_reply = QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xb{i+1}");
// Formats the head unit's three-byte frame with the first byte in lower-case hex and no padding,
// so 0x15 gives "DATA: 0x15 0x0 0x0". This matches the spelling of the "0x1{i}" in ack_pattern,
// and matching is case-sensitive.
QString ack_frame(std::uint8_t first_byte) {
    return QStringLiteral("ID: STD=0x681   RTR: DATA   DLC: 3   DATA: 0x%1 0x0 0x0")
        .arg(static_cast<uint>(first_byte), 0, 16);
}
// The reply expected for a given counter digit, e.g. u'6' gives "DATA: 0xb6".
QString reply_with(QChar digit) {
    return QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xb") + digit;
}

// Every trigger built here has the name "t", so two built from the same arguments compare equal.
// rows_outside_the_list_change_nothing relies on that when it compares the whole list.
CanTrigger trigger(const QString& recv, const QString& send, bool one_shot = false,
                   bool enabled = true) {
    return {QStringLiteral("t"), enabled, one_shot, recv, send};
}

// Appends in the given order. That order decides the order of replies and which one-shot is the
// first armed one.
Trigger_List list_of(const QList<CanTrigger>& triggers) {
    Trigger_List list;
    for (const CanTrigger& t : triggers) {
        list.append(t);
    }
    return list;
}

// The enabled flag of each trigger in list order. The check switches one-shots off as they fire,
// so this shows that side effect after a feed.
QList<bool> enabled_flags(const Trigger_List& list) {
    QList<bool> flags;
    for (const CanTrigger& t : list.all()) {
        flags << t.enabled;
    }
    return flags;
}

// Feeds frame lines through the check with the master switch on, as the receive path does: the
// text is the one the writer makes of the frame. Replies are logged as "<frame index>: <reply>".
struct Feed {
    // One "<frame index>: <reply>" entry per reply, in the order the callback received them.
    QStringList sent;
    // One entry per frame: what check returned. In the rows it is true only on frames where a
    // one-shot switched itself off.
    QList<bool> changed;
};
// Returns every reply and every change flag. Callers that only need the replies take .sent.
Feed feed(Trigger_List& list, const QStringList& lines, bool triggers_enabled = true) {
    Feed out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line is parsed and then written back out, so patterns are matched against the
        // writer's spelling of the frame and not the input line's spelling.
        const CanFrame frame = can_text_line_frame(lines[i]).value();
        out.changed << list.check(can_frame_to_text(frame), frame, triggers_enabled,
                                  [&](QStringView reply) {
                                      QString line = QString::number(i);
                                      line += u": ";
                                      line += reply;
                                      out.sent << line;
                                  });
    }
    return out;
}

// Display frames in short: "<sequence byte>/<dlc>" each.
QStringList frame_marks(const QString& frames) {
    // Every frame in the block must be on standard identifier 0x680. The first data byte is
    // printed as two hex digits so the high and low digits of the sequence byte read apart, e.g.
    // "0x2e/2".
    QStringList marks;
    can_text_frames(frames, [&](const CanFrame& f, QStringView) {
        QVERIFY(f.std_id == 0x680 && f.ide == CanFrame::ide_standard);
        marks << QStringLiteral("0x%1/%2")
                     .arg(static_cast<uint>(f.data[0]), 2, 16, QChar(u'0'))
                     .arg(static_cast<uint>(f.dlc));
    });
    return marks;
}
// A block in short: its frames, then "more" or "end".
QString describe(const Display_Block& block) {
    // Appends "more" when another block follows this one and "end" when the text is finished, so
    // one string compares the frames and the flag together.
    return (frame_marks(block.frames)
            << (block.more ? QStringLiteral("more") : QStringLiteral("end")))
        .join(u' ');
}

} // namespace

// QTest runs the private slots in the order they are declared, and each *_data slot feeds rows to
// the slot of the same name without the suffix.
class Tst_Can_Tools : public QObject {
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void counter_reply_data();
    void counter_reply();
    void enable_all_one_shots_rearms_the_chain();
    void add_numbers_after_delete();
    void an_edit_matches_from_the_next_frame();
    void replies_see_the_list_as_it_is_now();
    void rows_outside_the_list_change_nothing();
    void pattern_search_agrees_with_contains_data();
    void pattern_search_agrees_with_contains();
    void stored_lists_round_trip();
    void stored_lists_data();
    void stored_lists();

    void blocks_data();
    void blocks();
    void block_frame_line();
    void queueing_again_keeps_only_the_new_text();
    void line_longer_than_a_frame_is_refused();
    void direct_data();
    void direct();
    void counter_is_four_bits();
    void uni_default_is_text_1_then_text_2();
};

// Each row gives the triggers, the master switch, the frames fed and three expected results: the
// reply lines, check's return value per frame, and the enabled flags afterwards.
void Tst_Can_Tools::matching_data() {
    QTest::addColumn<QList<CanTrigger>>("triggers");
    QTest::addColumn<bool>("master");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<bool>>("changed");
    QTest::addColumn<QList<bool>>("enabled_after");

    // Three armed one-shots on X, Y and Z. In the chain row the frames are Y, X, Y. Frame 0 (Y)
    // does not match X, the first armed one. Frame 1 fires "first" and disarms X. Frame 2 then
    // fires "second". Z never sees its frame and stays on.
    const QList<CanTrigger> chain{trigger(pattern_x, "first", true),
                                  trigger(pattern_y, "second", true),
                                  trigger(pattern_z, "third", true)};

    // With the master switch off, check returns false and even the one-shot keeps its enabled
    // flag.
    QTest::newRow("master switch off: nothing fires, nothing switches off")
        << QList<CanTrigger>{trigger("", "plain"), trigger("", "once", true)} << false
        << QStringList{frame_x} << QStringList{} << QList<bool>{false} << QList<bool>{true, true};
    // An empty pattern is contained in every text. A plain trigger never switches itself off, so
    // check reports no change on either frame.
    QTest::newRow("empty pattern fires on every frame")
        << QList<CanTrigger>{trigger("", "A")} << true << QStringList{frame_x, frame_y}
        << QStringList{"0: A", "1: A"} << QList<bool>{false, false} << QList<bool>{true};
    // The disabled trigger is skipped, and its false flag survives the feed unchanged.
    QTest::newRow("a disabled trigger is passed over")
        << QList<CanTrigger>{trigger("", "off", false, false), trigger(pattern_x, "on")} << true
        << QStringList{frame_x} << QStringList{"0: on"} << QList<bool>{false}
        << QList<bool>{false, true};
    // "std" in lower case is not found in "STD=0x100", so no reply goes out.
    QTest::newRow("the pattern is case-sensitive")
        << QList<CanTrigger>{trigger("std=0x100", "A")} << true << QStringList{frame_x}
        << QStringList{} << QList<bool>{false} << QList<bool>{true};
    // Only the first armed one-shot is looked at: Y waits until X has fired the first.
    QTest::newRow("one-shot chain")
        << chain << true << QStringList{frame_y, frame_x, frame_y}
        << QStringList{"1: first", "2: second"} << QList<bool>{false, true, true}
        << QList<bool>{false, false, true};
    // The armed one-shot waiting for X does not hold back a plain trigger below it. B fires on
    // both Y frames while the one-shot stays armed.
    QTest::newRow("a plain trigger below an armed one-shot is still looked at")
        << QList<CanTrigger>{trigger(pattern_x, "once", true), trigger(pattern_y, "B")} << true
        << QStringList{frame_y, frame_y} << QStringList{"0: B", "1: B"} << QList<bool>{false, false}
        << QList<bool>{true, true};
    // One frame matches all three triggers. "DLC: 1" is in frame_x's text, and the one-shot
    // switching off makes check return true.
    QTest::newRow("replies go out in list order")
        << QList<CanTrigger>{trigger("", "A"), trigger(pattern_x, "once", true),
                             trigger("DLC: 1", "C")}
        << true << QStringList{frame_x} << QStringList{"0: A", "0: once", "0: C"}
        << QList<bool>{true} << QList<bool>{true, false, true};
    // ack_pattern contains "{i}", which selects the counter form. Frame 0x15 passes the fixed
    // "0x1" digit, its counter is 5, and the reply's {i+1} becomes 6.
    QTest::newRow("head unit: 0x15 answered with 0xb6")
        << QList<CanTrigger>{trigger(ack_pattern, ack_reply)} << true
        << QStringList{ack_frame(0x15)} << QStringList{"0: " + reply_with(u'6')}
        << QList<bool>{false} << QList<bool>{true};
    // Counter 0xf plus one is 16, which four bits hold as 0, so the reply ends in "0xb0".
    QTest::newRow("counter wraps: 0x1f + 1 is 0")
        << QList<CanTrigger>{trigger(ack_pattern, ack_reply)} << true
        << QStringList{ack_frame(0x1F)} << QStringList{"0: " + reply_with(u'0')}
        << QList<bool>{false} << QList<bool>{true};
    // The reply template is rewritten to {i-1}. Counter 0 minus one is -1, which four bits hold as
    // f.
    QTest::newRow("counter wraps: 0x10 - 1 is f")
        << QList<CanTrigger>{trigger(ack_pattern, QString(ack_reply).replace("i+1", "i-1"))} << true
        << QStringList{ack_frame(0x10)} << QStringList{"0: " + reply_with(u'f')}
        << QList<bool>{false} << QList<bool>{true};
    // Frame 0x25 fails because its high digit is 2, not the pattern's fixed 1. The second frame
    // has the right byte but "DLC: 1" where the pattern needs "DLC: 3", so it fails too.
    QTest::newRow("counter form: same identifier, pattern not contained")
        << QList<CanTrigger>{trigger(ack_pattern, ack_reply)} << true
        << QStringList{ack_frame(0x25), "ID: STD=0x681   RTR: DATA   DLC: 1   DATA: 0x15"}
        << QStringList{} << QList<bool>{false, false} << QList<bool>{true};
    // The one-shot fires on 0x15 and switches off, so it ignores 0x16. That gives the change flags
    // true then false.
    QTest::newRow("counter form one-shot switches off when it fires")
        << QList<CanTrigger>{trigger(ack_pattern, ack_reply, true)} << true
        << QStringList{ack_frame(0x15), ack_frame(0x16)} << QStringList{"0: " + reply_with(u'6')}
        << QList<bool>{true, false} << QList<bool>{false};
    // With no placeholder in the reply, the counter form still matches and sends frame_y verbatim.
    QTest::newRow("counter form without placeholder sends its reply unchanged")
        << QList<CanTrigger>{trigger(ack_pattern, frame_y)} << true << QStringList{ack_frame(0x15)}
        << QStringList{"0: " + frame_y} << QList<bool>{false} << QList<bool>{true};
    // In a reply, {i} without a sign is replaced by the counter itself: 5 from frame 0x15.
    QTest::newRow("short placeholder {i} is the counter itself")
        << QList<CanTrigger>{trigger(ack_pattern, "DATA: 0xb{i} 0x1")} << true
        << QStringList{ack_frame(0x15)} << QStringList{"0: DATA: 0xb5 0x1"} << QList<bool>{false}
        << QList<bool>{true};
}

// Builds the list from the row, feeds the row's frames with the row's master switch, and checks
// the replies, the per-frame results and the final enabled flags.
void Tst_Can_Tools::matching() {
    QFETCH(QList<CanTrigger>, triggers);
    QFETCH(bool, master);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, sent);
    QFETCH(QList<bool>, changed);
    QFETCH(QList<bool>, enabled_after);
    Trigger_List list = list_of(triggers);
    const Feed got = feed(list, frames, master);
    QCOMPARE(got.sent, sent);
    QCOMPARE(got.changed, changed);
    QCOMPARE(enabled_flags(list), enabled_after);
}

// Drives the reply builder directly. From "{i" it replaces five characters, or three when they are
// "{i}", and only at the first occurrence. The digit after + or - is read as hexadecimal, and the
// result is one lower-case hex digit kept to four bits.
void Tst_Can_Tools::counter_reply_data() {
    QTest::addColumn<QString>("send_msg");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("reply");
    QTest::newRow("plus one") << "0xb{i+1} 0x2" << 5 << "0xb6 0x2";
    // 7 plus a (10) is 17, and four bits keep 1.
    QTest::newRow("plus a wraps") << "0x{i+a}" << 7 << "0x1";
    QTest::newRow("minus one wraps") << "0x{i-1}" << 0 << "0xf";
    QTest::newRow("upper-case digit") << "0x{i+F}" << 1 << "0x0";
    QTest::newRow("other sign leaves the counter") << "0x{i*3}" << 9 << "0x9";
    // z is not a hexadecimal digit, so it adds 0 and the counter 4 is printed unchanged.
    QTest::newRow("digit not hexadecimal counts 0") << "0x{i+z}" << 4 << "0x4";
    // The five characters "{i+1x" are replaced by 2+1 = 3 even though they are not a well-formed
    // placeholder, leaving "0x3y".
    QTest::newRow("five characters go, whatever they are") << "0x{i+1xy" << 2 << "0x3y";
    // Counter 12 prints as the single digit c, and " 0x7" after the three-character form is kept.
    QTest::newRow("short form loses only its three") << "0x{i} 0x7" << 12 << "0xc 0x7";
    QTest::newRow("only the first placeholder") << "0x{i+1} 0x{i+1}" << 3 << "0x4 0x{i+1}";
    // Only "{i+" is left at the end with no digit, so the counter 5 is written as it is.
    QTest::newRow("cut short at the end") << "0xb{i+" << 5 << "0xb5";
    QTest::newRow("mark alone at the end") << "{i" << 10 << "a";
    QTest::newRow("no placeholder") << "0xb1" << 3 << "0xb1";
}

// The data column holds an int, so it is cast to the 8-bit counter type the builder takes.
void Tst_Can_Tools::counter_reply() {
    QFETCH(QString, send_msg);
    QFETCH(int, counter);
    QFETCH(QString, reply);
    QCOMPARE(can_trigger_counter_reply(send_msg, static_cast<std::uint8_t>(counter)), reply);
}

// After X and Y have fired, both one-shots are off, and the plain trigger was off from the start.
void Tst_Can_Tools::enable_all_one_shots_rearms_the_chain() {
    Trigger_List list =
        list_of({trigger(pattern_x, "first", true), trigger(pattern_y, "second", true),
                 trigger(pattern_x, "plain, off", false, false)});
    feed(list, {frame_x, frame_y});
    QCOMPARE(enabled_flags(list), (QList<bool>{false, false, false}));

    // Returns true because it re-armed something. It switches on only one-shots, so the plain
    // trigger stays off. A second call finds nothing to re-arm and returns false.
    QVERIFY(list.enable_all_one_shots());
    QCOMPARE(enabled_flags(list), (QList<bool>{true, true, false}));
    QVERIFY(!list.enable_all_one_shots());
    QCOMPARE(feed(list, {frame_x}).sent, QStringList{"0: first"});
}

// add_new returns the index of the row it appended.
void Tst_Can_Tools::add_numbers_after_delete() {
    Trigger_List list;
    QCOMPARE(list.add_new(), qsizetype{0});
    QCOMPARE(list.add_new(), qsizetype{1});
    // The name counter only goes up: after two adds and a removal, the third trigger is "Trigger
    // 3", not a reuse of "Trigger 2".
    QVERIFY(list.remove(1));
    QCOMPARE(list.add_new(), qsizetype{1});
    QCOMPARE(list.at(1).name, QStringLiteral("Trigger 3"));
    QCOMPARE(list.name_counter(), 3);
    // A new trigger is disabled, not a one-shot, and has empty patterns.
    QCOMPARE(list.at(1), (CanTrigger{QStringLiteral("Trigger 3"), false, false, {}, {}}));

    list.clear();
    // The next name is the stored counter plus one, so 7 gives "Trigger 8".
    list.set_name_counter(7); // as loaded from the settings
    list.add_new();
    QCOMPARE(list.at(0).name, QStringLiteral("Trigger 8"));
}

// An edit made with replace applies from the next checked frame, including a switch between the
// plain form and the counter form.
void Tst_Can_Tools::an_edit_matches_from_the_next_frame() {
    Trigger_List list = list_of({trigger(pattern_x, "A")});
    QCOMPARE(feed(list, {frame_y}).sent, QStringList{});

    CanTrigger edited = list.at(0);
    edited.recv_msg = pattern_y;
    QVERIFY(list.replace(0, edited));
    QCOMPARE(feed(list, {frame_y}).sent, QStringList{"0: A"});

    // From the plain to the counter form and back.
    QVERIFY(list.replace(0, trigger(ack_pattern, ack_reply)));
    QCOMPARE(feed(list, {ack_frame(0x13)}).sent, QStringList{"0: " + reply_with(u'4')});
    // ack_reply used as a receive pattern names identifier 0x680, so the 0x681 frame matches it
    // neither as text nor in the counter form.
    QVERIFY(list.replace(0, trigger(ack_reply, "plain")));
    QCOMPARE(feed(list, {ack_frame(0x13)}).sent, QStringList{});
}

// check walks the list as it stands while the replies are being sent, so edits made from the
// callback apply to the triggers not yet reached.
void Tst_Can_Tools::replies_see_the_list_as_it_is_now() {
    Trigger_List list = list_of({trigger("", "A"), trigger("", "B"), trigger("", "C")});
    const CanFrame frame = can_text_line_frame(frame_x).value();
    const QString text = can_frame_to_text(frame);

    // The first reply switches the second trigger off: it is not looked at any more.
    QStringList sent;
    // check returns false here because it reports only one-shots it switched off itself, not edits
    // the callback made.
    QVERIFY(!list.check(text, frame, true, [&](QStringView reply) {
        sent << reply.toString();
        if (reply == u"A") {
            CanTrigger off = list.at(1);
            off.enabled = false;
            QVERIFY(list.replace(1, off));
        }
    }));
    QCOMPARE(sent, (QStringList{"A", "C"}));

    // A reply that empties the list ends the walk.
    sent.clear();
    QVERIFY(!list.check(text, frame, true, [&](QStringView reply) {
        sent << reply.toString();
        list.clear();
    }));
    QCOMPARE(sent, QStringList{"A"});
    QVERIFY(list.empty());
}

// -1 and one past the end (1 here) are both rejected: remove and replace return false and leave
// the list as it was.
void Tst_Can_Tools::rows_outside_the_list_change_nothing() {
    Trigger_List list = list_of({trigger(pattern_x, "A")});
    for (const qsizetype row : {qsizetype{-1}, qsizetype{1}}) {
        QVERIFY(!list.remove(row));
        QVERIFY(!list.replace(row, trigger("", "B")));
    }
    // The list still holds only the original trigger, and it still ignores frame Y.
    QCOMPARE(list.all(), QList<CanTrigger>{trigger(pattern_x, "A")});
    QCOMPARE(feed(list, {frame_y}).sent, QStringList{});
}

// to_lists splits the triggers into parallel string lists, with flags written as "true"/"false"
// and multi-line send text kept whole.
void Tst_Can_Tools::stored_lists_round_trip() {
    Trigger_List list;
    list.append({"first", true, false, ack_pattern, ack_reply + "\n" + frame_x});
    list.append({"second", false, true, "", ""});
    const Trigger_Lists lists = list.to_lists();
    QCOMPARE(lists.names, (QStringList{"first", "second"}));
    QCOMPARE(lists.enabled, (QStringList{"true", "false"}));
    QCOMPARE(lists.one_shot, (QStringList{"false", "true"}));
    QCOMPARE(lists.send[0], ack_reply + "\n" + frame_x);

    Trigger_List loaded;
    QVERIFY(loaded.set_from_lists(lists));
    QCOMPARE(loaded.all(), list.all());
    // Loaded triggers match like the ones stored.
    QCOMPARE(feed(loaded, {ack_frame(0x11)}).sent,
             QStringList{"0: " + reply_with(u'2') + "\n" + frame_x});
}

// Loading reads the flags the way QSettings reads a bool: empty, "0" and "FALSE" are false; "1",
// "true" and "yes" are true. Any list of a different length means nothing is loaded.
void Tst_Can_Tools::stored_lists_data() {
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("one_shot");
    QTest::addColumn<int>("send_count");
    QTest::addColumn<QList<bool>>("loaded_enabled"); // empty: nothing loaded
    QTest::newRow("flags as QSettings reads a bool")
        << QStringList{"", "0", "FALSE", "1", "true", "yes"}
        << QStringList{"false", "false", "false", "false", "false", "false"} << 6
        << QList<bool>{false, false, false, true, true, true};
    QTest::newRow("one list shorter: nothing loaded")
        << QStringList{"true", "true", "true"} << QStringList{"false", "false", "false"} << 2
        << QList<bool>{};
    QTest::newRow("flag list missing: nothing loaded")
        << QStringList{"true"} << QStringList{} << 1 << QList<bool>{};
    QTest::newRow("all empty: nothing loaded")
        << QStringList{} << QStringList{} << 0 << QList<bool>{};
}

// The names and recv lists follow the length of enabled. send_count alone can make send disagree
// with the others.
void Tst_Can_Tools::stored_lists() {
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, one_shot);
    QFETCH(int, send_count);
    QFETCH(QList<bool>, loaded_enabled);
    Trigger_Lists lists;
    lists.enabled = enabled;
    lists.one_shot = one_shot;
    for (qsizetype i = 0; i < enabled.size(); ++i) {
        lists.names << QStringLiteral("Trigger %1").arg(i + 1);
        lists.recv << pattern_x;
    }
    for (int i = 0; i < send_count; ++i) {
        lists.send << frame_y;
    }

    // The trigger that was there before loading is gone afterwards even when loading fails, since
    // the expected flags and names are then empty.
    Trigger_List list = list_of({trigger("", "left over")});
    QCOMPARE(list.set_from_lists(lists), !loaded_enabled.isEmpty());
    QCOMPARE(enabled_flags(list), loaded_enabled);
    QCOMPARE(list.to_lists().names, loaded_enabled.isEmpty() ? QStringList{} : lists.names);
}

// In the expected marks, a frame that is not last in its block has high digit 2. The block's last
// frame has 0 when another block follows and 1 when the text ends. The low digit is the counter,
// which rises by one per frame modulo 16, and dlc is one more than the line's byte count.
void Tst_Can_Tools::blocks_data() {
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<int>("counter_after");
    QTest::newRow("four lines at counter 14: one block")
        << 14 << "0x1\n0x2\n0x3\n0x4" << QStringList{"0x2e/2 0x2f/2 0x20/2 0x11/2 end"} << 2;
    QTest::newRow("five lines: a 0x0-marked block, then a 0x1-marked one")
        << 0 << "0x1\n0x2\n0x3\n0x4\n0x5"
        << QStringList{"0x20/2 0x21/2 0x22/2 0x03/2 more", "0x14/2 end"} << 5;
    QTest::newRow("counter 15 runs on to 0")
        << 15 << "0x1\n0x2" << QStringList{"0x2f/2 0x10/2 end"} << 1;
    QTest::newRow("three tokens, then a trailing blank: one more")
        << 0 << "0x1 0x2 0x3\n0x1 0x2 0x3 " << QStringList{"0x20/4 0x11/5 end"} << 2;
    QTest::newRow("start text at counter 4")
        << 4 << can_text_uni_default.toString()
        << QStringList{"0x24/8 0x25/8 0x26/8 0x07/8 more", "0x28/8 0x29/8 0x2a/8 0x1b/3 end"} << 12;
    QTest::newRow("two empty lines in a row leave none") << 0 << "0x1\n\n\n0x2\n"
                                                         << QStringList{"0x20/2 0x11/2 end"} << 2;
    QTest::newRow("a line of blanks stays") << 0 << " " << QStringList{"0x10/3 end"} << 1;
    QTest::newRow("empty queue: no frames") << 6 << "\n\n" << QStringList{"end"} << 6;
}

// After the last expected block the queue must be empty and the counter advanced. A further
// send_block gives an empty default block.
void Tst_Can_Tools::blocks() {
    QFETCH(int, counter);
    QFETCH(QString, text);
    QFETCH(QStringList, blocks);
    QFETCH(int, counter_after);
    Display_Text display;
    display.set_counter(counter);
    QVERIFY(display.queue_text(text));
    QVERIFY(display.start_pending());
    for (const QString& expected : blocks) {
        QCOMPARE(describe(display.send_block()), expected);
    }
    QVERIFY(display.queue().isEmpty());
    QCOMPARE(int{display.counter()}, counter_after);
    QCOMPARE(display.send_block(), Display_Block{});
}

// The frames of a block are text, one newline-terminated line per frame, lines_per_block of them,
// and the first line parses back to the frame built below.
void Tst_Can_Tools::block_frame_line() {
    Display_Text display;
    display.set_counter(4);
    QVERIFY(display.queue_text(can_text_uni_default));
    const QString frames = display.send_block().frames;
    QVERIFY(frames.startsWith(
        u"ID: STD=0x680   RTR: DATA   DLC: 8   DATA: 0x24 0x09 0x00 0x60 0x09 0x00 0x00 0x00\n"
        u"ID: STD=0x680   RTR: DATA   DLC: 8   DATA: 0x25 0x00 0x00 0x6e"));
    QVERIFY(frames.endsWith(u"DATA: 0x7 0x46 0x4d 0xa0 0x31 0x61 0x07 0x02\n"));
    QCOMPARE(frames.count(u'\n'), Display_Text::lines_per_block);

    CanFrame first;
    first.std_id = 0x680;
    first.dlc = 8;
    first.data = {0x24, 0x09, 0x00, 0x60, 0x09, 0x00, 0x00, 0x00};
    QCOMPARE(can_text_first_frame(frames).value(), first);
}

// A second queue_text replaces the whole queue. The one-line text becomes one frame at counter 0,
// last of its text, with two bytes plus the sequence byte.
void Tst_Can_Tools::queueing_again_keeps_only_the_new_text() {
    Display_Text display;
    QVERIFY(display.queue_text(u"0x1\n0x2\n0x3\n0x4\n0x5"));
    QVERIFY(display.queue_text(u"0x7 0x8"));
    QCOMPARE(display.queue(), QStringList{"0x7 0x8"});
    QVERIFY(display.start_pending());
    QCOMPARE(describe(display.send_block()), QStringLiteral("0x10/3 end"));
}

// Eight bytes after the sequence byte would need a length of 9: nothing of the text goes.
void Tst_Can_Tools::line_longer_than_a_frame_is_refused() {
    Display_Text display;
    display.set_counter(3);
    QVERIFY(display.queue_text(u"0x1"));
    const QStringView long_text = u"0x1 0x2 0x3 0x4 0x5 0x6 0x7\n\n0x1 0x2 0x3 0x4 0x5 0x6 0x7 0x8";
    QCOMPARE(Display_Text::first_long_line(long_text), 3);
    QCOMPARE(Display_Text::first_long_line(u"0x1 0x2 0x3 0x4 0x5 0x6 0x7"), 0);
    // The refused text changes nothing: the queue, the direct frames and the counter all stay as
    // they were.
    QVERIFY(!display.queue_text(long_text));
    QCOMPARE(display.queue(), QStringList{"0x1"});
    QCOMPARE(display.direct_text(long_text), QString());
    QCOMPARE(int{display.counter()}, 3);
}

// Direct frames come out in one run without blocks. The last frame's high digit is 0, not the 1
// that ends a queued text.
void Tst_Can_Tools::direct_data() {
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frames");
    QTest::newRow("Text 1 at counter 0")
        << 0 << can_text_1_default.toString() << "0x20/8 0x21/8 0x22/8 0x03/8";
    QTest::newRow("Text 2 at counter 15")
        << 15 << can_text_2_default.toString() << "0x2f/8 0x20/8 0x21/8 0x02/3";
    QTest::newRow("two empty lines in a row leave none") << 0 << "0x1\n\n\n0x2\n"
                                                         << "0x20/2 0x01/2";
    QTest::newRow("nothing to send") << 3 << "\n"
                                     << "";
}

// A queue and both flags are set up first, so the row can show that direct_text leaves them alone.
void Tst_Can_Tools::direct() {
    QFETCH(int, counter);
    QFETCH(QString, text);
    QFETCH(QString, frames);
    Display_Text display;
    display.set_counter(counter);
    QVERIFY(display.queue_text(u"0x9"));
    display.set_start_pending(false);
    display.set_more_pending(true);
    QCOMPARE(frame_marks(display.direct_text(text)).join(u' '), frames);
    // The queue and its flags are another sender's.
    QCOMPARE(display.queue(), QStringList{"0x9"});
    QVERIFY(!display.start_pending());
    QVERIFY(display.more_pending());
}

// The counter is kept modulo 16: 20 gives 4 and -1 gives 15.
void Tst_Can_Tools::counter_is_four_bits() {
    Display_Text display;
    QCOMPARE(int{display.counter()}, 0);
    display.set_counter(20);
    QCOMPARE(int{display.counter()}, 4);
    display.set_counter(-1);
    QCOMPARE(int{display.counter()}, 15);
}

// Empty lines are ignored when comparing, so only the frame lines themselves must agree.
void Tst_Can_Tools::uni_default_is_text_1_then_text_2() {
    QString halves = can_text_1_default.toString();
    halves += u'\n';
    halves += can_text_2_default;
    QCOMPARE(can_text_uni_default.toString().split(u'\n', Qt::SkipEmptyParts),
             halves.split(u'\n', Qt::SkipEmptyParts));
}

// The receive path's search gives what QStringView::contains gives, also for characters that
// share their low byte and for patterns at either end of the text.
void Tst_Can_Tools::pattern_search_agrees_with_contains_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    const QString line = QStringLiteral("ID: STD=0x681   RTR: DATA   DLC: 3   DATA: 0x15 0x1 0x2");
    QTest::newRow("empty pattern") << QString() << line;
    QTest::newRow("empty text") << QStringLiteral("ID") << QString();
    QTest::newRow("whole line") << line << line;
    QTest::newRow("longer than the text") << line + QLatin1Char(' ') << line;
    QTest::newRow("at the start") << QStringLiteral("ID: STD=0x681") << line;
    QTest::newRow("at the end") << QStringLiteral("0x1 0x2") << line;
    QTest::newRow("one character, last") << QStringLiteral("2") << line;
    QTest::newRow("repeated prefix") << QStringLiteral("0x1 0x2") << QStringLiteral("0x1 0x1 0x2");
    QTest::newRow("other case") << QStringLiteral("data") << line;
    QTest::newRow("near miss") << QStringLiteral("STD=0x682") << line;
    // U+0141 and 'A' (0x41) share a low byte.
    QTest::newRow("shared low byte, absent")
        << QStringLiteral("x\u0141y") << QStringLiteral("xAy xAy");
    QTest::newRow("shared low byte, present")
        << QStringLiteral("x\u0141y") << QStringLiteral("xAy x\u0141y");
}

void Tst_Can_Tools::pattern_search_agrees_with_contains() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(Pattern_Search(pattern).found_in(text), QStringView(text).contains(pattern));

    // And over many small texts of a four-letter alphabet with a low-byte twin.
    const std::array<QChar, 4> letters{QLatin1Char('a'), QLatin1Char('b'), QChar(0x161),
                                       QLatin1Char(' ')};
    // The seed is fixed, so all 2000 rounds are the same on every run and a failing pair can be
    // reproduced.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        // A linear congruential step. The 32-bit arithmetic wraps modulo 2^32, and bits 16 to 30
        // give a value from 0 to 32767.
        state = state * 1103515245U + 12345U;
        return (state >> 16) & 0x7FFFU;
    };
    for (int round = 0; round < 2000; ++round) {
        QString p;
        QString t;
        // Patterns are 1 to 4 letters long and texts 0 to 11, so empty texts and texts shorter
        // than the pattern both occur.
        for (std::uint32_t n = 1 + next() % 4; n > 0; --n) {
            p += letters[next() % letters.size()];
        }
        for (std::uint32_t n = next() % 12; n > 0; --n) {
            t += letters[next() % letters.size()];
        }
        QCOMPARE(Pattern_Search(p).found_in(t), QStringView(t).contains(p));
    }
}

// Runs the test object without constructing an application object, so nothing in these tests may
// need one.
QTEST_APPLESS_MAIN(Tst_Can_Tools)
#include "tst_can_tools.moc"
