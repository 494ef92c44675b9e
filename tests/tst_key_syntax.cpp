// The send syntax of key actions: what each form turns into, what is not understood, and how
// malformed texts end; the key codes of the hot-key settings.
#include <QtTest>

#include "buttons/key_syntax.h"

namespace {

// One line per event, so a failing row shows the whole sequence:
// "text:ab", "tap:^+ff0d*3" (modifiers ^ ! + #, keysym in hex, count when above 1),
// "press:ffe1", "release:ffe1".
QString describe(const std::vector<Key_Event>& events) {
    // One entry per event, joined with " | "; an empty event list gives "", the form rows use for
    // "types nothing".
    QStringList lines;
    for (const Key_Event& e : events) {
        // Text events show their text only; modifiers and count are not written for them.
        if (e.action == Key_Action::type_text) {
            lines << QStringLiteral("text:") + e.text;
            continue;
        }
        // Any action other than type_text, tap and press is written as release.
        QString line = e.action == Key_Action::tap     ? QStringLiteral("tap:")
                       : e.action == Key_Action::press ? QStringLiteral("press:")
                                                       : QStringLiteral("release:");
        // Marks come in this fixed order whatever order the source text used, so a tap with
        // control and shift always reads "^+".
        const std::pair<std::uint8_t, char> marks[] = {{key_modifier::control, '^'},
                                                       {key_modifier::alt, '!'},
                                                       {key_modifier::shift, '+'},
                                                       {key_modifier::win, '#'}};
        for (const auto& [modifier, mark] : marks) {
            if (e.modifiers & modifier) {
                line += QLatin1Char(mark);
            }
        }
        // Lower-case hex without leading zeros: 0xFF0D gives "ff0d".
        line += QString::number(e.keysym, 16);
        // A count of 1 is left out; a repeat of 0 must produce no event at all, as the "repeat 0
        // types nothing" row expects "".
        if (e.count != 1) {
            line += QStringLiteral("*") + QString::number(e.count);
        }
        lines << line;
    }
    return lines.join(QStringLiteral(" | "));
}

} // namespace

class Tst_Key_Syntax : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void virtual_keys_data();
    void virtual_keys();
    void keys_that_type_data();
    void keys_that_type();
};

