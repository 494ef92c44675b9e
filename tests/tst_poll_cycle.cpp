// The poll cycle against the in-process board: the exchanges of a first-connect cycle and
// of a steady-state pass, the failure rule, identification failures, power, service and
// the brightness steps of the pass.
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "app/widget.h"
#include "poll_fixture.h"
#include "protocol/commands.h"
#include "protocol/power_page.h"

Q_DECLARE_METATYPE(Codes)

namespace {

Codes first_connect_codes() {
    Codes codes{CMD_IDENTIFY, CMD_READ_POWER, CMD_READ_PWM};
    codes.insert(codes.end(), 12, CMD_READ_FILTERS);
    codes.insert(codes.end(), {CMD_READ_SOUND, CMD_CAN_STATUS, CMD_READ_SERVICE, CMD_READ_HW_TIMER,
                               CMD_READ_HW_TIMER, CMD_READ_HW_TRIGGER, CMD_READ_HW_TRIGGER});
    return codes;
}

const Codes steady_codes{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM, CMD_CAN_STATUS};

} // namespace

class Tst_Poll_Cycle : public QObject {
    Q_OBJECT

private slots:
    void first_connect_then_steady_state();
    void tick_during_a_write_to_a_slow_board_waits();
    void carried_bytes_follow_the_order_asked();
    void first_connection_greys_what_it_reads();
    void action_during_the_first_cycle_runs_once_read_data();
    void action_during_the_first_cycle_runs_once_read();
    void failed_exchange_ends_cycle_data();
    void failed_exchange_ends_cycle();
    void identification_failures_data();
    void identification_failures();
    void variants_data();
    void variants();
    void poll_never_lights_apply();
    void power_apply_sends_the_controls();
    void service_apply_and_reset();
    void manual_brightness_data();
    void manual_brightness();
    void disconnected_board_is_presented();
    void slow_board_leaves_backlog_to_next_cycle_data();
    void slow_board_leaves_backlog_to_next_cycle();
    void quit_request_is_seen_between_exchanges_data();
    void quit_request_is_seen_between_exchanges();
    void quit_during_identification_is_no_failure();
    void reconnect_after_identify_reply_data();
    void reconnect_after_identify_reply();
    void late_replies_are_never_shown();
    void broken_framing_shows_disconnected_until_found_again_data();
    void broken_framing_shows_disconnected_until_found_again();
    void poll_interval_follows_spin_box();
    void write_not_taken_is_said_data();
    void write_not_taken_is_said();
    void write_without_a_board_is_said();
    void write_to_an_unplugged_board_is_said();
    void apply_waiting_behind_a_slow_cycle_goes_once();
    void filter_apply_keeps_its_row();
};

void Tst_Poll_Cycle::first_connect_then_steady_state() {
    Poll_Fixture f;
    Codes expected = first_connect_codes();
    expected.insert(expected.end(), steady_codes.begin(), steady_codes.end());
    QCOMPARE(f.cycle(), expected);
    QVERIFY(f.last_cycle_rearmed);
    QVERIFY(!f.window.session().hid.identify_pending);

    // The request bytes that matter: filter pairs 0..22, timer and trigger numbers.
    const auto& ex = f.board->exchanges;
    for (int k = 0; k < 12; ++k) {
        QCOMPARE(int{ex[static_cast<std::size_t>(3 + k)].payload[0]}, 2 * k);
    }
    QCOMPARE(int{ex[18].payload[0]}, 0);
    QCOMPARE(int{ex[19].payload[0]}, 1);
    QCOMPARE(int{ex[20].payload[0]}, 0);
    QCOMPARE(int{ex[21].payload[0]}, 1);

    // The sound image goes back exactly as the board reported it.
    const board::Sound_Image& image = f.board->model.sound_image();
    QVERIFY(std::equal(image.begin(), image.end(), f.last(CMD_WRITE_SOUND).payload.begin()));

    QCOMPARE(f.cycle(), steady_codes);
    QVERIFY(f.last_cycle_rearmed);
    QVERIFY(f.shows_green());
    QCOMPARE(f.control<QLineEdit>("tabrix_hardware_version_lineEdit")->text(),
             QStringLiteral("V4"));
    QCOMPARE(f.control<QLineEdit>("firmware_version_lineEdit")->text(), QStringLiteral("R44"));
    QCOMPARE(f.control<QLineEdit>("state_lineEdit")->text(),
             power_state_name(static_cast<std::uint8_t>(f.board->model.power_state())));
}

void Tst_Poll_Cycle::failed_exchange_ends_cycle_data() {
    QTest::addColumn<int>("lost");       // the exchange, counted from 1, whose reply is lost
    QTest::addColumn<bool>("cut_short"); // false: the cycle goes on regardless
    const Codes all = [] {
        Codes c = first_connect_codes();
        c.insert(c.end(), steady_codes.begin(), steady_codes.end());
        return c;
    }();
    // From 2 on: a lost identification reply is the identification failure, tested apart.
    for (std::size_t i = 1; i < all.size(); ++i) {
        const bool trigger_read = all[i] == CMD_READ_HW_TRIGGER;
        const QByteArray name =
            QByteArray::number(static_cast<int>(i) + 1) + " 0x" + QByteArray::number(all[i], 16);
        QTest::newRow(name.constData()) << static_cast<int>(i) + 1 << !trigger_read;
    }
}

