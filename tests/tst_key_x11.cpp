// Key strokes and global hot keys on a real X server: the test starts its own Xvfb, types into
// a window of its own that holds the focus, and presses hot keys with XTest.
#include <QCoreApplication>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

#include "buttons/global_hot_keys.h"
#include "buttons/key_syntax.h"
#include "buttons/x11_key_sender.h"
#include "key_player_fixture.h"
#include "x11_input_fixture.h"
#include "xvfb_fixture.h"

// X headers last: their macros clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Upper bound in milliseconds for each QTRY wait below; a wait ends as soon as its condition
// holds, so only a failing case waits this long.
constexpr int arrive_ms = 5000;

// Hot-key settings as the settings file gives them.
constexpr unsigned alt = 1;
constexpr unsigned control = 2;
constexpr unsigned shift = 4;
constexpr unsigned key_b = 'B';
constexpr unsigned key_v = 'V';
constexpr unsigned key_w = 'W';
// Used as a key that registration must refuse, both here and in the refusal case below.
constexpr unsigned key_without_keysym = 0x07;
constexpr unsigned key_f5 = 0x74;
constexpr unsigned key_1 = '1';
// A bit outside alt, control and shift; the data table below expects a letter with only this bit
// to be treated as a bare letter.
constexpr unsigned unknown_modifier = 0x10;
// Ids handed to register_hot_key and reported back as the first argument of the pressed signal,
// which ids() collects.
constexpr int id_volume_up = 101;
constexpr int id_subwoofer_up = 103;
constexpr int id_hard_mute = 105;
constexpr int id_spare = 106;

// A display name given to the open calls in the no-server row, where both opens must fail without
// logging anything.
const char* const no_server_display = ":65500";

// Passed to exec_on_own_display in main; need_x skips a case whenever it holds any name.
QStringList g_missing_tools;
// Filled by record_message only while that handler is installed; init empties it and cleanup
// uninstalls the handler, so each case counts only its own messages.
QStringList g_messages;

// Drops the type and context and keeps the text, so cases can count messages with
// QStringList::filter on a fragment such as "{NOPE}".
void record_message(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages << message;
}

// Moves a keysym from its key code to the highest key code without any, for as long as it
// lives.
class Moved_Key {
public:
    // Reads the whole keyboard map, where each key code owns a row of per_code keysyms, picks the
    // highest code whose row is all NoSymbol, then moves the keysym's row there and blanks the old
    // row. When the map cannot be read, no code is free or the keysym has no key, nothing changes
    // and code() returns 0.
    Moved_Key(Display* display, KeySym keysym) : display(display) {
        int min_code = 0;
        int max_code = 0;
        XDisplayKeycodes(display, &min_code, &max_code);
        // The map covers every code from min to max; with 8 and 255 that is 248 rows, each
        // per_code keysyms long.
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code),
                                          max_code - min_code + 1, &per_code);
        if (map == nullptr) {
            return;
        }
        // Row start of a code; with min_code 8 and per_code 7, code 10 starts at map + 14. Row
        // code + 1 is the end of row code, and for max_code that is one past the map's end, a
        // valid end pointer.
        const auto syms_of = [&](int code) {
            return map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
        };
        // Searching downward, the spare == 0 condition stops at the first empty row, which is the
        // highest one.
        for (int code = max_code; code >= min_code && spare == 0; --code) {
            if (std::all_of(syms_of(code), syms_of(code + 1),
                            [](KeySym s) { return s == NoSymbol; })) {
                spare = static_cast<KeyCode>(code);
            }
        }
        // Zero when no key code carries the keysym, and the move is then skipped.
        old_code = XKeysymToKeycode(display, keysym);
        if (spare != 0 && old_code != 0) {
            // Copied from the map read before any change, so the destructor can put this row back
            // as it was.
            old_syms.assign(syms_of(old_code), syms_of(old_code + 1));
            nothing.assign(old_syms.size(), NoSymbol);
            // The spare code gets the keysyms before the old code loses them, so between the two
            // requests the keysym sits on two codes and never on none.
            XChangeKeyboardMapping(display, spare, per_code, old_syms.data(), 1);
            XChangeKeyboardMapping(display, old_code, per_code, nothing.data(), 1);
            // Waits until the server has applied both changes, so whatever the test does next
            // already meets the new map.
            XSync(display, False);
        }
        XFree(map);
    }
    // Undoes the move in the same order: the old code regains its row before the spare code is
    // blanked again.
    ~Moved_Key() {
        if (!old_syms.empty()) {
            XChangeKeyboardMapping(display, old_code, per_code, old_syms.data(), 1);
            XChangeKeyboardMapping(display, spare, per_code, nothing.data(), 1);
            XSync(display, False);
        }
    }
    Moved_Key(const Moved_Key&) = delete;
    Moved_Key& operator=(const Moved_Key&) = delete;

    // Where the keysym is now; 0 when it could not be moved.
    KeyCode code() const { return old_syms.empty() ? 0 : spare; }