void Tst_Key_Syntax::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("not_understood");
    const QStringList none;

    // Plain characters gather into one text event, spaces and punctuation included.
    QTest::newRow("literal text") << "Hello, world"
                                  << "text:Hello, world" << none;
    QTest::newRow("enter") << "{ENTER}"
                           << "tap:ff0d" << none;
    // Key names match in any case.
    QTest::newRow("names in any case") << "{enter}{Esc}"
                                       << "tap:ff0d | tap:ff1b" << none;
    QTest::newRow("volume up") << "{VOLUME_UP}"
                               << "tap:1008ff13" << none;
    QTest::newRow("volume down") << "{VOLUME_DOWN}"
                                 << "tap:1008ff11" << none;
    QTest::newRow("volume mute") << "{VOLUME_MUTE}"
                                 << "tap:1008ff12" << none;
    QTest::newRow("media keys")
        << "{MEDIA_NEXT}{MEDIA_PREV}{MEDIA_PLAY_PAUSE}{MEDIA_STOP}{BROWSER_BACK}"
        << "tap:1008ff17 | tap:1008ff16 | tap:1008ff14 | tap:1008ff15 | tap:1008ff26" << none;
    // F1 to F24 are known; F25 is reported below, braces and all.
    QTest::newRow("function keys") << "{F5}{f1}{F24}"
                                   << "tap:ffc2 | tap:ffbe | tap:ffd5" << none;
    QTest::newRow("no F25") << "{F25}"
                            << "" << QStringList{"{F25}"};
    // A prefix turns the next character into a tap whose keysym is the character's own code: 'c'
    // gives 0x63.
    QTest::newRow("control c") << "^c"
                               << "tap:^63" << none;
    QTest::newRow("alt tab") << "!{TAB}"
                             << "tap:!ff09" << none;
    QTest::newRow("shift a") << "+a"
                             << "tap:+61" << none;
    QTest::newRow("win r") << "#r"
                           << "tap:#72" << none;
    QTest::newRow("prefixes add up") << "^!+#{DEL}"
                                     << "tap:^!+#ffff" << none;
    // Only the character right after the prefix is tapped; the rest stays text.
    QTest::newRow("prefix takes the next character only") << "^cv"
                                                          << "tap:^63 | text:v" << none;
    QTest::newRow("prefix on a repeat") << "^{a 2}"
                                        << "tap:^61*2" << none;
    // A trailing prefix with nothing to act on is dropped without a report.
    QTest::newRow("prefix with nothing after it") << "a^"
                                                  << "text:a" << none;
    // A repeat of a character with no prefix joins the surrounding text instead of becoming taps.
    QTest::newRow("repeated character joins the text") << "x{a 3}y"
                                                       << "text:xaaay" << none;
    QTest::newRow("repeated key") << "{ENTER 2}"
                                  << "tap:ff0d*2" << none;
    QTest::newRow("repeat 0 types nothing") << "{a 0}{TAB 0}"
                                            << "" << none;
    // "down" and "up" turn a name into press and release events, with the text between kept in
    // place.
    QTest::newRow("hold shift") << "{SHIFT down}ab{SHIFT up}"
                                << "press:ffe1 | text:ab | release:ffe1" << none;
    QTest::newRow("down and up in any case") << "{lctrl DOWN}{a down}{a Up}"
                                             << "press:ffe3 | press:61 | release:61" << none;
    // One special character in braces is typed as itself: "{{}" gives "{", "{}}" gives "}".
    QTest::newRow("special characters themselves") << "{^}{+}{!}{#}{{}{}}"
                                                   << "text:^+!#{}" << none;
    // "}" as a name followed by a count: two closing braces.
    QTest::newRow("brace character repeated") << "{} 2}"
                                              << "text:}}" << none;
    QTest::newRow("closing brace alone") << "a}b"
                                         << "text:a}b" << none;
    // "{ }" types a blank as text, while {SPACE} is a tap of 0x20.
    QTest::newRow("blank in braces") << "{ }{SPACE}"
                                     << "text:  | tap:20" << none;
    QTest::newRow("cyrillic") << QStringLiteral("жук") << QStringLiteral("text:жук") << none;
    // Beyond Latin-1 the keysym is 0x1000000 plus the code point: ж, U+0436, gives 0x1000436.
    QTest::newRow("cyrillic with control") << QStringLiteral("^ж") << "tap:^1000436" << none;
    // A surrogate pair counts as one character, U+1F600 giving 0x101f600, both in text and under a
    // prefix.
    QTest::newRow("character beyond the BMP")
        << QStringLiteral("a\U0001F600^\U0001F600")
        << QStringLiteral("text:a\U0001F600 | tap:^101f600") << none;
    // CR LF makes one Enter, a lone CR or LF one each; a tab is a tap.
    QTest::newRow("line ends and tab")
        << "a\r\nb\nc\rd\te"
        << "text:a | tap:ff0d | text:b | tap:ff0d | text:c | tap:ff0d | "
           "text:d | tap:ff09 | text:e"
        << none;
    // Other control characters vanish without a report.
    QTest::newRow("other control characters dropped") << "a\x01\x7f"
                                                         "b"
                                                      << "text:ab" << none;
    // A lone surrogate is dropped the same way.
    QTest::newRow("broken surrogate dropped") << QString::fromUtf16(u"a\xD800"
                                                                    u"b")
                                              << "text:ab" << none;
    // Unknown names are reported with their braces while the text around them is still typed.
    QTest::newRow("unknown name") << "a{FOO}b{NUMPAD10}"
                                  << "text:ab" << QStringList{"{FOO}", "{NUMPAD10}"};
    // Reported like any other unknown name.
    QTest::newRow("action token in lower case is no key") << "{sndamp_vol_up}"
                                                          << "" << QStringList{"{sndamp_vol_up}"};
    // The argument must be a count of zero or more, or down/up; each bad group is reported on its
    // own and later groups still parse.
    QTest::newRow("argument neither count nor down/up")
        << "{ENTER x}{ENTER -1}{a 2 3}{ENTER 2}"
        << "tap:ff0d*2" << QStringList{"{ENTER x}", "{ENTER -1}", "{a 2 3}"};
    // A count too large for any integer type is capped, here at 1000 taps, not rejected.
    QTest::newRow("absurd repeat capped") << "{ENTER 99999999999999999999}"
                                          << "tap:ff0d*1000" << none;
    // Character repeats are capped at max_key_repeat, so 5000 yields that many 'a's.
    QTest::newRow("absurd character repeat capped")
        << "{a 5000}" << QStringLiteral("text:") + QString(max_key_repeat, u'a') << none;
    // An unclosed brace reports the rest of the text and types nothing after it.
    QTest::newRow("unclosed brace types nothing after it") << "ab{ENTER"
                                                           << "text:ab" << QStringList{"{ENTER"};
    // A prefix followed by an unclosed brace gives no event either.
    QTest::newRow("unclosed brace after a prefix") << "^{"
                                                   << "" << QStringList{"{"};
    QTest::newRow("empty braces") << "{}"
                                  << "" << QStringList{"{}"};
    // Everything up to the last closing brace, "{}x}", is reported as one group.
    QTest::newRow("empty braces before a closing brace") << "{}x}"
                                                         << "" << QStringList{"{}x}"};
    // "{{ENTER}" is reported as one group and the "}" left over is typed as text.
    QTest::newRow("nested braces") << "{{ENTER}}"
                                   << "text:}" << QStringList{"{{ENTER}"};
    QTest::newRow("empty text") << ""
                                << "" << none;
}