void Tst_Poll_Cycle::failed_exchange_ends_cycle() {
    QFETCH(int, lost);
    QFETCH(bool, cut_short);
    Poll_Fixture f;
    f.board->lose_reply_to = static_cast<std::size_t>(lost);
    const Codes sent = f.cycle();
    QVERIFY(f.last_cycle_rearmed);
    QVERIFY(f.exit_codes.empty());
    if (cut_short) {
        QCOMPARE(static_cast<int>(sent.size()), lost);
        QVERIFY(!f.shows_green()); // no tail in a cycle cut short
    } else {
        QVERIFY(f.shows_green());
    }

    // updating_controls is clear again: a user change lights Apply (its frame may still be
    // greyed out until a cycle presents the connection).
    auto* acc_on = f.control<QSpinBox>("acc_on_delay_spinBox");
    acc_on->setValue(acc_on->value() == 0 ? 1 : 0);
    QVERIFY(!f.control<QPushButton>("apply_pushButton")->testAttribute(Qt::WA_ForceDisabled));

    // The board type was accepted: the next cycle is a steady-state pass. An image the sound
    // read did not bring is never written back.
    const int sound_read = 16;
    const Codes no_sound{CMD_READ_POWER, CMD_READ_PWM, CMD_CAN_STATUS};
    QCOMPARE(f.cycle(), lost <= sound_read ? no_sound : steady_codes);
    QVERIFY(f.shows_green());
}

void Tst_Poll_Cycle::identification_failures_data() {
    QTest::addColumn<int>("board_type");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exit_code");
    QTest::newRow("no answer") << 2 << false << "Не удалось опознать устройство!" << 1;
    QTest::newRow("board type 3") << 3 << true
                                  << "Неверная версия устройства! Требуется прошивка R34+" << 2;
}

void Tst_Poll_Cycle::identification_failures() {
    QFETCH(int, board_type);
    QFETCH(bool, answers);
    QFETCH(QString, message);
    QFETCH(int, exit_code);
    board::Identity identity;
    identity.board_type = static_cast<std::uint8_t>(board_type);
    Poll_Fixture f(identity);
    if (!answers) {
        f.board->faults.drop_replies = 1;
    }
    // A CAN timer runs: nothing more may go to a board the program does not serve.
    f.control<QCheckBox>("can_timer_1_enabled_checkBox")->click();
    auto* can_timer = f.window.findChild<QTimer*>(QStringLiteral("can_timer_1"));
    QVERIFY(can_timer->isActive());
    QCOMPARE(f.cycle(), Codes{CMD_IDENTIFY});
    QVERIFY(!can_timer->isActive());
    // The message waits for the user once the cycle has unwound, not inside it.
    QVERIFY(f.errors.isEmpty());
    QTRY_COMPARE(f.errors, QStringList{message});
    QCOMPARE(f.exit_codes, std::vector<int>{exit_code});
    QVERIFY(!f.last_cycle_rearmed); // no further cycle runs
}

void Tst_Poll_Cycle::variants_data() {
    QTest::addColumn<int>("hardware_version");
    QTest::addColumn<QString>("version_text");
    QTest::addColumn<bool>("monitor_and_temperature");
    QTest::addColumn<bool>("board_tabs");
    QTest::addColumn<bool>("save_sends_power");
    QTest::newRow("monitor variant") << 4 << "V4" << true << true << false;
    QTest::newRow("sniffer") << 100 << "SNIFFER" << false << false << true;
    QTest::newRow("other") << 3 << "V3" << false << true << false;
}

void Tst_Poll_Cycle::variants() {
    QFETCH(int, hardware_version);
    QFETCH(QString, version_text);
    QFETCH(bool, monitor_and_temperature);
    QFETCH(bool, board_tabs);
    QFETCH(bool, save_sends_power);
    board::Identity identity;
    identity.hardware_version = static_cast<std::uint8_t>(hardware_version);
    Poll_Fixture f(identity);
    f.cycle();
    QCOMPARE(f.control<QLineEdit>("tabrix_hardware_version_lineEdit")->text(), version_text);
    for (const char* name : {"monitor_on_delay_spinBox", "label_59", "monitor_off_delay_spinBox",
                             "label_60", "temperature_label", "temperature_lineEdit"}) {
        QCOMPARE(!f.control<QWidget>(name)->isHidden(), monitor_and_temperature);
    }
    auto* tabs = f.control<QTabWidget>("tabWidget");
    for (int tab : {1, 2, 3}) {
        QCOMPARE(tabs->isTabEnabled(tab), board_tabs);
    }
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("save_settings_pushButton")->click();
    QCOMPARE(f.board->exchanges.size() - before, save_sends_power ? 1U : 0U);
    if (save_sends_power) {
        QCOMPARE(int{f.board->exchanges.back().command}, int{CMD_WRITE_POWER_CONFIG});
    }
    QVERIFY(f.control<QPushButton>("save_settings_pushButton")->isEnabled());
}

