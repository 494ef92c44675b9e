// The ways key actions go to a desktop: which one a session gets, the layouts they type with,
// and the kernel virtual keyboard's events, read back from the file it writes to.
#include <QtTest>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>
#include <vector>

#include "buttons/desktop_layout.h"
#include "buttons/key_route.h"
#include "buttons/key_syntax.h"
#include "buttons/uinput_key_sender.h"
#include "buttons/wayland_key_sender.h"
#include "buttons/xkb_layout.h"
#include "key_player_fixture.h"

namespace {

// One key change as read back from the sender: the input key code and its value, where the rows
// below use 1 for a press and 0 for a release; the defaulted equality lets QCOMPARE compare whole
// vectors of them.
struct Key_Change {
    int code;
    int value;
    friend bool operator==(const Key_Change&, const Key_Change&) = default;
};
using Key_Changes = std::vector<Key_Change>;

// Brace-initializes Session_Facts, so the arguments must follow its member order: session type,
// Wayland socket, X display, desktop, then whether XTest, a virtual keyboard, a remote desktop and
// uinput are there.
Session_Facts facts(const char* type, const char* wayland, const char* display, const char* desktop,
                    bool xtest, bool virtual_keyboard, bool remote_desktop, bool uinput) {
    return {QString::fromLatin1(type),
            QString::fromLatin1(wayland),
            QString::fromLatin1(display),
            QString::fromLatin1(desktop),
            xtest,
            virtual_keyboard,
            remote_desktop,
            uinput};
}

} // namespace

// These types are table columns, and QFETCH needs each one known to Qt's metatype system.
Q_DECLARE_METATYPE(Session_Facts)
Q_DECLARE_METATYPE(Key_Route_Choice)
Q_DECLARE_METATYPE(std::optional<Key_Route>)
Q_DECLARE_METATYPE(Key_Changes)

namespace QTest {
// Lets a failing QCOMPARE print the route by name and the reason as its number; QTest frees the
// string with delete[], hence qstrdup.
template <> char* toString(const Key_Route_Choice& c) {
    return qstrdup(QStringLiteral("%1 (reason %2)")
                       .arg(key_route_name(c.route))
                       .arg(static_cast<int>(c.reason))
                       .toUtf8()
                       .constData());
}
// Prints each change as its code and an arrow: a nonzero value (a press) gives ↓ and zero gives ↑,
// so a press and release of one key reads as two entries with the same code.
template <> char* toString(const Key_Changes& changes) {
    QStringList parts;
    for (const Key_Change& c : changes) {
        parts << QStringLiteral("%1%2").arg(c.code).arg(c.value ? QStringLiteral("↓")
                                                                : QStringLiteral("↑"));
    }
    return qstrdup(parts.join(u' ').toUtf8().constData());
}
} // namespace QTest

class Tst_Key_Ways : public QObject {
    Q_OBJECT

private slots:
    void route_follows_the_session_data();
    void route_follows_the_session();
    void route_names_data();
    void route_names();
    void uinput_events_through_the_layout_data();
    void uinput_events_through_the_layout();
    void own_keymap_holds_what_it_is_given();
    void keyboard_defaults_read();
    void uinput_device_where_it_opens();
};