void Tst_Key_Syntax::parse() {
    QFETCH(QString, text);
    QFETCH(QString, events);
    QFETCH(QStringList, not_understood);
    // Both the events and the not-understood list are compared, so each row fixes both.
    const Key_Sequence got = parse_key_syntax(text);
    QCOMPARE(describe(got.events), events);
    QCOMPARE(got.not_understood, not_understood);
}

void Tst_Key_Syntax::virtual_keys_data() {
    QTest::addColumn<unsigned>("virtual_key");
    QTest::addColumn<std::uint32_t>("keysym");
    // Letter codes give the lower-case keysym.
    QTest::newRow("V") << 0x56U << std::uint32_t{'v'};
    QTest::newRow("A") << 0x41U << std::uint32_t{'a'};
    QTest::newRow("Z") << 0x5AU << std::uint32_t{'z'};
    QTest::newRow("0") << 0x30U << std::uint32_t{'0'};
    QTest::newRow("9") << 0x39U << std::uint32_t{'9'};
    QTest::newRow("F1") << 0x70U << std::uint32_t{0xFFBE};
    QTest::newRow("F24") << 0x87U << std::uint32_t{0xFFD5};
    QTest::newRow("left") << 0x25U << std::uint32_t{0xFF51};
    QTest::newRow("down") << 0x28U << std::uint32_t{0xFF54};
    QTest::newRow("space") << 0x20U << std::uint32_t{' '};
    QTest::newRow("page down") << 0x22U << std::uint32_t{0xFF56};
    QTest::newRow("numpad 0") << 0x60U << std::uint32_t{0xFFB0};
    QTest::newRow("numpad 9") << 0x69U << std::uint32_t{0xFFB9};
    QTest::newRow("volume mute") << 0xADU << std::uint32_t{0x1008FF12};
    QTest::newRow("volume down") << 0xAEU << std::uint32_t{0x1008FF11};
    QTest::newRow("volume up") << 0xAFU << std::uint32_t{0x1008FF13};
    QTest::newRow("play/pause") << 0xB3U << std::uint32_t{0x1008FF14};
    QTest::newRow("US semicolon key") << 0xBAU << std::uint32_t{';'};
    // Codes with no key, and any code above 0xFF, give 0.
    QTest::newRow("mouse button: none") << 0x01U << std::uint32_t{0};
    QTest::newRow("between letters and keypad: none") << 0x5EU << std::uint32_t{0};
    QTest::newRow("beyond a byte: none") << 0x156U << std::uint32_t{0};
}

