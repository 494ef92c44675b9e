// Key actions in Wayland sessions with no X server: a compositor of the test's own, headless,
// and wev as the focused window that writes down what arrives.
#include <QCoreApplication>
#include <QtTest>
#include <memory>

#include <QDBusConnection>

#include "buttons/gnome_key_sender.h"
#include "buttons/key_syntax.h"
#include "buttons/wayland_key_sender.h"
#include "buttons/xkb_layout.h"
#include "wayland_fixture.h"

namespace {

constexpr int arrive_ms = 5000;

// Plays a whole action, as the typist does slice by slice.
void type_action(Key_Player& player, const QString& text) {
    const Key_Sequence sequence = parse_key_syntax(text);
    if (!player.begin(sequence)) {
        return;
    }
    for (Key_Cursor cursor(sequence); !cursor.at_end();) {
        player.play(cursor.next());
    }
    player.end();
}

} // namespace

class Tst_Key_Wayland : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void virtual_keyboard_types_in_order_data();
    void virtual_keyboard_types_in_order();
    void remote_desktop_types_in_order_data();
    void remote_desktop_types_in_order();

private:
    Headless_Compositor sway;
    QString sway_missing;
    Key_Recorder sway_window;
    std::unique_ptr<Wayland_Key_Sender> sway_keys;
    QStringList untypable;

    Headless_Compositor mutter;
    QString mutter_missing;
    Key_Recorder mutter_window;
    std::unique_ptr<Gnome_Key_Sender> mutter_keys;
    QStringList mutter_untypable;
};

void Tst_Key_Wayland::initTestCase() {
    qunsetenv("DISPLAY");
    if (!(sway_missing = Key_Recorder::missing()).isEmpty()) {
        return;
    }
    const QString socket = sway.start_sway(sway_missing);
    if (socket.isEmpty()) {
        return;
    }
    const QByteArray name = socket.toLocal8Bit();
    sway_keys = Wayland_Key_Sender::open(name.constData());
    QVERIFY2(sway_keys, "sway offers no virtual keyboard");
    sway_keys->report_untypable = [this](const QString& what) { untypable << what; };
    QVERIFY(sway_window.start(socket, QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(sway_window.has_keyboard(), qPrintable(sway_window.raw()), arrive_ms);

    const QString mutter_socket = mutter.start_mutter(mutter_missing);
    if (mutter_socket.isEmpty()) {
        return;
    }
    const QDBusConnection bus =
        QDBusConnection::connectToBus(mutter.session_bus(), QStringLiteral("mutter"));
    QVERIFY(bus.isConnected());
    const QByteArray mutter_name = mutter_socket.toLocal8Bit();
    QVERIFY(!ask_wayland_compositor(mutter_name.constData()).virtual_keyboard);
    mutter_keys = Gnome_Key_Sender::open(
        bus, std::make_unique<Desktop_Layout>(Wayland_Keymap_Watch::open(mutter_name.constData()),
                                              nullptr));
    QVERIFY2(mutter_keys, qPrintable(mutter.log().right(1000)));
    mutter_keys->report_untypable = [this](const QString& what) { mutter_untypable << what; };
    QVERIFY(mutter_window.start(mutter_socket, QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(mutter_window.has_keyboard(), qPrintable(mutter_window.raw()),
                              arrive_ms);
}

void Tst_Key_Wayland::virtual_keyboard_types_in_order_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Latin, Enter") << "Hello, World 42{ENTER}"
                                  << "Hello, World 42\n";
    QTest::newRow("Cyrillic") << "Привет{ENTER}"
                              << "Привет\n";
    QTest::newRow("a chord between letters") << "a^cb"
                                             << "a^cb";
    QTest::newRow("shift prefix and shift held") << "+x{SHIFT down}ab{SHIFT up}c"
                                                 << "XABc";
    QTest::newRow("the keymap grows, earlier keys stay") << "ü€жa"
                                                         << "ü€жa";
    QTest::newRow("repeat and backspace") << "{x 3}{BS}y{TAB}"
                                          << "xxy\t";
}

void Tst_Key_Wayland::virtual_keyboard_types_in_order() {
    if (!sway_missing.isEmpty()) {
        QSKIP(qPrintable(sway_missing));
    }
    QFETCH(QString, action);
    QFETCH(QString, typed);
    sway_window.clear();
    type_action(*sway_keys, action);
    QTRY_COMPARE_WITH_TIMEOUT(sway_window.text(), typed, arrive_ms);
    QVERIFY2(untypable.isEmpty(), qPrintable(untypable.join(u' ')));
}

// Mutter types on its own layout (US here): what that lacks is reported once, the rest typed.
void Tst_Key_Wayland::remote_desktop_types_in_order_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("Latin, capitals, Enter") << "Hello, World 42{ENTER}"
                                            << "Hello, World 42\n"
                                            << QStringList{};
    QTest::newRow("a chord between letters") << "a^cb"
                                             << "a^cb" << QStringList{};
    QTest::newRow("Cyrillic the layout lacks") << "Жa{ENTER}"
                                               << "a\n"
                                               << QStringList{QStringLiteral("Ж")};
    QTest::newRow("reported once") << "Жb"
                                   << "b" << QStringList{QStringLiteral("Ж")};
}

void Tst_Key_Wayland::remote_desktop_types_in_order() {
    if (!mutter_missing.isEmpty()) {
        QSKIP(qPrintable(mutter_missing));
    }
    QFETCH(QString, action);
    QFETCH(QString, typed);
    QFETCH(QStringList, reported);
    mutter_window.clear();
    type_action(*mutter_keys, action);
    QTRY_COMPARE_WITH_TIMEOUT(mutter_window.text(), typed, arrive_ms);
    QCOMPARE(mutter_untypable, reported);
}

QTEST_GUILESS_MAIN(Tst_Key_Wayland)
#include "tst_key_wayland.moc"