void Tst_Poll_Cycle::poll_never_lights_apply() {
    Poll_Fixture f;
    f.cycle();
    f.cycle();
    for (const char* name :
         {"apply_pushButton", "pwm_apply_pushButton", "service_apply_pushButton"}) {
        QVERIFY2(!f.control<QPushButton>(name)->isEnabled(), name);
    }
    f.control<QDoubleSpinBox>("adc_voltage_reference_doubleSpinBox")->setValue(3.5);
    QVERIFY(f.control<QPushButton>("service_apply_pushButton")->isEnabled());
}

void Tst_Poll_Cycle::power_apply_sends_the_controls() {
    Poll_Fixture f;
    f.cycle();
    const board::Power_Config as_read = f.board->model.power_config();
    f.control<QSpinBox>("acc_off_delay_spinBox")->setValue(300);
    f.control<QDoubleSpinBox>("akb_min_doubleSpinBox")->setValue(11.1);
    f.control<QCheckBox>("sleep_mode_checkBox")->setChecked(true);
    auto* apply = f.control<QPushButton>("apply_pushButton");
    QVERIFY(apply->isEnabled());
    apply->click();
    QVERIFY(!apply->isEnabled());
    const auto& sent = f.last(CMD_WRITE_POWER_CONFIG).payload;
    QCOMPARE(int{sent[6]}, 0x2C);
    QCOMPARE(int{sent[8]}, 0x01);
    QCOMPARE(int{sent[3]}, 111);
    QCOMPARE(int{sent[12]}, 1);
    QCOMPARE(sent[1], as_read[1]);
    QCOMPARE(sent[10], as_read[10]);

    // Read back at the next connection.
    f.window.session().hid.close();
    QVERIFY(f.window.session().hid.open());
    f.cycle();
    QCOMPARE(f.control<QDoubleSpinBox>("akb_min_doubleSpinBox")->value(), 11.1);
    QCOMPARE(f.control<QSpinBox>("acc_off_delay_spinBox")->value(), 300);
}

void Tst_Poll_Cycle::service_apply_and_reset() {
    Poll_Fixture f;
    f.cycle();
    auto* reference = f.control<QDoubleSpinBox>("adc_voltage_reference_doubleSpinBox");
    QCOMPARE(reference->value(), 3.30); // the board's code 130
    reference->setValue(4.54);
    f.control<QPushButton>("service_apply_pushButton")->click();
    QCOMPARE(int{f.last(CMD_WRITE_SERVICE).payload[0]}, 254);
    QCOMPARE(int{f.board->model.adc_reference_code()}, 254);

    f.control<QPushButton>("reset_eeprom_pushButton")->click();
    QCOMPARE(int{f.board->exchanges.back().command}, int{CMD_RESET_EEPROM});

    // Nothing is sent while disconnected.
    f.window.session().hid.close();
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("reset_eeprom_pushButton")->click();
    reference->setValue(2.0);
    f.control<QPushButton>("service_apply_pushButton")->click();
    f.control<QPushButton>("apply_pushButton")->click();
    QCOMPARE(f.board->exchanges.size(), before);
}

void Tst_Poll_Cycle::manual_brightness_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("shown");
    QTest::newRow("564") << 564 << 141 << 0 << "100%";
    QTest::newRow("10") << 10 << 2 << 2 << "1%";
    QTest::newRow("563") << 563 << 140 << 3 << "99%";
}

void Tst_Poll_Cycle::manual_brightness() {
    QFETCH(int, value);
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(QString, shown);
    Poll_Fixture f;
    f.cycle();
    f.control<QGroupBox>("pwm_groupBox")->setChecked(true);
    f.control<QSlider>("pwm_width_horizontalSlider")->setValue(value);

    const Codes switching{CMD_READ_POWER,   CMD_WRITE_SOUND, CMD_READ_PWM,
                          CMD_SET_PWM_MODE, CMD_SET_PWM,     CMD_CAN_STATUS};
    QCOMPARE(f.cycle(), switching);
    QCOMPARE(int{f.last(CMD_SET_PWM_MODE).payload[0]}, 1);
    QCOMPARE(int{f.last(CMD_SET_PWM).payload[0]}, high);
    QCOMPARE(int{f.last(CMD_SET_PWM).payload[1]}, low);
    QCOMPARE(f.control<QLineEdit>("brightness_lineEdit")->text(), shown);

    // Once the board reports host-set brightness, only the value is sent.
    const Codes steering{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM, CMD_SET_PWM,
                         CMD_CAN_STATUS};
    QCOMPARE(f.cycle(), steering);
    QCOMPARE(f.cycle(), steering);

    f.control<QGroupBox>("pwm_groupBox")->setChecked(false);
    QCOMPARE(f.cycle(), (Codes{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM, CMD_SET_PWM_MODE,
                               CMD_CAN_STATUS}));
    QCOMPARE(int{f.last(CMD_SET_PWM_MODE).payload[0]}, 0);
    QCOMPARE(f.cycle(), steady_codes);
}