private:
    // Never closed here; it must stay open until the destructor has restored the map.
    Display* display;
    // Keysyms per key code as the server reported them; old_syms and nothing have this length.
    int per_code = 0;
    // Highest key code whose row was all NoSymbol; 0 when none was found or the map could not be
    // read.
    KeyCode spare = 0;
    KeyCode old_code = 0;
    // Non-empty only when the move happened, so it serves as the flag for code() and for the
    // destructor's restore.
    std::vector<KeySym> old_syms;
    std::vector<KeySym> nothing;
};

// Sets the keyboard layout of the test's display with setxkbmap, for as long as it lives; the
// US layout again at its end.
class Layout {
public:
    // The US layout is restored at the end only when this call succeeded.
    explicit Layout(const char* layout) { ok = set(layout); }
    ~Layout() {
        if (ok) {
            set("us");
        }
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    bool is_set() const { return ok; }

private:
    static bool set(const char* layout) {
        // Runs setxkbmap to completion on the display named by DISPLAY; only exit code 0 counts as
        // success, so a program that cannot start or that crashes gives false.
        return QProcess::execute(QStringLiteral("setxkbmap"),
                                 {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY"),
                                  QStringLiteral("-layout"), QString::fromLatin1(layout)}) == 0;
    }
    bool ok = false;
};

// The first argument of each pressed emission, in the order of arrival; cases compare whole lists,
// so an extra, missing or reordered press fails them.
QList<int> ids(const QSignalSpy& spy) {
    QList<int> out;
    for (const QList<QVariant>& args : spy) {
        out << args.at(0).toInt();
    }
    return out;
}

} // namespace

class Tst_Key_X11 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void key_names_are_x_keysyms();
    void sender_types_into_focused_window_data();
    void sender_types_into_focused_window();
    void sender_reports_each_unknown_name_once();
    void hot_keys_fire_whatever_the_locks_data();
    void hot_keys_fire_whatever_the_locks();
    void combination_held_by_another_client();
    void combination_refused_without_key_or_taken_by_another_id();
    void hot_key_follows_its_key_to_a_new_key_code();
    void sender_follows_a_changed_keyboard_map();
    void bare_key_that_types_is_not_grabbed_data();
    void bare_key_that_types_is_not_grabbed();
    void letters_on_a_layout_without_latin_data();
    void letters_on_a_layout_without_latin();
    void hot_key_that_loses_its_key_says_so();
    void nothing_without_display_data();
    void nothing_without_display();

private:
    void need_x();
};

// Clears the messages of the previous case before this one can record any.
void Tst_Key_X11::init() {
    g_messages.clear();
}

// The cases share one server: whatever a case pressed is released when it ends.
void Tst_Key_X11::cleanup() {
    // Restores the default handler first, so messages from later cases are not recorded; the check
    // then fails the case whenever held_on_display returns any text, and prints that text.
    qInstallMessageHandler(nullptr);
    const QString held = held_on_display();
    QVERIFY2(held.isEmpty(), qPrintable(QStringLiteral("still held down: ") + held));
}

void Tst_Key_X11::need_x() {
    // The skip message lists the missing tools separated by spaces.
    if (!g_missing_tools.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("not installed: ") + g_missing_tools.join(u' ')));
    }
}

