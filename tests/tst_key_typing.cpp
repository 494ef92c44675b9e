// Key actions typed a slice at a time: the units of an action type exactly what the action
// types, in its order; a slice ends on time; actions wait for the one under way; the window and
// the poll get their turn while a long action is typed, and a quit stops the typing.
#include <QTimer>
#include <QtTest>

#include "buttons/key_typing.h"
#include "poll_fixture.h"

namespace {

// What a player was asked to do, one entry per unit: "t:<characters>", "tap:<keysym>",
// "down:<keysym>", "up:<keysym>"; "begin", "end" and "stop" around them.
struct Recording_Player : Key_Player {
    bool begin(const Key_Sequence& sequence) override {
        log << QStringLiteral("begin");
        return !sequence.events.empty();
    }
    void play(const Key_Unit& unit) override {
        const Key_Event& e = *unit.event;
        switch (e.action) {
        case Key_Action::type_text:
            log << QStringLiteral("t:") + unit.text.toString();
            break;
        case Key_Action::tap:
            log << QStringLiteral("tap:%1").arg(e.keysym, 0, 16);
            break;
        case Key_Action::press:
            log << QStringLiteral("down:%1").arg(e.keysym, 0, 16);
            break;
        case Key_Action::release:
            log << QStringLiteral("up:%1").arg(e.keysym, 0, 16);
            break;
        }
        if (on_play) {
            on_play();
        }
    }
    void end() override { log << QStringLiteral("end"); }
    void stop() override { log << QStringLiteral("stop"); }

    // The characters typed, in order.
    QString typed() const {
        QString all;
        for (const QString& entry : log) {
            if (entry.startsWith(QStringLiteral("t:"))) {
                all += entry.mid(2);
            }
        }
        return all;
    }

    QStringList log;
    std::function<void()> on_play;
};

} // namespace

class Tst_Key_Typing : public QObject {
    Q_OBJECT

private slots:
    void units_play_the_whole_action_data();
    void units_play_the_whole_action();
    void slices_end_on_time_and_actions_wait();
    void a_stop_ends_typing_and_frees_the_keyboard();
    void too_many_waiting_actions_are_dropped();
    void window_and_poll_keep_their_pace_while_typing();
    void quit_stops_typing_in_the_middle();
};

void Tst_Key_Typing::units_play_the_whole_action_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("units");
    QTest::newRow("text in runs of eight") << "abcdefghijk" << QStringList{"t:abcdefgh", "t:ijk"};
    QTest::newRow("a tap counted out")
        << "{ENTER 3}" << QStringList{"tap:ff0d", "tap:ff0d", "tap:ff0d"};
    QTest::newRow("a surrogate pair is never split")
        << QStringLiteral("1234567\U0001F600x")
        << QStringList{QStringLiteral("t:1234567\U0001F600"), "t:x"};
    QTest::newRow("held key around text, in order")
        << "{SHIFT down}ab{SHIFT up}" << QStringList{"down:ffe1", "t:ab", "up:ffe1"};
}

void Tst_Key_Typing::units_play_the_whole_action() {
    QFETCH(QString, action);
    QFETCH(QStringList, units);
    std::int64_t now = 0;
    Recording_Player player;
    Key_Typist typist([&now] { return now; });
    typist.set_player(&player);
    player.log.clear();
    QVERIFY(typist.queue(action));
    while (typist.type_some([] { return true; })) {
    }
    QCOMPARE(player.log, QStringList{"begin"} + units + QStringList{"end"});
}