void Tst_Poll_Cycle::disconnected_board_is_presented() {
    Poll_Fixture f;
    f.cycle();
    QVERIFY(f.shows_green());
    QVERIFY(f.control<QWidget>("configuration_frame")->isEnabled());

    f.board->plugged = false;
    QVERIFY(!f.window.session().hid.open()); // the watch notices
    QVERIFY(f.cycle().empty());
    QVERIFY(f.last_cycle_rearmed);
    QVERIFY(!f.shows_green());
    for (const char* frame : {"configuration_frame", "snd_amp_frame", "pwm_configuration_frame",
                              "can_frame", "can_filters_frame", "info_frame", "service_frame",
                              "can_hw_timers_frame", "can_hw_triggers_frame"}) {
        QVERIFY2(!f.control<QWidget>(frame)->isEnabled(), frame);
    }
    for (const char* field : {"temperature_lineEdit", "tabrix_hardware_version_lineEdit",
                              "firmware_version_lineEdit", "state_lineEdit"}) {
        QCOMPARE(f.control<QLineEdit>(field)->text(), QStringLiteral("N/A"));
    }
    QVERIFY(!f.control<QPushButton>("canGenericMode_pushButton")->isEnabled());
    QVERIFY(f.control<QPushButton>("canOpelMode_pushButton")->isEnabled());

    // Plugged back: the first-connect sequence runs again.
    f.board->plugged = true;
    QVERIFY(f.window.session().hid.open());
    QCOMPARE(f.cycle().front(), int{CMD_IDENTIFY});
    QVERIFY(f.shows_green());
}

void Tst_Poll_Cycle::poll_interval_follows_spin_box() {
    Poll_Fixture f;
    f.control<QSpinBox>("usb_pollTime_spinBox")->setValue(1000);
    QCOMPARE(f.timer()->interval(), 1000);
}

namespace {

// A board past its first connection, its controller on, with frames of 64 identifiers
// waiting (the whole receive queue).
void fill_receive_queue(Poll_Fixture& f) {
    f.cycle();
    board::Report activate{};
    activate[1] = CMD_CAN_ACTIVATE;
    activate[2] = 1;
    activate[4] = 40; // prescaler 40: the bus's 100 kbit/s
    QVERIFY(f.board->model.answer(activate, f.board->now_ms));
    for (std::uint32_t i = 0; i < 64; ++i) {
        CanFrame frame;
        frame.std_id = 0x100 + i;
        f.board->model.put_on_bus(frame);
    }
    f.board->now_ms += 1000; // time for the bus to carry them
    f.board->model.advance(f.board->now_ms);
    QCOMPARE(f.board->model.queue_size(), std::size_t{64});
}

int frame_fetches(const Codes& codes) {
    return static_cast<int>(std::count_if(codes.begin(), codes.end(), [](int c) {
        return c == CMD_CAN_READ_ONE || c == CMD_CAN_READ_THREE;
    }));
}

} // namespace

// Once a cycle has run 500 ms no further frames are fetched (one batch always is): a slow
// board holds the window for no more than the pass's own exchanges, and no frame is lost.
void Tst_Poll_Cycle::slow_board_leaves_backlog_to_next_cycle_data() {
    QTest::addColumn<int>("reply_ms");
    QTest::addColumn<int>("fetches");
    QTest::newRow("healthy board: the whole backlog") << 0 << 22;
    QTest::newRow("50 ms a reply") << 50 << 6;
    QTest::newRow("just inside the time-out") << 2900 << 1;
}

void Tst_Poll_Cycle::slow_board_leaves_backlog_to_next_cycle() {
    QFETCH(int, reply_ms);
    QFETCH(int, fetches);
    Poll_Fixture f;
    fill_receive_queue(f);
    f.board->faults.delay_ms = reply_ms;
    const Codes first = f.cycle();
    QCOMPARE(frame_fetches(first), fetches);
    QVERIFY(f.last_cycle_rearmed);
    for (int i = 0; i < 64 && f.board->model.queue_size() > 0; ++i) {
        f.cycle();
    }
    QCOMPARE(f.board->model.queue_size(), std::size_t{0});
    QCOMPARE(f.control<QListWidget>("can_id_known_listWidget")->count(), 64);
}

void Tst_Poll_Cycle::quit_request_is_seen_between_exchanges_data() {
    QTest::addColumn<int>("reply_ms");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<Codes>("sent");
    const Codes two{CMD_READ_POWER, CMD_WRITE_SOUND};
    QTest::newRow("signal, healthy board") << 0 << false << two;
    QTest::newRow("signal, slow board") << 2900 << false << two;
    QTest::newRow("tray, slow board") << 2900 << true << Codes{CMD_READ_POWER};
    // A board that answers at once keeps the window's events for the event loop.
    QTest::newRow("tray, healthy board") << 0 << true << steady_codes;
}

