// Steering-wheel buttons, key actions, hot keys and vehicle profiles in the window, against the
// in-process board: presses played on the board's bus become actions, the sound tokens move the
// sliders and the image the board gets, and the Volkswagen head unit talks to the display.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "buttons_fixture.h"
#include "can/can_text.h"
#include "protocol/commands.h"
#include "sound/sound_codec.h"

namespace {

void hot_key(Widget& window, int id) {
    QMetaObject::invokeMethod(&window.buttons(), "hot_key_pressed", Qt::DirectConnection,
                              Q_ARG(int, id));
}

} // namespace

class Tst_Buttons_Window : public QObject {
    Q_OBJECT

private slots:
    void press_on_the_bus_runs_its_action_data();
    void press_on_the_bus_runs_its_action();
    void sound_token_reaches_the_board();
    void volume_step_data();
    void volume_step();
    void hot_keys_act_only_while_connected();
    void mode_buttons_and_head_unit_box();
    void volkswagen_head_unit_talks_to_the_display();
    void learn_finds_a_button_and_adds_its_row();
    void learning_ends_early_data();
    void learning_ends_early();
    void learning_needs_the_bus();
    void learning_says_why_no_row_data();
    void learning_says_why_no_row();
    void learning_uses_the_start_byte_in_force();
    void early_press_starts_the_rest_again();
    void press_from_before_the_connection_runs_nothing();
    void unknown_key_names_are_marked_and_said();
};

namespace {

// Poll cycles every 50 ms with the learning's own step after each, as its timer would.
void learn_for(Buttons_Fixture& f, std::int64_t ms) {
    for (const std::int64_t end = f.board->now_ms + ms; f.board->now_ms < end;) {
        f.run_for(poll_ms);
        if (f.window.findChild<QTimer*>(QStringLiteral("learn_timer"))->isActive()) {
            QMetaObject::invokeMethod(&f.window.buttons(), "learn_step", Qt::DirectConnection);
        }
    }
}

// A wheel of the test's own, on a silent bus: its frames, one poll's worth at a time.
enum class Own_Wheel {
    none,
    held_only,     // 0x21F code, counter: every 100 ms while held, nothing at rest
    counter_first, // 0x3C0 counter, code: every 100 ms
};

void own_wheel_frames(Buttons_Fixture& f, Own_Wheel wheel, std::int64_t press_at, int hold_ms) {
    const std::int64_t t = f.board->now_ms;
    const bool held = t >= press_at && t < press_at + hold_ms;
    const auto counter = static_cast<std::uint8_t>(t / 100);
    CanFrame frame;
    frame.dlc = 2;
    if (t % 100 != 0 || wheel == Own_Wheel::none || (wheel == Own_Wheel::held_only && !held)) {
        return;
    }
    if (wheel == Own_Wheel::held_only) {
        frame.std_id = 0x21F;
        frame.data = {0x22, counter};
    } else {
        frame.std_id = 0x3C0;
        frame.data = {counter, static_cast<std::uint8_t>(held ? 0x22 : 0x00)};
    }
    QVERIFY(f.board->model.put_on_bus(frame));
}

} // namespace

void Tst_Buttons_Window::press_on_the_bus_runs_its_action_data() {
    QTest::addColumn<QList<int>>("holds"); // hold, pause, hold, ... in ms
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("not_before_ms"); // after the first press began

    QTest::newRow("short") << QList<int>{200} << QStringLiteral("short text") << 700;
    QTest::newRow("double") << QList<int>{200, 200, 200} << QStringLiteral("double text") << 400;
    QTest::newRow("long") << QList<int>{1500} << QStringLiteral("long text") << 500;
}