// Each unit takes 5 ms: a slice types four, and the next action starts only after the last
// unit of the one before.
void Tst_Key_Typing::slices_end_on_time_and_actions_wait() {
    std::int64_t now = 0;
    Recording_Player player;
    player.on_play = [&now] { now += 5; };
    Key_Typist typist([&now] { return now; });
    typist.set_player(&player);
    player.log.clear();
    const QString first(100, QLatin1Char('a')); // 13 units
    QVERIFY(typist.queue(first));
    QVERIFY(typist.type_some([] { return true; }));
    QCOMPARE(player.log.size(), 1 + 4); // begin and four units
    QVERIFY(typist.queue(QStringLiteral("bc")));
    QVERIFY(typist.type_some([] { return true; }));
    QCOMPARE(player.typed(), QString(64, QLatin1Char('a')));
    while (typist.type_some([] { return true; })) {
    }
    QCOMPARE(player.typed(), first + QStringLiteral("bc"));
    QCOMPARE(player.log.indexOf(QStringLiteral("end")), 1 + 13);
    QCOMPARE(player.log.mid(1 + 13), (QStringList{"end", "begin", "t:bc", "end"}));
    QVERIFY(!typist.busy());
}

void Tst_Key_Typing::a_stop_ends_typing_and_frees_the_keyboard() {
    std::int64_t now = 0;
    Recording_Player player;
    Key_Typist typist([&now] { return now; });
    typist.set_player(&player);
    player.log.clear();
    QVERIFY(typist.queue(QStringLiteral("{SHIFT down}abc")));
    QVERIFY(typist.queue(QStringLiteral("def")));
    QVERIFY(typist.type_some([] { return false; })); // a quit before the first unit
    QCOMPARE(player.log, QStringList{});
    typist.stop();
    QCOMPARE(player.log, QStringList{"stop"});
    QVERIFY(!typist.busy());
    QVERIFY(!typist.type_some([] { return true; }));
}

void Tst_Key_Typing::too_many_waiting_actions_are_dropped() {
    std::int64_t now = 0;
    Key_Typist typist([&now] { return now; });
    for (std::size_t i = 0; i < Key_Typist::max_waiting; ++i) {
        QVERIFY(typist.queue(QStringLiteral("a")));
    }
    QVERIFY(!typist.queue(QStringLiteral("b")));
    QCOMPARE(typist.dropped(), std::size_t{1});
}

// 2,000 characters at 5 ms a unit of eight: the event loop turns at least every slice, and poll
// cycles run between the slices.
void Tst_Key_Typing::window_and_poll_keep_their_pace_while_typing() {
    Recording_Player player; // outlives the window, whose typist lets it go last
    Poll_Fixture f;
    f.cycle();
    int turns = 0;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&turns] { ++turns; });
    heartbeat.start();
    std::map<int, int> units_per_turn;
    std::vector<std::size_t> exchanges_seen;
    player.on_play = [&] {
        f.board->now_ms += 5;
        ++units_per_turn[turns];
        exchanges_seen.push_back(f.board->exchanges.size());
    };
    f.window.buttons().key_typing().set_player(&player);
    f.timer()->setInterval(0);
    f.timer()->start();
    const QString action(2000, QLatin1Char('a'));
    f.window.buttons().send_keys(action);
    QTRY_VERIFY(!f.window.buttons().key_typing().busy());
    f.timer()->stop();
    QCOMPARE(player.typed(), action);
    for (const auto& [turn, units] : units_per_turn) {
        QVERIFY2(units <= 5, qPrintable(QStringLiteral("%1 units in one turn").arg(units)));
    }
    // The poll went on meanwhile: exchanges between the first unit and the last.
    QVERIFY(exchanges_seen.back() > exchanges_seen.front() + 20);
}

void Tst_Key_Typing::quit_stops_typing_in_the_middle() {
    Recording_Player player;
    Poll_Fixture f;
    f.cycle();
    bool signalled = false;
    f.window.termination_signalled = [&signalled] { return signalled; };
    int units = 0;
    player.on_play = [&] {
        f.board->now_ms += 5;
        signalled = ++units == 10;
    };
    f.window.buttons().key_typing().set_player(&player);
    f.window.buttons().send_keys(QString(2000, QLatin1Char('a')));
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(units, 10);
    QVERIFY(!f.window.findChild<QTimer*>(QStringLiteral("key_typing_timer"))->isActive());
}

QTEST_MAIN(Tst_Key_Typing)
#include "tst_key_typing.moc"