void Tst_Key_Syntax::virtual_keys() {
    QFETCH(unsigned, virtual_key);
    QFETCH(std::uint32_t, keysym);
    QCOMPARE(virtual_key_keysym(virtual_key), keysym);
}

// Whether a hot key's key types a character (so it needs a modifier), and its place on a US
// keyboard, by which a layout without it still finds it: the keys of the virtual-key table, and
// keysyms a keyboard map holds beyond it (other scripts type, dead and function keys do not).
void Tst_Key_Syntax::keys_that_type_data() {
    QTest::addColumn<std::uint32_t>("keysym");
    QTest::addColumn<bool>("types_character");
    QTest::addColumn<QString>("us_key");
    // Rows of the virtual-key table go through the same mapping, so the tests below follow any
    // change to it.
    const auto vk = [](unsigned virtual_key) { return virtual_key_keysym(virtual_key); };
    QTest::newRow("A") << vk(0x41) << true << "AC01";
    QTest::newRow("Q") << vk(0x51) << true << "AD01";
    QTest::newRow("P") << vk(0x50) << true << "AD10";
    QTest::newRow("L") << vk(0x4C) << true << "AC09";
    QTest::newRow("Z") << vk(0x5A) << true << "AB01";
    QTest::newRow("M") << vk(0x4D) << true << "AB07";
    QTest::newRow("1") << vk(0x31) << true << "AE01";
    QTest::newRow("0") << vk(0x30) << true << "AE10";
    QTest::newRow("space") << vk(0x20) << true << "SPCE";
    QTest::newRow("US quote key") << vk(0xDE) << true << "AC11";
    QTest::newRow("US slash key") << vk(0xBF) << true << "AB10";
    QTest::newRow("US backslash key") << vk(0xDC) << true << "BKSL";
    QTest::newRow("US grave key") << vk(0xC0) << true << "TLDE";
    // Keypad keys type characters but have no US key name, so the name is empty.
    QTest::newRow("numpad 5") << vk(0x65) << true << "";
    QTest::newRow("numpad plus") << vk(0x6B) << true << "";
    // Function, media, arrow and Enter keys type nothing.
    QTest::newRow("F5") << vk(0x74) << false << "";
    QTest::newRow("volume up") << vk(0xAF) << false << "";
    QTest::newRow("down arrow") << vk(0x28) << false << "";
    QTest::newRow("enter") << vk(0x0D) << false << "";
    // An upper-case keysym finds the same US key as its lower-case letter.
    QTest::newRow("A, upper case") << std::uint32_t{'A'} << true << "AC01";
    // Keysyms outside the virtual-key table still type: other scripts, Unicode keysyms, the euro
    // sign, keypad equal.
    QTest::newRow("Cyrillic ef") << std::uint32_t{0x6C6} << true << "";
    QTest::newRow("Unicode zhe") << std::uint32_t{0x1000436} << true << "";
    QTest::newRow("euro sign") << std::uint32_t{0x20AC} << true << "";
    QTest::newRow("keypad equal") << std::uint32_t{0xFFBD} << true << "";
    // Dead keys, keypad Enter and a Unicode control character type nothing.
    QTest::newRow("dead acute") << std::uint32_t{0xFE51} << false << "";
    QTest::newRow("keypad enter") << std::uint32_t{0xFF8D} << false << "";
    QTest::newRow("Unicode control character") << std::uint32_t{0x100001B} << false << "";
}

void Tst_Key_Syntax::keys_that_type() {
    QFETCH(std::uint32_t, keysym);
    QFETCH(bool, types_character);
    QFETCH(QString, us_key);
    // Guards the rows built with vk: a code the table does not map would give 0 and test nothing.
    QVERIFY(keysym != 0);
    QCOMPARE(keysym_types_character(keysym), types_character);
    QCOMPARE(QString::fromStdString(us_key_name(keysym)), us_key);
}

QTEST_APPLESS_MAIN(Tst_Key_Syntax)
#include "tst_key_syntax.moc"