// The board's bus plays a button of the "buttons" scenario (0x5C1, code 0x06 for vol_up); the
// window types what the row says, once.
void Tst_Buttons_Window::press_on_the_bus_runs_its_action() {
    QFETCH(QList<int>, holds);
    QFETCH(QString, action);
    QFETCH(int, not_before_ms);
    Buttons_Fixture f;
    f.add_row({"vol", "0x5c1", "0x6", "0x0", "short text", "double text", "long text", "0"});
    const std::int64_t start = f.board->now_ms;
    std::vector<board::Button_Hold> more;
    for (qsizetype k = 1; k + 1 < holds.size(); k += 2) {
        more.push_back({holds[k], holds[k + 1]});
    }
    QVERIFY(f.board->model.press_button("vol_up", holds[0], start, more));
    f.run_for(3000);
    QCOMPARE(f.typed.size(), 1);
    const QStringList fired = f.typed[0].split(QLatin1Char(':'));
    QCOMPARE(fired[1], action);
    const std::int64_t at = fired[0].toLongLong() - start;
    QVERIFY2(at >= not_before_ms && at <= not_before_ms + 2 * poll_ms, qPrintable(f.typed[0]));
}

void Tst_Buttons_Window::sound_token_reaches_the_board() {
    Buttons_Fixture f;
    f.add_row({"vol", "0x5c1", "0x6", "0x0", "{SndAmp_VOL_UP}", "", "", "0"});
    f.slider("volume_horizontalSlider")->setValue(-20);
    QVERIFY(f.board->model.press_button("vol_up", 100, f.board->now_ms));
    f.run_for(1500);
    QCOMPARE(f.slider("volume_horizontalSlider")->value(), -19);
    QCOMPARE(f.written_sound_byte(sound_byte::volume), std::uint8_t{0x23});
    QVERIFY(f.typed.isEmpty());
}

void Tst_Buttons_Window::volume_step_data() {
    QTest::addColumn<int>("rear_source");      // 0 primary, 1 secondary
    QTest::addColumn<QString>("second_input"); // radio button
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("front_left"); // before; the other four outputs at 0
    QTest::addColumn<int>("volume_after");
    QTest::addColumn<int>("front_left_after");
    QTest::addColumn<int>("rear_right_after");

    QTest::newRow("primary: master volume")
        << 0 << "sec_input_2_radioButton" << 1 << 0 << -19 << 0 << 0;
    QTest::newRow("secondary: the five outputs")
        << 1 << "sec_input_2_radioButton" << 1 << 0 << -20 << 1 << 1;
    QTest::newRow("secondary, one output at its maximum: none moves")
        << 1 << "sec_input_2_radioButton" << 1 << 15 << -20 << 15 << 0;
    QTest::newRow("secondary, one output at its minimum: none moves down")
        << 1 << "sec_input_2_radioButton" << -1 << -79 << -20 << -79 << 0;
    QTest::newRow("secondary muted: master volume")
        << 1 << "sec_input_mute_radioButton" << -1 << 0 << -21 << 0 << 0;
}

void Tst_Buttons_Window::volume_step() {
    QFETCH(int, rear_source);
    QFETCH(QString, second_input);
    QFETCH(int, step);
    QFETCH(int, front_left);
    QFETCH(int, volume_after);
    QFETCH(int, front_left_after);
    QFETCH(int, rear_right_after);
    Buttons_Fixture f;
    f.control<QComboBox>("rear_speaker_source_comboBox")->setCurrentIndex(rear_source);
    f.window.findChild<QRadioButton*>(second_input)->click();
    f.slider("volume_horizontalSlider")->setValue(-20);
    for (const char* name : {"fr_horizontalSlider", "rl_horizontalSlider", "rr_horizontalSlider",
                             "sub_horizontalSlider"}) {
        f.slider(name)->setValue(0);
    }
    f.slider("fl_horizontalSlider")->setValue(front_left);
    hot_key(f.window, step > 0 ? hot_key_volume_up : hot_key_volume_down);
    QCOMPARE(f.slider("volume_horizontalSlider")->value(), volume_after);
    QCOMPARE(f.slider("fl_horizontalSlider")->value(), front_left_after);
    QCOMPARE(f.slider("rr_horizontalSlider")->value(), rear_right_after);
    f.cycle();
    QCOMPARE(f.written_sound_byte(sound_byte::volume) & 0x7F,
             int{encode_attenuation(volume_after)});
}