// The tables hold keysym numbers, written without Xlib: each must be a key X knows by name.
void Tst_Key_X11::key_names_are_x_keysyms() {
    need_x();
    // Each keysym in the name table must be one the X library can name; the failure message is the
    // table's name for it.
    for (const Key_Name& k : key_names()) {
        QVERIFY2(XKeysymToString(k.keysym) != nullptr, k.name);
    }
    // Every value of a byte, 0 through 255.
    constexpr unsigned virtual_key_count = 256;
    int found = 0;
    for (unsigned vk = 0; vk < virtual_key_count; ++vk) {
        // A zero keysym means the virtual key has no entry, and it is skipped; a failure prints
        // the virtual key in hex.
        if (const std::uint32_t keysym = virtual_key_keysym(vk)) {
            QVERIFY2(XKeysymToString(keysym) != nullptr, qPrintable(QString::number(vk, 16)));
            ++found;
        }
    }
    // Without this, a table that maps no virtual key at all would pass the loop.
    QVERIFY(found > 0);
}

// Rows give text in the key syntax, the text the window must show, and whether Caps Lock is on.
// For "{a 3}{BS}+x": three a's, one erased by backspace, then Shift with x gives X, so "aaX".
void Tst_Key_X11::sender_types_into_focused_window_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("caps_lock");
    QTest::newRow("letters, enter, a letter the keyboard lacks")
        << QStringLiteral("ab{ENTER}ж") << QStringLiteral("ab\nж") << false;
    QTest::newRow("shifted characters") << "Mixed Case, 42{!}"
                                        << "Mixed Case, 42!" << false;
    QTest::newRow("lacking letters between others")
        << QStringLiteral("ж{a 2}жжb") << QStringLiteral("жaaжжb") << false;
    QTest::newRow("repeat, backspace, shift prefix") << "{a 3}{BS}+x"
                                                     << "aaX" << false;
    QTest::newRow("shift held") << "{SHIFT down}ab{SHIFT up}c"
                                << "ABc" << false;
    QTest::newRow("control, alt, win prefixes") << "^c!{TAB}#{ENTER}"
                                                << "^c!\t#\n"
                                                << false;
    QTest::newRow("media keys") << "{VOLUME_UP}{MEDIA_NEXT}"
                                << "<XF86AudioRaiseVolume><XF86AudioNext>" << false;
    QTest::newRow("caps lock on: case as written") << "abC"
                                                   << "abC" << true;
}

void Tst_Key_X11::sender_types_into_focused_window() {
    need_x();
    QFETCH(QString, text);
    QFETCH(QString, received);
    QFETCH(bool, caps_lock);
    // Each row sets the lock state itself, 0 when Caps Lock is off, so no row depends on the state
    // a previous row left behind.
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    keyboard.set_locks(caps_lock ? LockMask : 0);
    Typing_Window window;
    QVERIFY(window.open());
    const std::unique_ptr<X11_Key_Sender> sender = X11_Key_Sender::open();
    QVERIFY(sender);

    type_action(*sender, text);
    QTRY_COMPARE_WITH_TIMEOUT(window.text(), received, arrive_ms);
    // The sender must leave Caps Lock as it found it, whether that was on or off.
    QCOMPARE(keyboard.locked() & LockMask, caps_lock ? unsigned{LockMask} : 0U);
}

void Tst_Key_X11::sender_reports_each_unknown_name_once() {
    need_x();
    Typing_Window window;
    QVERIFY(window.open());
    const std::unique_ptr<X11_Key_Sender> sender = X11_Key_Sender::open();
    QVERIFY(sender);
    // Installed only after the window and the sender are open, so only messages from typing are
    // counted.
    qInstallMessageHandler(record_message);

    // {NOPE} comes in both actions but must be reported once; the unknown names are skipped while
    // the known keys around them still arrive, giving "xy".
    type_action(*sender, QStringLiteral("{NOPE}x{ALSO_NOT 2}"));
    type_action(*sender, QStringLiteral("y{NOPE}"));
    QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("xy"), arrive_ms);
    QCOMPARE(g_messages.filter(QStringLiteral("{NOPE}")).size(), 1);
    QCOMPARE(g_messages.filter(QStringLiteral("{ALSO_NOT 2}")).size(), 1);
    // No messages besides the two reports.
    QCOMPARE(g_messages.size(), 2);
}