void Tst_Poll_Cycle::quit_request_is_seen_between_exchanges() {
    QFETCH(int, reply_ms);
    QFETCH(bool, tray);
    QFETCH(Codes, sent);
    Poll_Fixture f;
    f.cycle();
    f.window.show();
    // A signal comes in while the board works on the second exchange.
    f.ask_quit(tray ? Poll_Fixture::Quit::tray : Poll_Fixture::Quit::signal, CMD_WRITE_SOUND);
    f.board->faults.delay_ms = reply_ms;
    f.board->immediate = reply_ms == 0; // a slow board: the event loop runs while it is waited for
    QCOMPARE(f.cycle(), sent);
    QVERIFY(f.exit_codes.empty());
    if (tray) {
        QCoreApplication::processEvents();
        QVERIFY(!f.window.isVisible()); // the quit went its whole way
    }
}

void Tst_Poll_Cycle::quit_during_identification_is_no_failure() {
    Poll_Fixture f;
    f.window.termination_signalled = [] { return true; };
    QCOMPARE(f.cycle(), Codes{});
    QVERIFY(f.errors.isEmpty());
    QVERIFY(f.exit_codes.empty());
    QVERIFY(f.window.session().hid.identify_pending);
}

void Tst_Poll_Cycle::reconnect_after_identify_reply_data() {
    QTest::addColumn<bool>("back_within_cycle"); // false: found again before the next cycle
    QTest::newRow("replaced before the marking") << true;
    QTest::newRow("gone before the marking") << false;
}

// The watch thread finds the board gone (and, in the first row, back) between the identify
// reply and the marking: that reply was the old connection's, so the new one is identified by
// an exchange of its own before anything else is read from it.
void Tst_Poll_Cycle::reconnect_after_identify_reply() {
    QFETCH(bool, back_within_cycle);
    Poll_Fixture f;
    Hid_Device& hid = f.window.session().hid;
    bool watch_passes_as_expected = false;
    f.window.session().identify_answered = [&] {
        f.board->plugged = false;
        watch_passes_as_expected = !hid.open();
        f.board->plugged = true;
        if (back_within_cycle) {
            watch_passes_as_expected = watch_passes_as_expected && hid.open();
        }
    };
    QCOMPARE(f.cycle(), Codes{CMD_IDENTIFY});
    QVERIFY(watch_passes_as_expected);
    QVERIFY(f.last_cycle_rearmed);
    QVERIFY(f.errors.isEmpty());
    QVERIFY(hid.identify_pending);
    f.window.session().identify_answered = nullptr;
    if (!back_within_cycle) {
        QVERIFY(hid.open());
    }
    QCOMPARE(f.board->events,
             (std::vector<std::string>{"open test-board", "close test-board", "open test-board"}));

    Codes expected = first_connect_codes();
    expected.insert(expected.end(), steady_codes.begin(), steady_codes.end());
    QCOMPARE(f.cycle(), expected);
    QVERIFY(!hid.identify_pending);
    QVERIFY(f.exit_codes.empty());
}

// Every reply 3.2 s late: none of them may pass for the answer to a later request.
void Tst_Poll_Cycle::late_replies_are_never_shown() {
    Poll_Fixture f;
    f.board->model.set_light_level(100);
    f.cycle();
    f.cycle();
    auto* light = f.control<QLineEdit>("vLIGHT_lineEdit");
    QCOMPARE(light->text(), QStringLiteral("100"));

    f.board->faults.delay_ms = 3200;
    for (int i = 1; i <= 5; ++i) {
        f.board->model.set_light_level(100 + i);
        f.cycle();
        f.board->now_ms += 50; // the poll interval
        QCOMPARE(light->text(), QStringLiteral("100"));
    }
    f.board->faults.delay_ms = 0;
    f.board->model.set_light_level(200);
    for (int i = 0; i < 3 && light->text() != QStringLiteral("200"); ++i) {
        f.cycle();
        QVERIFY(light->text() == QStringLiteral("100") || light->text() == QStringLiteral("200"));
    }
    QCOMPARE(light->text(), QStringLiteral("200"));
}

void Tst_Poll_Cycle::broken_framing_shows_disconnected_until_found_again_data() {
    QTest::addColumn<bool>("cut_short");
    QTest::newRow("a reply cut short") << true;
    QTest::newRow("junk after a reply") << false;
}

void Tst_Poll_Cycle::broken_framing_shows_disconnected_until_found_again() {
    QFETCH(bool, cut_short);
    Poll_Fixture f;
    f.cycle();
    QVERIFY(f.shows_green());
    (cut_short ? f.board->faults.short_replies : f.board->faults.junk_replies) = 1;
    f.cycle();
    f.cycle();
    QVERIFY(!f.window.session().hid.connected);
    QVERIFY(!f.shows_green());              // the indicator tells the truth meanwhile
    QVERIFY(f.window.session().hid.open()); // the watch's next pass
    QCOMPARE(f.cycle().front(), int{CMD_IDENTIFY});
    QVERIFY(f.shows_green());
}