void Tst_Buttons_Window::hot_keys_act_only_while_connected() {
    Buttons_Fixture f;
    auto* hard_mute = f.control<QCheckBox>("hard_mute_checkBox");
    const bool before = hard_mute->isChecked();
    hot_key(f.window, hot_key_hard_mute);
    QCOMPARE(hard_mute->isChecked(), !before);
    f.cycle();
    QCOMPARE(int{f.written_sound_byte(sound_byte::hard_mute)}, before ? 0 : 1);
    QSlider* sub = f.slider("sub_horizontalSlider");
    sub->setValue(-5);
    hot_key(f.window, hot_key_subwoofer_up);
    QCOMPARE(sub->value(), -4);
    hot_key(f.window, hot_key_subwoofer_down);
    hot_key(f.window, hot_key_subwoofer_down);
    QCOMPARE(sub->value(), -6);
    hot_key(f.window, 999); // no such hot key
    QCOMPARE(sub->value(), -6);

    f.window.session().hid.close();
    hot_key(f.window, hot_key_hard_mute);
    QCOMPARE(hard_mute->isChecked(), !before);
}

void Tst_Buttons_Window::mode_buttons_and_head_unit_box() {
    Buttons_Fixture f;
    auto* volvo = f.control<QPushButton>("canVolvoMode_pushButton");
    auto* generic = f.control<QPushButton>("canGenericMode_pushButton");
    QVERIFY(!generic->isEnabled()); // Generic at start
    volvo->click();
    QVERIFY(!volvo->isEnabled());
    f.cycle();
    QVERIFY(generic->isEnabled());
    QVERIFY(!volvo->isEnabled());

    f.control<QPushButton>("canOpelMode_pushButton")->click();
    auto* head_unit = f.control<QCheckBox>("can_head_unit_checkBox");
    head_unit->setChecked(true); // the preset, even from Opel
    f.cycle();
    QVERIFY(!f.control<QPushButton>("canVolkswagenMode_pushButton")->isEnabled());
    auto* triggers = f.control<QListWidget>("can_trigger_listWidget");
    QCOMPARE(triggers->count(), 6);
    QCOMPARE(triggers->item(5)->text(), QStringLiteral("Menu 1"));
    QVERIFY(f.control<QCheckBox>("can_all_triggers_enabled_checkBox")->isChecked());
    QCOMPARE(f.window.findChild<QTimer*>(QStringLiteral("can_timer_1"))->interval(), 100);
    QCOMPARE(f.control<QPlainTextEdit>("can_timer_3_send_msg_plainTextEdit")->toPlainText(),
             QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 1   DATA: 0xa3"));

    head_unit->setChecked(false); // Generic; the preset stays and its timers run on
    f.cycle();
    QVERIFY(!generic->isEnabled());
    QCOMPARE(triggers->count(), 6);
    for (const char* timer : {"can_timer_1", "can_timer_2", "can_timer_3"}) {
        QVERIFY(f.window.findChild<QTimer*>(QString::fromLatin1(timer))->isActive());
    }
}

// The "volkswagen" display answers the start-up frame, the preset triggers walk it through its
// set-up, it selects this source, and the display text goes out a block per acknowledgement.
void Tst_Buttons_Window::volkswagen_head_unit_talks_to_the_display() {
    Buttons_Fixture f("volkswagen");
    f.board->model.clear_transmitted();
    f.control<QPushButton>("canVolkswagenMode_pushButton")->click();
    f.run_for(3000);
    QVERIFY(f.board_sent(
        QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 6   DATA: 0xa0 0xf 0x59 0xff 0x32 0xff")));
    QVERIFY(f.board_sent(
        QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 5   DATA: 0x10 0x0 0x52 0x0 0xff")));
    QVERIFY(
        f.board_sent(QStringLiteral("ID: STD=0x680   RTR: DATA   DLC: 3   DATA: 0x13 0x69 0x6f")));
    // The display text: its first frame, and the last one closing the whole text.
    QStringList display;
    for (const CanFrame& frame : f.board->model.transmitted()) {
        const QString line = can_frame_to_text(frame);
        if (line.contains(QStringLiteral("0x4b 0x6f 0x72")) ||
            line.contains(QStringLiteral("0x50 0x43 0x08")) ||
            line.contains(QStringLiteral("0x50 0x43 0x8"))) {
            display << line;
        }
    }
    QCOMPARE(display.size(), 2);
    QVERIFY(display[1].contains(QStringLiteral("DLC: 4   DATA: 0x1")));
}

// The board's "buttons" bus, with its counter and checksum beside the button's byte and other
// identifiers that move by themselves: the rest, then a press of vol_up (code 0x06) held for a
// second, give one row, added and selected for editing when it is accepted.
void Tst_Buttons_Window::learn_finds_a_button_and_adds_its_row() {
    Buttons_Fixture f;
    auto* group = f.control<QGroupBox>("canButtons_learn_groupBox");
    auto* label = f.control<QLabel>("canButtons_learn_label");
    auto* list = f.control<QListWidget>("canButtons_learn_listWidget");
    auto* learn = f.control<QPushButton>("canButtons_learn_pushButton");
    QVERIFY(group->isHidden());
    learn->click();
    QVERIFY(!group->isHidden());
    QVERIFY(!learn->isEnabled());
    QVERIFY2(label->text().startsWith(QStringLiteral("Не трогайте кнопки руля ещё 2 с")),
             qPrintable(label->text()));
    learn_for(f, 2100); // no click between the steps
    QVERIFY2(label->text().startsWith(QStringLiteral("Теперь нажмите кнопку руля")),
             qPrintable(label->text()));
    QVERIFY(f.board->model.press_button("vol_up", 1000, f.board->now_ms));
    learn_for(f, 2000);
    QVERIFY(learn->isEnabled());
    QCOMPARE(list->count(), 1);
    QVERIFY2(list->item(0)->text().startsWith(
                 QStringLiteral("ID 0x5c1   DATA ON 0x6   DATA OFF 0x0   (удержание ")),
             qPrintable(list->item(0)->text()));
    QVERIFY(!f.control<QPushButton>("canButtons_learn_accept_pushButton")->isHidden());
    QCOMPARE(f.control<QTreeWidget>("canButtons_combinations_treeWidget")->topLevelItemCount(), 0);

    f.control<QPushButton>("canButtons_learn_accept_pushButton")->click();
    QVERIFY(group->isHidden());
    auto* tree = f.control<QTreeWidget>("canButtons_combinations_treeWidget");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* row = tree->topLevelItem(0);
    QCOMPARE(tree->currentItem(), row);
    QVERIFY(row->isSelected());
    const QStringList expected{"новая кнопка", "0x5c1", "0x6", "0x0", "", "", "", "0"};
    for (int column = 0; column < expected.size(); ++column) {
        QCOMPARE(row->text(column), expected[column]);
    }
    // The row works: a short action given to it runs on the next press.
    row->setText(4, QStringLiteral("learned"));
    QVERIFY(f.board->model.press_button("vol_up", 200, f.board->now_ms));
    f.run_for(1500);
    QCOMPARE(f.typed.size(), 1);
    QVERIFY(f.typed[0].endsWith(QStringLiteral(":learned")));
}

void Tst_Buttons_Window::learning_ends_early_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said"); // empty: the group closes

    QTest::newRow("cancelled") << "cancel" << QString();
    QTest::newRow("board unplugged")
        << "unplug" << QStringLiteral("Плата отключена: обучение прервано. Строка не добавлена.");
    QTest::newRow("bus stopped")
        << "stop bus"
        << QStringLiteral("Шина CAN остановлена: обучение прервано. Строка не добавлена.");
}

// Whenever it ends before its time, nothing is added and the button is free for a new start;
// the press that comes later changes nothing.
void Tst_Buttons_Window::learning_ends_early() {
    QFETCH(QString, how);
    QFETCH(QString, said);
    Buttons_Fixture f;
    f.control<QPushButton>("canButtons_learn_pushButton")->click();
    learn_for(f, 2500);
    if (how == QStringLiteral("cancel")) {
        f.control<QPushButton>("canButtons_learn_cancel_pushButton")->click();
    } else if (how == QStringLiteral("unplug")) {
        f.board->plugged = false;
        f.window.session().hid.close(); // as the device watch does when the board goes
    } else {
        board::Report r{};
        r[1] = CMD_CAN_ACTIVATE; // byte 2 left 0: off
        f.board->model.answer(r, f.board->now_ms);
    }
    learn_for(f, 200);
    f.board->plugged = true;
    QVERIFY(f.board->model.press_button("vol_up", 1000, f.board->now_ms));
    learn_for(f, 3000);
    auto* group = f.control<QGroupBox>("canButtons_learn_groupBox");
    QCOMPARE(group->isHidden(), said.isEmpty());
    if (!said.isEmpty()) {
        QCOMPARE(f.control<QLabel>("canButtons_learn_label")->text(), said);
    }
    QVERIFY(f.control<QPushButton>("canButtons_learn_pushButton")->isEnabled());
    QVERIFY(f.control<QPushButton>("canButtons_learn_accept_pushButton")->isHidden());
    QCOMPARE(f.control<QListWidget>("canButtons_learn_listWidget")->count(), 0);
    QCOMPARE(f.control<QTreeWidget>("canButtons_combinations_treeWidget")->topLevelItemCount(), 0);
}

void Tst_Buttons_Window::learning_needs_the_bus() {
    Buttons_Fixture f;
    board::Report r{};
    r[1] = CMD_CAN_ACTIVATE;
    f.board->model.answer(r, f.board->now_ms);
    f.cycle();
    f.control<QPushButton>("canButtons_learn_pushButton")->click();
    QVERIFY(f.control<QLabel>("canButtons_learn_label")
                ->text()
                .startsWith(QStringLiteral("Шина CAN не активна")));
    QVERIFY(f.control<QPushButton>("canButtons_learn_pushButton")->isEnabled());
    QVERIFY(!f.window.findChild<QTimer*>(QStringLiteral("learn_timer"))->isActive());
}

Q_DECLARE_METATYPE(Own_Wheel)

void Tst_Buttons_Window::learning_says_why_no_row_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<Own_Wheel>("wheel");
    QTest::addColumn<int>("hold_ms"); // of vol_up on the scenario's wheel, or of the own wheel
    QTest::addColumn<int>("start_byte");
    QTest::addColumn<QString>("said");

    QTest::newRow("the button before the start byte")
        << "buttons" << Own_Wheel::none << 1000 << 2
        << QStringLiteral("Кнопка меняет байт 0 кадра 0x5c1, а строки сравниваются со "
                          "стартового байта 2: такая строка никогда не сработает. Подойдёт "
                          "стартовый байт 0 (он общий для всех строк). Строка не добавлена.");
    QTest::newRow("a counter between the start byte and the button")
        << "none" << Own_Wheel::counter_first << 1000 << 0
        << QStringLiteral("В кадре 0x3c0 байт 0 меняется сам, а DATA ON со стартового байта 0 "
                          "должен был бы покрыть его до байта кнопки 1: такая строка никогда не "
                          "совпадёт. Подойдёт стартовый байт 1 (он общий для всех строк). "
                          "Строка не добавлена.");
    QTest::newRow("frames only while held")
        << "none" << Own_Wheel::held_only << 1000 << 0
        << QStringLiteral("Кадры 0x21f приходят только пока кнопка нажата, а в покое их нет: "
                          "строку такой кнопки нечему отпустить (DATA OFF), она осталась бы "
                          "нажатой. Строка не добавлена.");
    QTest::newRow("a press too short")
        << "buttons" << Own_Wheel::none << 100 << 0
        << QStringLiteral("Нажатие было слишком коротким, чтобы байт кнопки принял устойчивое "
                          "значение. Нажмите «Обучить» ещё раз и держите кнопку около секунды. "
                          "Строка не добавлена.");
    QTest::newRow("no press") << "buttons" << Own_Wheel::none << 0 << 0
                              << QStringLiteral("Кнопка не найдена: ни один байт не принял при "
                                                "нажатии устойчивого значения, которое "
                                                "вернулось бы после отпускания. Строка не "
                                                "добавлена.");
}

// The learning ends with the reason in the group, and the tree stays as it was.
void Tst_Buttons_Window::learning_says_why_no_row() {
    QFETCH(QString, scenario);
    QFETCH(Own_Wheel, wheel);
    QFETCH(int, hold_ms);
    QFETCH(int, start_byte);
    QFETCH(QString, said);
    Buttons_Fixture f(scenario.toLatin1().constData());
    f.control<QSpinBox>("canButtons_start_byte_spinBox")->setValue(start_byte);
    static_cast<void>(f.window.buttons().settings()); // as the save does: the byte in force
    f.control<QPushButton>("canButtons_learn_pushButton")->click();
    const std::int64_t press_at = f.board->now_ms + 3000;
    auto* timer = f.window.findChild<QTimer*>(QStringLiteral("learn_timer"));
    while (timer->isActive() && f.board->now_ms < press_at + 20000) {
        if (f.board->now_ms == press_at && wheel == Own_Wheel::none && hold_ms > 0) {
            QVERIFY(f.board->model.press_button("vol_up", hold_ms, f.board->now_ms));
        }
        own_wheel_frames(f, wheel, press_at, hold_ms);
        learn_for(f, poll_ms);
    }
    QVERIFY(!timer->isActive());
    QCOMPARE(f.control<QLabel>("canButtons_learn_label")->text(), said);
    QVERIFY(f.control<QPushButton>("canButtons_learn_accept_pushButton")->isHidden());
    QCOMPARE(f.control<QTreeWidget>("canButtons_combinations_treeWidget")->topLevelItemCount(), 0);
}

// A start byte edited in its box but not saved is not the one the rows match with: the row
// offered is made for the one in force, says so, and works.
void Tst_Buttons_Window::learning_uses_the_start_byte_in_force() {
    Buttons_Fixture f;
    f.control<QSpinBox>("canButtons_start_byte_spinBox")->setValue(2);
    f.control<QPushButton>("canButtons_learn_pushButton")->click();
    learn_for(f, 2100);
    QVERIFY(f.board->model.press_button("vol_up", 1000, f.board->now_ms));
    learn_for(f, 2000);
    auto* label = f.control<QLabel>("canButtons_learn_label");
    QVERIFY2(label->text().endsWith(QStringLiteral(
                 "Строки даны для действующего стартового байта 0; байт 2 из поля вступит в силу "
                 "при «Сохранить настройки».")),
             qPrintable(label->text()));
    f.control<QPushButton>("canButtons_learn_accept_pushButton")->click();
    QTreeWidgetItem* row =
        f.control<QTreeWidget>("canButtons_combinations_treeWidget")->topLevelItem(0);
    QVERIFY(row);
    QCOMPARE(row->text(button_cell::data_on), QStringLiteral("0x6"));
    row->setText(button_cell::short_action, QStringLiteral("learned"));
    QVERIFY(f.board->model.press_button("vol_up", 200, f.board->now_ms));
    f.run_for(1500);
    QCOMPARE(f.typed.size(), 1);
    QVERIFY(f.typed[0].endsWith(QStringLiteral(":learned")));
}

// A press while the tool listens to the bus at rest: the wheel is to be left alone, the rest
// starts again, and the press that follows is found.
void Tst_Buttons_Window::early_press_starts_the_rest_again() {
    Buttons_Fixture f;
    auto* label = f.control<QLabel>("canButtons_learn_label");
    f.control<QPushButton>("canButtons_learn_pushButton")->click();
    learn_for(f, 500);
    QVERIFY(f.board->model.press_button("vol_up", 600, f.board->now_ms));
    learn_for(f, 1000);
    QVERIFY2(label->text().startsWith(QStringLiteral(
                 "Кнопку руля нажали, пока программа слушала шину в покое. Оставьте руль в "
                 "покое: отсчёт начат заново, ещё ")),
             qPrintable(label->text()));
    learn_for(f, 2100);
    QVERIFY2(label->text().startsWith(QStringLiteral("Теперь нажмите кнопку руля")),
             qPrintable(label->text()));
    QVERIFY(f.board->model.press_button("vol_up", 1000, f.board->now_ms));
    learn_for(f, 2000);
    QCOMPARE(f.control<QListWidget>("canButtons_learn_listWidget")->count(), 1);
    QVERIFY(f.control<QListWidget>("canButtons_learn_listWidget")
                ->item(0)
                ->text()
                .startsWith(QStringLiteral("ID 0x5c1   DATA ON 0x6   DATA OFF 0x0")));
}

// A press made while the tool was away waits in the board; fetched after the connection it is
// shown as any frame, but runs nothing, and the status line counts what was set aside. A press
// after the connection acts.
void Tst_Buttons_Window::press_from_before_the_connection_runs_nothing() {
    Buttons_Fixture f;
    f.add_row({"vol", "0x5c1", "0x6", "0x0", "short text", "double text", "long text", "0"});
    auto* known = f.control<QListWidget>("can_id_known_listWidget");
    QVERIFY(known->findItems(QStringLiteral("0x5c1"), Qt::MatchExactly).isEmpty());

    f.window.session().hid.close();
    QVERIFY(f.board->model.press_button("vol_up", 200, f.board->now_ms));
    f.board->now_ms += 1000;
    QVERIFY(f.window.session().hid.open());
    f.run_for(3000);
    QCOMPARE(f.typed, QStringList());
    QCOMPARE(known->findItems(QStringLiteral("0x5c1"), Qt::MatchExactly).size(), 1);
    const QString status = f.control<QLabel>("settings_status_label")->toolTip();
    QVERIFY2(status.startsWith(
                 QStringLiteral("Кадры, ждавшие в плате до подключения, не запускают действий: ")),
             qPrintable(status));

    QVERIFY(f.board->model.press_button("vol_up", 200, f.board->now_ms));
    f.run_for(1500);
    QCOMPARE(f.typed.size(), 1);
    QVERIFY2(f.typed[0].endsWith(QStringLiteral(":short text")), qPrintable(f.typed[0]));
}

// An action cell with a name the key syntax does not know is marked as it is edited, its tool tip
// naming the part; the action types the rest and the status line says what was left out, until
// no cell holds such a part.
void Tst_Buttons_Window::unknown_key_names_are_marked_and_said() {
    Buttons_Fixture f;
    f.add_row(
        {"vol", "0x5c1", "0x6", "0x0", "{NOPE}x{F13}{ENTER}", "{SndAmp_VOL_UP}", "{Bad 0}", "0"});
    QTreeWidgetItem* item =
        f.control<QTreeWidget>("canButtons_combinations_treeWidget")->topLevelItem(0);
    QCOMPARE(item->toolTip(button_cell::short_action),
             QStringLiteral("Не понято, не будет набрано: {NOPE}"));
    QCOMPARE(item->foreground(button_cell::short_action).color(), QColor(Qt::red));
    QCOMPARE(item->toolTip(button_cell::double_action), QString()); // a command, not keys
    QCOMPARE(item->toolTip(button_cell::long_action),
             QStringLiteral("Не понято, не будет набрано: {Bad 0}"));
    QLabel* status = f.control<QLabel>("settings_status_label");
    QCOMPARE(status->toolTip(), QString()); // nothing has run yet

    QVERIFY(f.board->model.press_button("vol_up", 200, f.board->now_ms));
    f.run_for(1500);
    QCOMPARE(f.typed.size(), 1);
    QVERIFY(f.typed[0].endsWith(QStringLiteral(":{NOPE}x{F13}{ENTER}")));
    QCOMPARE(status->toolTip(), QStringLiteral("В действии не понято и не набрано: {NOPE}"));

    item->setText(button_cell::short_action, QStringLiteral("x{F13}{ENTER}"));
    QCOMPARE(item->toolTip(button_cell::short_action), QString());
    QCOMPARE(status->toolTip(), QStringLiteral("В действии не понято и не набрано: {NOPE}"));
    item->setText(button_cell::long_action, QString());
    QCOMPARE(status->toolTip(), QString());
}

QTEST_MAIN(Tst_Buttons_Window)
#include "tst_buttons_window.moc"