// Each row gives the session's facts, an optional forced route (empty meaning automatic) and the
// route and reason the choice must come to.
void Tst_Key_Ways::route_follows_the_session_data() {
    QTest::addColumn<Session_Facts>("session");
    QTest::addColumn<std::optional<Key_Route>>("forced");
    QTest::addColumn<Key_Route_Choice>("choice");
    const std::optional<Key_Route> automatic;
    using R = Key_Route;
    using W = Key_Route_Reason;
    QTest::newRow("X11 session") << facts("x11", "", ":0", "XFCE", true, false, false, true)
                                 << automatic << Key_Route_Choice{R::x11, W::x11_session};
    QTest::newRow("sway, Xwayland too")
        << facts("wayland", "wayland-1", ":0", "sway", true, true, false, true) << automatic
        << Key_Route_Choice{R::wlroots, W::wlroots_session};
    QTest::newRow("labwc without a session type")
        << facts("", "wayland-0", "", "labwc:wlroots", false, true, false, false) << automatic
        << Key_Route_Choice{R::wlroots, W::wlroots_session};
    QTest::newRow("GNOME on Wayland")
        << facts("wayland", "wayland-0", ":0", "ubuntu:GNOME", true, false, true, false)
        << automatic << Key_Route_Choice{R::gnome, W::gnome_session};
    // KDE offers neither a virtual keyboard nor a remote desktop here, so uinput wins over the X
    // display that is also there.
    QTest::newRow("KDE with uinput")
        << facts("wayland", "wayland-0", ":1", "KDE", true, false, false, true) << automatic
        << Key_Route_Choice{R::uinput, W::uinput_fallback};
    // Without uinput the X display still reaches the X11 windows, and the reason says that only
    // they get keys.
    QTest::newRow("KDE without uinput: X11 windows only")
        << facts("wayland", "wayland-0", ":1", "KDE", true, false, false, false) << automatic
        << Key_Route_Choice{R::x11, W::xwayland_only};
    QTest::newRow("Wayland, no X server, nothing")
        << facts("wayland", "wayland-0", "", "KDE", false, false, false, false) << automatic
        << Key_Route_Choice{R::none, W::nothing};
    QTest::newRow("a console with uinput")
        << facts("tty", "", "", "", false, false, false, true) << automatic
        << Key_Route_Choice{R::uinput, W::uinput_fallback};
    // The session type decides: a leftover Wayland socket, even with a virtual keyboard offered,
    // does not take the choice away from X11.
    QTest::newRow("X11 said, Wayland socket left over")
        << facts("x11", "wayland-0", ":0", "", true, true, false, false) << automatic
        << Key_Route_Choice{R::x11, W::x11_session};
    QTest::newRow("forced uinput in X11")
        << facts("x11", "", ":0", "", true, false, false, true) << std::optional(R::uinput)
        << Key_Route_Choice{R::uinput, W::forced};
    // A forced route that the session does not offer gives none, not the virtual keyboard that is
    // there.
    QTest::newRow("forced, not there")
        << facts("wayland", "wayland-0", "", "sway", false, true, false, false)
        << std::optional(R::gnome) << Key_Route_Choice{R::none, W::forced_unavailable};
    QTest::newRow("forced off") << facts("x11", "", ":0", "", true, false, false, true)
                                << std::optional(R::none) << Key_Route_Choice{R::none, W::forced};
}

// The choice depends only on the facts and the forced route, so each row is checked directly.
void Tst_Key_Ways::route_follows_the_session() {
    QFETCH(Session_Facts, session);
    QFETCH(std::optional<Key_Route>, forced);
    QFETCH(Key_Route_Choice, choice);
    QCOMPARE(choose_key_route(session, forced), choice);
}

// Names are trimmed and case-blind; empty and "auto" are valid and mean automatic, and an unknown
// name is invalid with no route.
void Tst_Key_Ways::route_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<std::optional<Key_Route>>("route");
    QTest::newRow("empty: automatic") << "" << true << std::optional<Key_Route>();
    QTest::newRow("auto") << " Auto " << true << std::optional<Key_Route>();
    QTest::newRow("wlroots") << "wlroots" << true << std::optional(Key_Route::wlroots);
    QTest::newRow("uinput, any case") << "UINPUT" << true << std::optional(Key_Route::uinput);
    QTest::newRow("none") << "none" << true << std::optional(Key_Route::none);
    QTest::newRow("unknown") << "wayland" << false << std::optional<Key_Route>();
}

void Tst_Key_Ways::route_names() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(std::optional<Key_Route>, route);
    const Key_Route_Setting setting = key_route_from_name(name);
    QCOMPARE(setting.valid, valid);
    QCOMPARE(setting.route, route);
    // Every route's own name must read back as that route.
    if (route) {
        QCOMPARE(key_route_from_name(key_route_name(*route)).route, route);
    }
}