void Tst_Key_X11::hot_keys_fire_whatever_the_locks_data() {
    QTest::addColumn<bool>("caps_lock");
    QTest::addColumn<bool>("num_lock");
    QTest::newRow("no lock") << false << false;
    QTest::newRow("caps lock") << true << false;
    QTest::newRow("num lock") << false << true;
    QTest::newRow("both") << true << true;
}

void Tst_Key_X11::hot_keys_fire_whatever_the_locks() {
    need_x();
    QFETCH(bool, caps_lock);
    QFETCH(bool, num_lock);
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    // Without a Num Lock modifier the num-lock rows would test nothing.
    QVERIFY(keyboard.num_lock_mask() != 0);
    Global_Hot_Keys hot_keys;
    QSignalSpy spy(&hot_keys, &Global_Hot_Keys::pressed);
    // One registered before the connection, one after.
    QVERIFY(!hot_keys.register_hot_key(id_volume_up, control | alt, key_b));
    // The id registered before open must be grabbed when the connection opens.
    QVERIFY(hot_keys.open());
    QVERIFY(hot_keys.registered(id_volume_up));
    QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_v));
    // The locks are switched on after the grabs were made. XGrabKey matches the modifier state
    // exactly, so these rows check that the hot keys also cover states with Caps Lock or Num Lock
    // on.
    keyboard.set_locks((caps_lock ? LockMask : 0) | (num_lock ? keyboard.num_lock_mask() : 0));

    keyboard.press({XK_Control_L, XK_Alt_L, XK_v});
    keyboard.press({XK_Control_L, XK_v}); // another combination: not a hot key
    keyboard.press({XK_Control_L, XK_Alt_L, XK_b});
    // Expected in press order; the Control+V press between them must add nothing.
    QTRY_COMPARE_WITH_TIMEOUT(ids(spy), (QList<int>{id_hard_mute, id_volume_up}), arrive_ms);
}

// Another client took Ctrl+Alt+W first: registering it fails and leaves that client's grab and
// the other hot keys working.
void Tst_Key_X11::combination_held_by_another_client() {
    need_x();
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    // A second connection, so the server sees a separate client holding the grab.
    const Display_Handle other(XOpenDisplay(nullptr));
    QVERIFY(other);
    const KeyCode w = XKeysymToKeycode(other.get(), XK_w);
    // Grabs W with Control and Mod1 on the root window.
    XGrabKey(other.get(), w, ControlMask | Mod1Mask, DefaultRootWindow(other.get()), False,
             GrabModeAsync, GrabModeAsync);
    // The grab must be in place on the server before the hot keys try the same combination.
    XSync(other.get(), False);

    Global_Hot_Keys hot_keys;
    QVERIFY(hot_keys.open());
    QSignalSpy spy(&hot_keys, &Global_Hot_Keys::pressed);
    // X lets only one client grab a key and modifier combination on a window, so this registration
    // fails and reports false.
    QVERIFY(!hot_keys.register_hot_key(id_subwoofer_up, control | alt, key_w));
    QVERIFY(!hot_keys.registered(id_subwoofer_up));
    QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_v));
    QVERIFY(hot_keys.registered(id_hard_mute));

    keyboard.press({XK_Control_L, XK_Alt_L, XK_w});
    keyboard.press({XK_Control_L, XK_Alt_L, XK_v});
    // Only V reaches the hot keys; the W press goes to the other client.
    QTRY_COMPARE_WITH_TIMEOUT(ids(spy), QList<int>{id_hard_mute}, arrive_ms);
    XEvent event;
    // Not waited for: the W press came before the V press that the spy has already seen.
    QVERIFY(XCheckTypedEvent(other.get(), KeyPress, &event));
    QCOMPARE(event.xkey.keycode, unsigned{w});
}