void Tst_Poll_Cycle::write_not_taken_is_said_data() {
    QTest::addColumn<QString>("edited"); // a control to change first; empty: none
    QTest::addColumn<QString>("apply");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("apply_disables"); // Apply waits for the next edit once written
    QTest::newRow("power") << "acc_on_delay_spinBox"
                           << "apply_pushButton" << int{CMD_WRITE_POWER_CONFIG}
                           << "настройки питания" << true;
    QTest::newRow("service") << "adc_voltage_reference_doubleSpinBox"
                             << "service_apply_pushButton" << int{CMD_WRITE_SERVICE}
                             << "опорное напряжение АЦП" << true;
    QTest::newRow("EEPROM reset") << ""
                                  << "reset_eeprom_pushButton" << int{CMD_RESET_EEPROM}
                                  << "сброс EEPROM" << false;
    QTest::newRow("brightness curve")
        << "auto_1_light_spinBox"
        << "pwm_apply_pushButton" << int{CMD_WRITE_PWM_CONFIG} << "кривая яркости" << true;
    QTest::newRow("hardware timers") << "can_hw_timer_2_interval_spinBox"
                                     << "can_hw_timers_apply_pushButton" << int{CMD_WRITE_HW_TIMER}
                                     << "аппаратный таймер 1" << true;
    QTest::newRow("hardware triggers")
        << "can_hw_trigger_2_enabled_checkBox"
        << "can_hw_triggers_apply_pushButton" << int{CMD_WRITE_HW_TRIGGER} << "аппаратный триггер 1"
        << true;
    QTest::newRow("filters") << "can_filters_listWidget"
                             << "can_filters_apply_pushButton" << int{CMD_WRITE_FILTERS}
                             << "фильтры 0–1" << false;
}

// The board takes no reply to the first such write: Apply stays enabled and the status line
// says what was not written, until the same write goes through.
void Tst_Poll_Cycle::write_not_taken_is_said() {
    QFETCH(QString, edited);
    QFETCH(QString, apply);
    QFETCH(int, code);
    QFETCH(QString, what);
    QFETCH(bool, apply_disables);
    Poll_Fixture f;
    f.cycle();
    if (auto* spin = f.window.findChild<QSpinBox*>(edited)) {
        spin->setValue(spin->value() == spin->maximum() ? spin->value() - 1 : spin->value() + 1);
    } else if (auto* real = f.window.findChild<QDoubleSpinBox*>(edited)) {
        real->setValue(real->value() + real->singleStep());
    } else if (auto* check = f.window.findChild<QCheckBox*>(edited)) {
        check->click();
    } else if (auto* list = f.window.findChild<QListWidget*>(edited)) {
        list->setCurrentRow(4);
    }
    bool lost = false;
    f.board->on_write = [&](const Test_Board::Exchange& e) {
        if (e.command == code && !lost) {
            lost = true;
            f.board->lose_reply_to = f.board->exchanges.size();
        }
    };
    auto* button = f.control<QPushButton>(qPrintable(apply));
    auto* status = f.control<QLabel>("settings_status_label");
    QVERIFY(button->isEnabled());
    button->click();
    QVERIFY(lost);
    QVERIFY(button->isEnabled());
    QCOMPARE(status->toolTip(),
             QStringLiteral("Не записано в плату: %1 (плата не ответила вовремя)").arg(what));

    // A new connection reads the settings into the controls: the failed write is no longer
    // pending, unless it was a reset, which did not happen.
    QVERIFY(f.window.session().hid.close());
    QVERIFY(f.window.session().hid.open());
    f.cycle();
    QCOMPARE(status->toolTip().isEmpty(), code != CMD_RESET_EEPROM);

    f.cycle();
    button->click();
    QCOMPARE(status->toolTip(), QString());
    QCOMPARE(button->isEnabled(), !apply_disables);
}

// With no board the write is not tried, and the status line says so.
void Tst_Poll_Cycle::write_without_a_board_is_said() {
    Poll_Fixture f;
    f.cycle();
    f.board->plugged = false;
    f.window.session().hid.close();
    f.cycle();
    QMetaObject::invokeMethod(&f.window.power(), "on_apply_pushButton_clicked",
                              Qt::DirectConnection);
    QCOMPARE(f.control<QLabel>("settings_status_label")->toolTip(),
             QStringLiteral("Не записано в плату: настройки питания (плата не подключена)"));
    QVERIFY(!f.control<QPushButton>("apply_pushButton")->testAttribute(Qt::WA_ForceDisabled));
}

