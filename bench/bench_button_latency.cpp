// How long a steering-wheel press takes to become a key stroke: the window polls the in-process
// board on its own timer, in real time, as the program does; the board's bus carries a double
// press whose second press frame is put on the bus at a random moment of the poll interval,
// and the time from that frame to the key is taken: to the window's key action, and for each
// way to the desktop that runs here, to the key event seen by a window of a desktop of the
// benchmark's own (Xvfb, headless sway, headless mutter). Run by hand; README.md beside this
// file says how.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <numeric>

#include "app/widget.h"
#include "buttons/buttons_page.h"
#include "can/bridge_protocol.h"
#include "can/can_bridge.h"
#include "can/can_monitor_page.h"
#include "protocol/board_session.h"
#include "protocol/commands.h"
#include "tests/frame_fixture.h"
#include "tests/test_board.h"
#include "tests/wayland_fixture.h"

// X headers last: their macros clash with Qt's names.
#include "tests/x11_input_fixture.h"

namespace {

constexpr int presses = 60;
constexpr int hold_ms = 100;
constexpr int pause_ms = 150;  // within the double-press window of 500 ms
constexpr int settle_ms = 700; // the window closes, nothing is held
constexpr int give_up_ms = 1000;
constexpr std::uint32_t button_id = 0x5C1;
constexpr std::uint8_t pressed_code = 0x06;
constexpr std::uint8_t released_code = 0x00;
constexpr int keyboard_ms = 5000; // a recording window takes the way's keyboard

enum class Way { action, x11, wlroots, gnome };

} // namespace

Q_DECLARE_METATYPE(Way)

class Bench_Button_Latency : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void press_to_key_event_data();
    void press_to_key_event();

private:
    Xvfb_Server xvfb;
    QString xvfb_display;
    Headless_Compositor sway;
    QString sway_socket;
    QString sway_missing;
    Headless_Compositor mutter;
    QString mutter_socket;
    QString mutter_missing;
};

// The desktops, started once. The process's session bus is mutter's: the GNOME way asks it.
void Bench_Button_Latency::initTestCase() {
    if (missing_tools({"Xvfb"}).isEmpty()) {
        xvfb_display = xvfb.start();
    }
    if (!(sway_missing = Key_Recorder::missing()).isEmpty()) {
        mutter_missing = sway_missing;
        return;
    }
    sway_socket = sway.start_sway(sway_missing);
    mutter_socket = mutter.start_mutter(mutter_missing);
    if (!mutter_socket.isEmpty()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", mutter.session_bus().toLocal8Bit());
    }
}

void Bench_Button_Latency::press_to_key_event_data() {
    QTest::addColumn<Way>("way");
    QTest::newRow("key action") << Way::action;
    QTest::newRow("X11, XTest (Xvfb)") << Way::x11;
    QTest::newRow("Wayland virtual keyboard (sway)") << Way::wlroots;
    QTest::newRow("GNOME remote desktop (mutter)") << Way::gnome;
}