void Tst_Key_X11::combination_refused_without_key_or_taken_by_another_id() {
    need_x();
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    Global_Hot_Keys hot_keys;
    QVERIFY(hot_keys.open());
    QSignalSpy spy(&hot_keys, &Global_Hot_Keys::pressed);
    QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_v));
    // A combination already held by one id is refused for another id.
    QVERIFY(!hot_keys.register_hot_key(id_spare, control | alt, key_v));
    QVERIFY(!hot_keys.register_hot_key(id_volume_up, control | alt, key_without_keysym));
    QVERIFY(!hot_keys.registered(id_spare));
    QVERIFY(!hot_keys.registered(id_volume_up));
    // An id that was never registered reports false as well.
    QVERIFY(!hot_keys.registered(id_subwoofer_up)); // never registered

    // The server delivers key events in order: a second event of the press would come before
    // the one of a key pressed after it.
    QVERIFY(hot_keys.register_hot_key(id_subwoofer_up, control | alt, key_w));
    keyboard.press({XK_Control_L, XK_Alt_L, XK_v});
    keyboard.press({XK_Control_L, XK_Alt_L, XK_w});
    QTRY_COMPARE_WITH_TIMEOUT(ids(spy), (QList<int>{id_hard_mute, id_subwoofer_up}), arrive_ms);

    // Registered again on another key, the id leaves its old combination.
    QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_b));
    keyboard.press({XK_Control_L, XK_Alt_L, XK_v});
    keyboard.press({XK_Control_L, XK_Alt_L, XK_b});
    keyboard.press({XK_Control_L, XK_Alt_L, XK_w});
    QTRY_COMPARE_WITH_TIMEOUT(
        ids(spy), (QList<int>{id_hard_mute, id_subwoofer_up, id_hard_mute, id_subwoofer_up}),
        arrive_ms);
}

// The keyboard map changes under a registered hot key: V moves to a key code that had nothing.
void Tst_Key_X11::hot_key_follows_its_key_to_a_new_key_code() {
    need_x();
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    Global_Hot_Keys hot_keys;
    QVERIFY(hot_keys.open());
    QSignalSpy spy(&hot_keys, &Global_Hot_Keys::pressed);
    QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_v));

    // Declared after keyboard, so it is destroyed first and restores the map while keyboard's
    // display is still open.
    const Moved_Key moved(keyboard.get(), XK_v);
    QVERIFY(moved.code() != 0);
    Display* d = keyboard.get();
    // Key codes rather than keysyms, because V now sits on the spare code.
    const std::vector<KeyCode> combination{XKeysymToKeycode(d, XK_Control_L),
                                           XKeysymToKeycode(d, XK_Alt_L), moved.code()};
    // Pressed until the hot keys have read the new map and grabbed the new key code.
    QTRY_VERIFY_WITH_TIMEOUT((keyboard.press_codes(combination), !spy.isEmpty()), arrive_ms);
    QCOMPARE(ids(spy).first(), id_hard_mute);
    QVERIFY(hot_keys.registered(id_hard_mute)); // the new map, read before the press, kept it
}

// The keyboard map changes between two actions: Q moves to a key code that had nothing.
void Tst_Key_X11::sender_follows_a_changed_keyboard_map() {
    need_x();
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    Typing_Window window;
    QVERIFY(window.open());
    const std::unique_ptr<X11_Key_Sender> sender = X11_Key_Sender::open();
    QVERIFY(sender);
    // The first action makes the sender use the map it had before the move.
    type_action(*sender, QStringLiteral("q"));
    QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("q"), arrive_ms);

    const Moved_Key moved(keyboard.get(), XK_q);
    QVERIFY(moved.code() != 0);
    // Typed after the move: the sender must find Q on its new key code.
    type_action(*sender, QStringLiteral("q"));
    QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("qq"), arrive_ms);
}

// A key that types a character is not grabbed without a modifier (an unknown bit is none):
// it still types into the window that has the focus. Keys that type nothing may go bare.
void Tst_Key_X11::bare_key_that_types_is_not_grabbed_data() {
    // The columns give the hot key's modifiers and key, the keysym to press, whether registration
    // succeeds, and the refusal it reports.
    QTest::addColumn<unsigned>("modifiers");
    QTest::addColumn<unsigned>("key");
    QTest::addColumn<KeySym>("keysym");
    QTest::addColumn<bool>("grabbed");
    using R = Global_Hot_Keys::Refusal;
    QTest::addColumn<R>("refusal");
    QTest::newRow("letter") << 0U << key_b << KeySym{XK_b} << false << R::types_character;
    QTest::newRow("digit") << 0U << key_1 << KeySym{XK_1} << false << R::types_character;
    // The unknown bit counts as no modifier, so a bare V is refused.
    QTest::newRow("letter, an unknown modifier bit")
        << unknown_modifier << key_v << KeySym{XK_v} << false << R::types_character;
    // Shift with b types B, so that combination is refused too.
    QTest::newRow("Shift and a letter: its capital")
        << shift << key_b << KeySym{XK_B} << false << R::shift_types_character;
    QTest::newRow("F5") << 0U << key_f5 << KeySym{XK_F5} << true << R::none;
    QTest::newRow("Shift and F5") << shift << key_f5 << KeySym{XK_F5} << true << R::none;
}