// Unplugged while the window still holds it open: the write that finds it gone closes it and
// names it as not connected, not as a board that did not answer in time.
void Tst_Poll_Cycle::write_to_an_unplugged_board_is_said() {
    Poll_Fixture f;
    f.cycle();
    f.board->plugged = false;
    QMetaObject::invokeMethod(&f.window.power(), "on_apply_pushButton_clicked",
                              Qt::DirectConnection);
    QCOMPARE(f.control<QLabel>("settings_status_label")->toolTip(),
             QStringLiteral("Не записано в плату: настройки питания (плата не подключена)"));
    QVERIFY(!f.window.session().hid.connected);
}

// A board answering in 2.5 s: the poll tick that comes while a filter write waits runs after
// the write, not between two of its pairs.
void Tst_Poll_Cycle::tick_during_a_write_to_a_slow_board_waits() {
    Poll_Fixture f;
    f.cycle();
    f.board->faults.delay_ms = 2500;
    f.board->immediate = false;
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("can_filters_apply_pushButton")->click();
    QVERIFY(f.board->wait_pending());
    QVERIFY(!f.control<QPushButton>("can_filters_apply_pushButton")->isEnabled()); // pending
    f.window.session().form_update(); // the poll timer's tick
    f.finish();
    Codes codes;
    for (std::size_t i = before; i < f.board->exchanges.size(); ++i) {
        codes.push_back(f.board->exchanges[i].command);
    }
    Codes expected(12, CMD_WRITE_FILTERS);
    expected.insert(expected.end(), steady_codes.begin(), steady_codes.end());
    QCOMPARE(codes, expected);
    QVERIFY(f.control<QPushButton>("can_filters_apply_pushButton")->isEnabled());
}

// The first cycle of a connection reads the settings: the pages they fill are greyed out and
// said to be read until their part has come; the rest of the window works on.
void Tst_Poll_Cycle::first_connection_greys_what_it_reads() {
    Poll_Fixture f;
    f.board->immediate = false;
    auto* status = f.control<QLabel>("settings_status_label");
    QMetaObject::invokeMethod(&f.window.session(), "form_update", Qt::DirectConnection);
    QVERIFY(f.board->wait_pending()); // the identification
    QVERIFY(!f.window.power().isEnabled());
    QVERIFY(!f.window.sound().isEnabled());
    QVERIFY(!f.window.can_hardware().isEnabled());
    QVERIFY(f.window.can_monitor().isEnabled());
    QCOMPARE(status->toolTip(), QStringLiteral("Чтение настроек платы…"));
    const auto wake_until_sent = [&](int code) {
        while (f.board->exchanges.back().command != code) {
            QVERIFY(f.board->wake());
        }
    };
    wake_until_sent(CMD_READ_PWM); // the power settings have come
    QVERIFY(f.window.power().isEnabled());
    QVERIFY(!f.window.sound().isEnabled());
    wake_until_sent(CMD_CAN_STATUS); // the sound settings have come
    QVERIFY(f.window.sound().isEnabled());
    QVERIFY(!f.window.can_hardware().isEnabled());
    f.finish();
    QVERIFY(f.window.can_hardware().isEnabled());
    QCOMPARE(status->toolTip(), QString());
}

void Tst_Poll_Cycle::action_during_the_first_cycle_runs_once_read_data() {
    QTest::addColumn<int>("asked_after"); // the exchange answered last when it is asked; 0: none
    QTest::addColumn<bool>("read");       // the sequence reads the sound settings whole
    QTest::newRow("between plug-in and the cycle") << 0 << true;
    QTest::newRow("while the identification waits") << int{CMD_IDENTIFY} << true;
    QTest::newRow("while the sound settings are read") << int{CMD_READ_SOUND} << true;
    QTest::newRow("the sequence cut short") << int{CMD_READ_PWM} << false;
}

// An action asked before the connection's settings are read (a hot key, the session bus,
// tabrix --action) runs once they are, and says so then; or is refused if they could not be.
void Tst_Poll_Cycle::action_during_the_first_cycle_runs_once_read() {
    QFETCH(int, asked_after);
    QFETCH(bool, read);
    Poll_Fixture f;
    f.board->immediate = false;
    std::optional<Dbus_Face::Outcome> outcome;
    const auto ask = [&] {
        f.window.run_action(QStringLiteral("volume-up"),
                            [&](Dbus_Face::Outcome o) { outcome = o; });
    };
    if (asked_after == 0) {
        ask();
    }
    if (!read) {
        f.board->faults.drop_replies = 0;
        f.board->on_write = [&](const Test_Board::Exchange& e) {
            if (e.command == CMD_READ_PWM) {
                f.board->lose_reply_to = f.board->exchanges.size();
            }
        };
    }
    QMetaObject::invokeMethod(&f.window.session(), "form_update", Qt::DirectConnection);
    while (f.board->wait_pending()) {
        if (asked_after != 0 && f.board->exchanges.back().command == asked_after) {
            ask();
            asked_after = 0;
        }
        // Neither done nor refused while the settings are read; answered once they are.
        QCOMPARE(outcome.has_value(), asked_after == 0 && f.window.session().settings_known());
        QVERIFY(f.board->wake());
    }
    QCOMPARE(outcome, std::optional(read ? Dbus_Face::Outcome::done : Dbus_Face::Outcome::not_now));
    if (read) {
        // One step above the board's -20 dB, and written with the pass: a new connection reads
        // it back from the board.
        constexpr int stepped = -19;
        QCOMPARE(f.window.sound().volume(), stepped);
        f.board->immediate = true;
        f.cycle();
        f.window.session().hid.close();
        QVERIFY(f.window.session().hid.open());
        f.cycle();
        QCOMPARE(f.window.sound().volume(), stepped);

        // Asked again while a new connection reads, past the wait it is given: refused, and
        // never done later.
        f.window.action_wait_ms = 0;
        f.window.session().hid.close();
        QVERIFY(f.window.session().hid.open());
        outcome.reset();
        ask();
        QVERIFY(!outcome);
        QTRY_COMPARE(outcome, std::optional(Dbus_Face::Outcome::not_now));
        f.cycle();
        QCOMPARE(f.window.sound().volume(), stepped);
    }
}