void Bench_Button_Latency::press_to_key_event() {
    QFETCH(Way, way);
    // The window opens its way from these, as the program does at start.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
        qunsetenv(name);
    }
    Typing_Window x11_window;
    Key_Recorder wayland_window;
    switch (way) {
    case Way::action:
        break;
    case Way::x11:
        if (xvfb_display.isEmpty()) {
            QSKIP("no Xvfb");
        }
        qputenv("DISPLAY", xvfb_display.toLocal8Bit());
        QVERIFY(x11_window.open());
        break;
    case Way::wlroots:
        if (sway_socket.isEmpty()) {
            QSKIP(qPrintable(sway_missing));
        }
        qputenv("WAYLAND_DISPLAY", sway_socket.toLocal8Bit());
        break;
    case Way::gnome:
        if (mutter_socket.isEmpty()) {
            QSKIP(qPrintable(mutter_missing));
        }
        qputenv("WAYLAND_DISPLAY", mutter_socket.toLocal8Bit());
        break;
    }

    QElapsedTimer clock;
    clock.start();
    auto board = Test_Board::create();
    // The board's time is the real time: each report moves it on before it is answered.
    board->on_write = [&](const Test_Board::Exchange&) { board->now_ms = clock.elapsed(); };

    Widget window;
    window.exit_application = [](int) {};
    window.session().stop_device_watch();
    window.session().watch_enabled = false;
    window.session().hid.set_input_wait(board->input_wait());
    window.session().hid.set_backends(Hid_Backends{board});
    if (!window.session().hid.open()) {
        qFatal("the test board did not open");
    }

    std::int64_t key_at = -1;
    if (way == Way::action) {
        window.buttons().send_keys = [&](QStringView) { key_at = monotonic_ms(); };
    } else if (way != Way::x11) {
        QVERIFY(wayland_window.start(qEnvironmentVariable("WAYLAND_DISPLAY"),
                                     QProcessEnvironment::systemEnvironment()));
        // mutter makes its keyboard at the way's first key, which the window opened with.
        QTRY_VERIFY_WITH_TIMEOUT(wayland_window.has_keyboard(), keyboard_ms);
    }
    const auto key_seen = [&] {
        switch (way) {
        case Way::action:
            return key_at;
        case Way::x11:
            return x11_window.last_key_ms();
        case Way::wlroots:
        case Way::gnome:
            break;
        }
        return wayland_window.last_key_ms();
    };

    board::Report activate{};
    activate[1] = CMD_CAN_ACTIVATE;
    activate[2] = 1;
    activate[4] = 40; // 100 kbit/s, the bus's rate
    board->model.answer(activate, clock.elapsed());
    QVERIFY(board->model.load_scenario("none", clock.elapsed()));

    window.findChild<QPushButton*>(QStringLiteral("canButtons_add_pushButton"))->click();
    auto* tree =
        window.findChild<QTreeWidget*>(QStringLiteral("canButtons_combinations_treeWidget"));
    QTreeWidgetItem* row = tree->topLevelItem(tree->topLevelItemCount() - 1);
    const QStringList cells{"vol", "0x5c1", "0x6", "0x0", "", "a", "", "0"};
    for (int column = 0; column < cells.size(); ++column) {
        row->setText(column, cells[column]);
    }
    QTest::qWait(settle_ms); // connected, settings read, the poll running

    const auto put = [&](std::uint8_t code) {
        board->model.advance(clock.elapsed());
        board->model.put_on_bus(standard(button_id, 1, {code}));
    };
    std::vector<std::int64_t> latencies;
    for (int n = 0; n < presses; ++n) {
        put(pressed_code);
        QTest::qWait(hold_ms);
        put(released_code);
        QTest::qWait(pause_ms +
                     QRandomGenerator::global()->bounded(window.session().poll_interval_ms()));
        const std::int64_t before = key_seen();
        const std::int64_t frame_at = monotonic_ms();
        put(pressed_code);
        QTRY_VERIFY_WITH_TIMEOUT(key_seen() != before, give_up_ms);
        latencies.push_back(key_seen() - frame_at);
        put(released_code);
        QTest::qWait(settle_ms);
    }
    std::sort(latencies.begin(), latencies.end());
    const double mean =
        static_cast<double>(std::accumulate(latencies.begin(), latencies.end(), std::int64_t{0})) /
        static_cast<double>(latencies.size());
    qInfo().noquote() << QStringLiteral(
                             "%1: %2 double presses, poll interval %3 ms: frame to key event mean "
                             "%4 ms, median %5 ms, max %6 ms")
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(latencies.size())
                             .arg(window.session().poll_interval_ms())
                             .arg(mean, 0, 'f', 1)
                             .arg(latencies[latencies.size() / 2])
                             .arg(latencies.back());
}

int main(int argc, char** argv) {
    // The typing window reads its X connection on a thread of its own.
    XInitThreads();
    QApplication app(argc, argv);
    Bench_Button_Latency bench;
    return QTest::qExec(&bench, argc, argv);
}
#include "bench_button_latency.moc"
