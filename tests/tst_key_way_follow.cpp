// The way key actions go follows its desktop: mutter ended and started again on the same
// session bus, typing goes away and comes back, and the window says so meanwhile; a forced way
// whose device is missing says that it is.
#include <QLabel>
#include <QtTest>
#include <unistd.h>

#include "buttons_fixture.h"
#include "process_fixture.h"
#include "settings_fixture.h"
#include "wayland_fixture.h"

namespace {

constexpr int arrive_ms = 5000;
// mutter gone is seen at once; a new one is tried every second.
constexpr int follow_ms = 5000;

} // namespace

class Tst_Key_Way_Follow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void gnome_typing_follows_mutter();
    void virtual_keyboard_follows_the_compositor();
    void forced_uinput_without_the_device_says_so();

private:
    Headless_Compositor mutter;
    QString mutter_missing;
};

void Tst_Key_Way_Follow::initTestCase() {
    // No session of the machine's own reaches the tests: they set what they play.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
        qunsetenv(name);
    }
    if (!(mutter_missing = Key_Recorder::missing()).isEmpty()) {
        return;
    }
    const QString socket = mutter.start_mutter(mutter_missing);
    if (socket.isEmpty()) {
        return;
    }
    // The window's session bus is mutter's: nothing in this process has used one before.
    qputenv("DBUS_SESSION_BUS_ADDRESS", mutter.session_bus().toLocal8Bit());
    qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
}

void Tst_Key_Way_Follow::gnome_typing_follows_mutter() {
    if (!mutter_missing.isEmpty()) {
        QSKIP(qPrintable(mutter_missing));
    }
    Key_Recorder window;
    QVERIFY(window.start(mutter.socket(), QProcessEnvironment::systemEnvironment()));
    // mutter's keyboard comes with the window's remote desktop session.
    Buttons_Fixture f("buttons", Buttons_Fixture::Keys::typed);
    QTRY_VERIFY2_WITH_TIMEOUT(window.has_keyboard(), qPrintable(window.raw()), arrive_ms);
    auto* way = f.control<QLabel>("key_way_label");
    auto* status = f.control<QLabel>("settings_status_label");
    const QString gnome_way =
        QStringLiteral("Нажатия клавиш: удалённый рабочий стол GNOME (Mutter) — сеанс GNOME на "
                       "Wayland");
    QCOMPARE(way->text(), gnome_way);
    f.add_row({"text", "0x5c1", "0x6", "0x0", "gnome{ENTER}", "", "", "0"});
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1000);
    QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("gnome\n"), arrive_ms);

    mutter.end_compositor();
    QTRY_COMPARE_WITH_TIMEOUT(way->text(),
                              QStringLiteral("Нажатия клавиш: удалённый рабочий стол GNOME "
                                             "(Mutter) — сейчас недоступно: Mutter ушёл с "
                                             "сессионной шины"),
                              follow_ms);
    const QString gone = QStringLiteral("Действия кнопок не набираются: Mutter ушёл с сессионной "
                                        "шины; набор вернётся вместе с ним");
    QCOMPARE(status->toolTip(), gone);

    QString why;
    const QString socket = mutter.start_mutter(why);
    QVERIFY2(!socket.isEmpty(), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(way->text(), gnome_way, follow_ms);
    QCOMPARE(status->toolTip(), QString());
    Key_Recorder again;
    QVERIFY(again.start(socket, QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(again.has_keyboard(), qPrintable(again.raw()), arrive_ms);
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1000);
    QTRY_COMPARE_WITH_TIMEOUT(again.text(), QStringLiteral("gnome\n"), arrive_ms);
}

// The same with a compositor's virtual keyboard: sway ended, then started again in the same
// place.
void Tst_Key_Way_Follow::virtual_keyboard_follows_the_compositor() {
    Headless_Compositor sway;
    QString why;
    const QString socket = sway.start_sway(why);
    if (socket.isEmpty()) {
        QSKIP(qPrintable(why));
    }
    const QByteArray before = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    const auto restore = qScopeGuard([&before] { qputenv("WAYLAND_DISPLAY", before); });
    Buttons_Fixture f("buttons", Buttons_Fixture::Keys::typed);
    auto* way = f.control<QLabel>("key_way_label");
    const QString keyboard_way = QStringLiteral(
        "Нажатия клавиш: виртуальная клавиатура Wayland — композитор Wayland предлагает "
        "виртуальную клавиатуру");
    QCOMPARE(way->text(), keyboard_way);

    sway.end_compositor();
    QTRY_COMPARE_WITH_TIMEOUT(way->text(),
                              QStringLiteral("Нажатия клавиш: виртуальная клавиатура Wayland — "
                                             "сейчас недоступно: композитор закрыл соединение"),
                              follow_ms);
    QCOMPARE(f.control<QLabel>("settings_status_label")->toolTip(),
             QStringLiteral("Действия кнопок не набираются: композитор Wayland закрыл "
                            "соединение; набор вернётся вместе с ним"));

    QCOMPARE(sway.start_sway(why), socket);
    QTRY_COMPARE_WITH_TIMEOUT(way->text(), keyboard_way, follow_ms);
    Key_Recorder window;
    QVERIFY(window.start(socket, QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(window.has_keyboard(), qPrintable(window.raw()), arrive_ms);
    f.add_row({"text", "0x5c1", "0x6", "0x0", "sway{ENTER}", "", "", "0"});
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1000);
    QTRY_COMPARE_WITH_TIMEOUT(window.text(), QStringLiteral("sway\n"), arrive_ms);
}

// key_typing_way=uinput on a machine with no /dev/uinput: the device is named as missing, on the
// Info page at once and on the status line when an action finds nothing to type it.
void Tst_Key_Way_Follow::forced_uinput_without_the_device_says_so() {
    if (access("/dev/uinput", F_OK) == 0) {
        QSKIP("/dev/uinput is there");
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("config.ini"));
    write_ini(file, {{"key_typing_way", QStringLiteral("uinput")}});
    Buttons_Fixture f("buttons", Buttons_Fixture::Keys::typed, {},
                      Storage_Places{file, folder.path()});
    QCOMPARE(f.control<QLabel>("key_way_label")->text(),
             QStringLiteral("Нажатия клавиш: нет — способ из config.ini (key_typing_way): "
                            "устройства /dev/uinput нет (модуль ядра uinput не загружен)"));
    f.add_row({"text", "0x5c1", "0x6", "0x0", "x", "", "", "0"});
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1000);
    QCOMPARE(f.control<QLabel>("settings_status_label")->toolTip(),
             QStringLiteral("Действия кнопок не набираются: устройства /dev/uinput нет (модуль "
                            "ядра uinput не загружен)"));
}

QTEST_MAIN(Tst_Key_Way_Follow)
#include "tst_key_way_follow.moc"