// Rows give the expected press and release order: Shift goes down before a capital and up after
// it, Ctrl wraps the chord, an explicitly held Shift is not pressed again, AltGr gives the German
// @, and a character the layout lacks is left out and reported.
void Tst_Key_Ways::uinput_events_through_the_layout_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("action");
    QTest::addColumn<Key_Changes>("changes");
    QTest::addColumn<QString>("reported");
    QTest::newRow("letters, a capital, Enter")
        << "us"
        << "aB{ENTER}"
        << Key_Changes{{KEY_A, 1}, {KEY_A, 0},         {KEY_LEFTSHIFT, 1}, {KEY_B, 1},
                       {KEY_B, 0}, {KEY_LEFTSHIFT, 0}, {KEY_ENTER, 1},     {KEY_ENTER, 0}}
        << "";
    QTest::newRow("a chord")
        << "us"
        << "^c" << Key_Changes{{KEY_LEFTCTRL, 1}, {KEY_C, 1}, {KEY_C, 0}, {KEY_LEFTCTRL, 0}} << "";
    QTest::newRow("shift held: no second shift")
        << "us"
        << "{SHIFT down}aA{SHIFT up}"
        << Key_Changes{{KEY_LEFTSHIFT, 1}, {KEY_A, 1}, {KEY_A, 0},
                       {KEY_A, 1},         {KEY_A, 0}, {KEY_LEFTSHIFT, 0}}
        << "";
    QTest::newRow("Cyrillic on a Russian layout")
        << "ru"
        << "жЖ" << Key_Changes{{KEY_SEMICOLON, 1}, {KEY_SEMICOLON, 0}, {KEY_LEFTSHIFT, 1},
                               {KEY_SEMICOLON, 1}, {KEY_SEMICOLON, 0}, {KEY_LEFTSHIFT, 0}}
        << "";
    QTest::newRow("a third level: AltGr")
        << "de"
        << "@" << Key_Changes{{KEY_RIGHTALT, 1}, {KEY_Q, 1}, {KEY_Q, 0}, {KEY_RIGHTALT, 0}} << "";
    QTest::newRow("what the layout lacks is reported and left out")
        << "us"
        << "жa" << Key_Changes{{KEY_A, 1}, {KEY_A, 0}} << "ж";
}