void Tst_Key_X11::bare_key_that_types_is_not_grabbed() {
    need_x();
    QFETCH(unsigned, modifiers);
    QFETCH(unsigned, key);
    QFETCH(KeySym, keysym);
    QFETCH(bool, grabbed);
    QFETCH(Global_Hot_Keys::Refusal, refusal);
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    Typing_Window window;
    QVERIFY(window.open());
    Global_Hot_Keys hot_keys;
    QVERIFY(hot_keys.open());
    QSignalSpy spy(&hot_keys, &Global_Hot_Keys::pressed);
    QCOMPARE(hot_keys.register_hot_key(id_volume_up, modifiers, key), grabbed);
    // A second hot key pressed after the tested one: since events arrive in order, seeing only
    // this id proves that the first press did not fire.
    QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_w));
    QCOMPARE(hot_keys.refusal(id_volume_up), refusal);

    // The unknown-bit row presses the key bare, just as the rows without modifiers do.
    if (modifiers == shift) {
        keyboard.press({XK_Shift_L, keysym});
    } else {
        keyboard.press({keysym});
    }
    keyboard.press({XK_Control_L, XK_Alt_L, XK_w});
    if (grabbed) {
        QTRY_COMPARE_WITH_TIMEOUT(ids(spy), (QList<int>{id_volume_up, id_hard_mute}), arrive_ms);
        // A grabbed key never reaches the focused window.
        QVERIFY(window.text().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(ids(spy), QList<int>{id_hard_mute}, arrive_ms);
        // For Latin-1 keysyms the keysym number equals the character code, so XK_B gives "B" and
        // XK_1 gives "1".
        QTRY_COMPARE_WITH_TIMEOUT(window.text(), QString(QChar(static_cast<char16_t>(keysym))),
                                  arrive_ms);
    }
}

void Tst_Key_X11::letters_on_a_layout_without_latin_data() {
    QTest::addColumn<bool>("registered_before");
    QTest::newRow("registered on that layout") << false;
    QTest::newRow("the layout changed under it") << true;
}

// A hot key names a key, not a character: on a Cyrillic-only layout Control+Alt+V is the key
// where a US keyboard has V.
void Tst_Key_X11::letters_on_a_layout_without_latin() {
    need_x();
    // setxkbmap is checked on its own here, because only this case needs it.
    if (!missing_tools({"setxkbmap"}).isEmpty()) {
        QSKIP("not installed: setxkbmap");
    }
    QFETCH(bool, registered_before);
    Global_Hot_Keys hot_keys;
    QSignalSpy spy(&hot_keys, &Global_Hot_Keys::pressed);
    // In this row the grabs are made on the US map, and the hot keys must grab again once the
    // layout changes.
    if (registered_before) {
        QVERIFY(hot_keys.open());
        QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_v));
    }
    // Destroyed after keyboard but before hot_keys, so the US layout returns while the hot keys
    // still exist.
    const Layout russian("ru");
    QVERIFY(russian.is_set());
    Keyboard keyboard; // reads the new map
    QVERIFY(keyboard.is_open());
    Display* d = keyboard.get();
    // The Russian layout has no key for V.
    QCOMPARE(XKeysymToKeycode(d, XK_v), KeyCode{0});
    const KeyCode em = XKeysymToKeycode(d, XK_Cyrillic_em); // where a US keyboard has V
    QVERIFY(em != 0);
    // In this row registration happens on the Russian map, so key_v must be found by its place on
    // the keyboard and not by its keysym.
    if (!registered_before) {
        QVERIFY(hot_keys.open());
        QVERIFY(hot_keys.register_hot_key(id_hard_mute, control | alt, key_v));
    }
    const std::vector<KeyCode> combination{XKeysymToKeycode(d, XK_Control_L),
                                           XKeysymToKeycode(d, XK_Alt_L), em};
    // Pressed until the hot keys have read the new map, when it came after them.
    QTRY_VERIFY_WITH_TIMEOUT((keyboard.press_codes(combination), !spy.isEmpty()), arrive_ms);
    QCOMPARE(ids(spy).first(), id_hard_mute);
    QVERIFY(hot_keys.registered(id_hard_mute)); // the new map, read before the press, kept it
}