// A request's writer sets some bytes; the rest carry over from the request before, in the
// order the requests were asked: work asked while a request waits goes after it.
void Tst_Poll_Cycle::carried_bytes_follow_the_order_asked() {
    Poll_Fixture f;
    f.cycle();
    Board_Session& session = f.window.session();
    constexpr std::size_t carried = 5;
    f.board->immediate = false;
    const auto write = [&](std::uint8_t first, std::optional<std::uint8_t> other) {
        session.post([&session, first, other]() -> Task<void> {
            static_cast<void>(co_await session.tell(
                CMD_WRITE_SERVICE, [first, other](std::span<std::uint8_t> request) {
                    request[0] = first;
                    if (other) {
                        request[carried] = *other;
                    }
                }));
        });
    };
    write(0x11, 0x22);
    write(0x33, std::nullopt); // asked while the first waits
    write(0x44, std::nullopt);
    f.finish();
    const auto& ex = f.board->exchanges;
    QCOMPARE(ex.size() >= 3, true);
    for (std::size_t i = ex.size() - 3, k = 0; i < ex.size(); ++i, ++k) {
        constexpr std::array<int, 3> firsts{0x11, 0x33, 0x44};
        QCOMPARE(int{ex[i].payload[0]}, firsts[k]);
        QCOMPARE(int{ex[i].payload[carried]}, 0x22);
    }
}

// Clicks on Apply while a slow cycle runs: the write waits behind the cycle, shown as pending
// (Apply greyed out), and goes once.
void Tst_Poll_Cycle::apply_waiting_behind_a_slow_cycle_goes_once() {
    Poll_Fixture f;
    f.cycle();
    f.board->faults.delay_ms = 2500;
    f.board->immediate = false;
    auto* apply = f.control<QPushButton>("apply_pushButton");
    f.control<QSpinBox>("acc_on_delay_spinBox")->setValue(9);
    QMetaObject::invokeMethod(&f.window.session(), "form_update", Qt::DirectConnection);
    for (int i = 0; i < 4; ++i) {
        apply->click();
        QVERIFY(!apply->isEnabled());
        QVERIFY(f.board->wake());
    }
    f.finish();
    const auto writes = std::count_if(
        f.board->exchanges.begin(), f.board->exchanges.end(),
        [](const Test_Board::Exchange& e) { return e.command == CMD_WRITE_POWER_CONFIG; });
    QCOMPARE(writes, 1);
    QCOMPARE(f.board->exchanges.back().command, std::uint8_t{CMD_WRITE_POWER_CONFIG});
}

// A filter's Apply takes the row's fields at the click: another row chosen while the write
// waits does not take the edit's place.
void Tst_Poll_Cycle::filter_apply_keeps_its_row() {
    Poll_Fixture f;
    f.cycle();
    auto* rows = f.control<QListWidget>("can_filters_listWidget");
    auto* id = f.control<QLineEdit>("can_filters_id_lineEdit");
    rows->setCurrentRow(5);
    const QString row_5 = id->text();
    f.board->faults.delay_ms = 1000;
    f.board->immediate = false;
    rows->setCurrentRow(3);
    id->setText(QStringLiteral("0x123"));
    QVERIFY(id->text() != row_5);
    QMetaObject::invokeMethod(&f.window.session(), "form_update", Qt::DirectConnection);
    f.control<QPushButton>("can_filters_apply_pushButton")->click();
    rows->setCurrentRow(5);
    f.finish();
    // The board has it: a new connection reads the edit back into row 3, and row 5 as it was.
    f.board->immediate = true;
    f.window.session().hid.close();
    QVERIFY(f.window.session().hid.open());
    f.cycle();
    rows->setCurrentRow(3);
    QCOMPARE(id->text(), QStringLiteral("0x123"));
    rows->setCurrentRow(5);
    QCOMPARE(id->text(), row_5);
}

QTEST_MAIN(Tst_Poll_Cycle)
#include "tst_poll_cycle.moc"