void Tst_Key_Ways::uinput_events_through_the_layout() {
    QFETCH(QString, layout);
    QFETCH(QString, action);
    QFETCH(Key_Changes, changes);
    QFETCH(QString, reported);
    // The sender writes its events into the pipe, and the test reads them back from the other end;
    // non-blocking, so the read loop stops once the pipe is empty instead of waiting.
    int ends[2] = {-1, -1};
    QVERIFY(pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0);
    const int read_end = ends[0];
    // The guard closes the read end on every exit, the early returns of a failing QVERIFY
    // included.
    const auto close_read = qScopeGuard([read_end] { close(read_end); });
    Xkb_Layout::Names names;
    names.layout = layout.toStdString();
    std::unique_ptr<Xkb_Layout> keys = Xkb_Layout::from_names(names);
    QVERIFY(keys);
    const std::unique_ptr<Uinput_Key_Sender> sender = Uinput_Key_Sender::on_fd(
        ends[1], std::make_unique<Desktop_Layout>(nullptr, std::move(keys)));
    QString untypable;
    sender->report_untypable = [&untypable](const QString& what) { untypable += what; };

    type_action(*sender, action);

    Key_Changes written;
    input_event event{};
    // Reads whole input_event records until read returns less, which happens when the pipe is
    // empty; each key event must be followed at once by a SYN_REPORT, and any other event type
    // fails the row.
    while (read(read_end, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
        if (event.type == EV_KEY) {
            written.push_back({event.code, event.value});
            // Each key event ends its report.
            QVERIFY(read(read_end, &event, sizeof event) == static_cast<ssize_t>(sizeof event));
            QCOMPARE(event.type, EV_SYN);
            QCOMPARE(event.code, SYN_REPORT);
        } else {
            QFAIL("an event that is not a key's");
        }
    }
    QCOMPARE(written, changes);
    QCOMPARE(untypable, reported);
}

// Letters with their capitals on one key, other characters and keys alone; what was given
// before keeps its key code when more is added.
void Tst_Key_Ways::own_keymap_holds_what_it_is_given() {
    // Two characters and one keysym that is not a character, to be placed in a keymap of the
    // file's own.
    const std::vector<std::uint32_t> first{layout_keysym(U'ж'), layout_keysym(U'€'), 0xffc6};
    const std::unique_ptr<Xkb_Layout> before = Xkb_Layout::from_text(own_keymap_text(first));
    QVERIFY(before);
    std::vector<std::uint32_t> more = first;
    more.push_back(layout_keysym(U'ü'));
    const std::unique_ptr<Xkb_Layout> after = Xkb_Layout::from_text(own_keymap_text(more));
    QVERIFY(after);
    // a, Z and ! are found though never given, and so are the capitals Ж and Ü, given only as ж
    // and ü.
    for (const char32_t c : {U'a', U'Z', U'!', U'ж', U'Ж', U'€', U'ü', U'Ü'}) {
        const std::optional<Xkb_Layout::Place> place = after->find(layout_keysym(c));
        QVERIFY2(place, qPrintable(QString::fromUcs4(&c, 1)));
    }
    QVERIFY(after->find(0xffc6)); // F9
    // Adding ü must not move anything given before, nor the characters present from the start.
    for (const char32_t c : {U'ж', U'€', U'a', U'1'}) {
        QCOMPARE(before->find(layout_keysym(c))->keycode, after->find(layout_keysym(c))->keycode);
    }
    // The capital sits on its letter's key behind a modifier, and the letter itself needs none.
    QVERIFY(after->find(layout_keysym(U'Ж'))->modifiers != 0);
    QCOMPARE(after->find(layout_keysym(U'ж'))->modifiers, 0U);
    // Full: what does not fit is left off, and the rest still compiles.
    std::vector<std::uint32_t> many;
    // 400 consecutive characters; the checks below assume own_keymap_room() is less than 400. With
    // room R, many[R-1] is still found and many[R] is not.
    for (char32_t c = U'一'; c < U'一' + 400; ++c) {
        many.push_back(layout_keysym(c));
    }
    const std::unique_ptr<Xkb_Layout> full = Xkb_Layout::from_text(own_keymap_text(many));
    QVERIFY(full);
    QVERIFY(full->find(many[own_keymap_room() - 1]));
    QVERIFY(!full->find(many[own_keymap_room()]));
}

// The text is written like a keyboard defaults file: a comment line, an indented entry, double and
// single quotes, and a BACKSPACE entry that names no layout part.
void Tst_Key_Ways::keyboard_defaults_read() {
    const Xkb_Layout::Names names = keyboard_defaults("# KEYBOARD CONFIGURATION FILE\n"
                                                      "XKBMODEL=\"pc105\"\n"
                                                      "XKBLAYOUT=\"us,ru\"\n"
                                                      "XKBVARIANT=\",\"\n"
                                                      "  XKBOPTIONS='grp:alt_shift_toggle'\n"
                                                      "BACKSPACE=\"guess\"\n");
    // Quotes are stripped, the indentation is ignored, the unknown entry is dropped, and the rules
    // stay empty since the text names none.
    QCOMPARE(names.model, std::string("pc105"));
    QCOMPARE(names.layout, std::string("us,ru"));
    QCOMPARE(names.variant, std::string(","));
    QCOMPARE(names.options, std::string("grp:alt_shift_toggle"));
    QVERIFY(names.rules.empty());
    // The names that were read must also compile into a layout.
    QVERIFY(Xkb_Layout::from_names(names));
}

// Runs only where the device can be opened for writing; a Shift press and release types nothing
// visible, and opening the device and typing it must succeed.
void Tst_Key_Ways::uinput_device_where_it_opens() {
    if (access(Uinput_Key_Sender::device_path, W_OK) != 0) {
        QSKIP("no writable /dev/uinput here (no module, or no rule that gives it)");
    }
    QString error;
    const std::unique_ptr<Uinput_Key_Sender> sender = Uinput_Key_Sender::open(
        std::make_unique<Desktop_Layout>(nullptr, Xkb_Layout::from_names({})), error);
    QVERIFY2(sender, qPrintable(error));
    type_action(*sender, QStringLiteral("{SHIFT down}{SHIFT up}"));
}

// Runs on QCoreApplication: nothing here needs a window or a display.
QTEST_GUILESS_MAIN(Tst_Key_Ways)
#include "tst_key_ways.moc"