// A new keyboard map takes F5 away, then gives it back: the refusal follows, and says so.
void Tst_Key_X11::hot_key_that_loses_its_key_says_so() {
    need_x();
    Keyboard keyboard;
    QVERIFY(keyboard.is_open());
    Display* d = keyboard.get();
    Global_Hot_Keys hot_keys;
    QVERIFY(hot_keys.open());
    QSignalSpy changes(&hot_keys, &Global_Hot_Keys::refusals_changed);
    QVERIFY(hot_keys.register_hot_key(id_volume_up, control | alt, key_f5));

    const KeyCode f5 = XKeysymToKeycode(d, XK_F5);
    QVERIFY(f5 != 0);
    int per_code = 0;
    // Reads only F5's row, which is per_code keysyms long.
    KeySym* syms = XGetKeyboardMapping(d, f5, 1, &per_code);
    QVERIFY(syms != nullptr);
    std::vector<KeySym> old_syms(syms, syms + per_code);
    XFree(syms);
    std::vector<KeySym> nothing(old_syms.size(), NoSymbol);
    const auto map_f5 = [&](std::vector<KeySym>& to) {
        XChangeKeyboardMapping(d, f5, per_code, to.data(), 1);
        XSync(d, False);
    };
    // Puts F5 back if a check fails before the map is restored by hand below.
    auto restore = qScopeGuard([&] { map_f5(old_syms); });
    // Blanking F5's row must trigger exactly one refusals_changed emission, and the id becomes
    // unregistered with refusal no_key.
    map_f5(nothing);
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, arrive_ms);
    QVERIFY(!hot_keys.registered(id_volume_up));
    QCOMPARE(hot_keys.refusal(id_volume_up), Global_Hot_Keys::Refusal::no_key);

    // Dismissed first so the row is not restored twice; once restored, the guard is no longer
    // needed.
    restore.dismiss();
    map_f5(old_syms);
    // Giving the key back must emit a second change and register the id again.
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, arrive_ms);
    QVERIFY(hot_keys.registered(id_volume_up));
    QCOMPARE(hot_keys.refusal(id_volume_up), Global_Hot_Keys::Refusal::none);
}

void Tst_Key_X11::nothing_without_display_data() {
    QTest::addColumn<bool>("unset");
    QTest::newRow("DISPLAY unset") << true;
    QTest::newRow("no server on the display") << false;
}

// No need_x here: this case runs even when the X tools are missing.
void Tst_Key_X11::nothing_without_display() {
    QFETCH(bool, unset);
    const QByteArray display = qgetenv("DISPLAY");
    // DISPLAY is put back even when a check fails.
    const auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
    if (unset) {
        qunsetenv("DISPLAY");
    }
    // Null in the unset row, so the test names no display; the other row names a display where no
    // server listens.
    const char* name = unset ? nullptr : no_server_display;
    qInstallMessageHandler(record_message);

    QVERIFY(!X11_Key_Sender::open(name));
    Global_Hot_Keys hot_keys;
    QVERIFY(!hot_keys.open(name));
    QVERIFY(!hot_keys.is_open());
    // Registration without an open connection fails, as it did before open in the lock cases, and
    // nothing is remembered.
    QVERIFY(!hot_keys.register_hot_key(id_hard_mute, control | alt, key_v));
    QVERIFY(!hot_keys.registered(id_hard_mute));
    // Both opens must fail without logging anything.
    QVERIFY(g_messages.isEmpty());
}

int main(int argc, char** argv) {
    // Runs the cases through exec_on_own_display with QCoreApplication; g_missing_tools is passed
    // along, and need_x reads that same list.
    return exec_on_own_display<QCoreApplication, Tst_Key_X11>(argc, argv, g_missing_tools);
}

#include "tst_key_x11.moc"
