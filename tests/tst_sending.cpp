// Everything that sends goes the board link's way: a quit request is seen between two
// exchanges, a slow board lets the window work, a long frame text goes out in slices from the
// event loop, and only frames a bus can carry reach the board.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <map>
#include <numeric>

#include "can/can_send_queue.h"
#include "can/display_text.h"
#include "hid/board_contract.h"
#include "poll_fixture.h"
#include "protocol/board_queue.h"
#include "protocol/commands.h"
#include "task_runner.h"

namespace {

constexpr int prescaler_100_kbit = 40;
constexpr std::size_t payload_id_low = 4; // CAN_SEND payload: ide, std id (4 bytes, big end)

// The board object alone, over the in-process board, its waits woken by the test.
struct Device_Fixture {
    Device_Fixture() : board(Test_Board::create()) {
        hid.init(board_usb_vendor_id, board_usb_product_id);
        hid.set_clock([b = board.get()] { return b->now_ms; });
        hid.set_input_wait(board->input_wait());
        hid.set_backends(Hid_Backends{board});
        QVERIFY(hid.open());
        board->immediate = false;
    }

    std::shared_ptr<Test_Board> board;
    Hid_Device hid;
};

// A connected window past its first cycle, its board's bus active.
struct Bus_Fixture : Poll_Fixture {
    Bus_Fixture() {
        cycle();
        board::Report r{};
        r[1] = CMD_CAN_ACTIVATE;
        r[2] = 1;
        r[4] = prescaler_100_kbit;
        board->model.answer(r, board->now_ms);
        cycle();
    }

    std::vector<int> sent_ids() const {
        std::vector<int> ids;
        for (const Test_Board::Exchange& e : board->exchanges) {
            if (e.command == CMD_CAN_SEND) {
                ids.push_back(e.payload[payload_id_low] | e.payload[payload_id_low - 1] << 8);
            }
        }
        return ids;
    }

    void mass_send(const QString& text) {
        control<QPlainTextEdit>("can_mass_send_plainTextEdit")->setPlainText(text);
        control<QPushButton>("can_mass_send_pushButton")->click();
    }

    QString status_line() const { return control<QLabel>("settings_status_label")->toolTip(); }
};

QString frame_line(int id) {
    return QStringLiteral("ID: STD=0x%1   RTR: DATA   DLC: 1   DATA: 0x1").arg(id, 0, 16);
}

QString frame_lines(int count) {
    QStringList lines;
    for (int id = 1; id <= count; ++id) {
        lines << frame_line(id);
    }
    return lines.join(QLatin1Char('\n'));
}

std::vector<int> ids_up_to(int count) {
    std::vector<int> ids(static_cast<std::size_t>(count));
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

} // namespace

class Tst_Sending : public QObject {
    Q_OBJECT

private slots:
    void queue_runs_jobs_one_at_a_time_in_order();
    void queue_abandons_the_waiting_job();
    void frames_are_kept_for_the_next_task();
    void exchange_sends_what_was_asked_whatever_runs_meanwhile();
    void long_mass_send_goes_in_slices();
    void quit_stops_a_mass_send_data();
    void quit_stops_a_mass_send();
    void quit_stops_a_filter_write();
    void texts_wait_in_order_and_a_timer_is_not_queued_twice();
    void queue_holds_a_bounded_number_of_characters();
    void only_frames_reach_the_bus();
    void late_board_is_said_and_its_lost_frames_counted();
    void send_group_refuses_a_too_wide_identifier();
    void timer_says_its_skipped_lines_once();
    void display_line_longer_than_a_frame_is_refused();
};

// One job at a time, in the order posted: a job posted while another waits runs after it, and
// jobs that end without waiting hand over to the next without nesting.
void Tst_Sending::queue_runs_jobs_one_at_a_time_in_order() {
    Board_Queue queue;
    Wake_Point<bool> reply;
    std::vector<int> ran;
    queue.post([&]() -> Task<void> {
        ran.push_back(1);
        static_cast<void>(co_await reply);
        ran.push_back(2);
    });
    for (const int job : {3, 4}) {
        queue.post([&ran, job]() -> Task<void> {
            ran.push_back(job);
            co_return;
        });
    }
    QCOMPARE(ran, std::vector<int>{1});
    QVERIFY(queue.busy());
    QCOMPARE(queue.waiting(), std::size_t{2});
    reply.wake(true);
    QCOMPARE(ran, (std::vector<int>{1, 2, 3, 4}));
    QVERIFY(!queue.busy());

    // A long line of jobs that never wait runs in a loop, not on a growing stack.
    constexpr int many = 200'000;
    int count = 0;
    queue.post([&]() -> Task<void> { static_cast<void>(co_await reply); });
    for (int i = 0; i < many; ++i) {
        queue.post([&count]() -> Task<void> {
            ++count;
            co_return;
        });
    }
    reply.wake(true);
    QCOMPARE(count, many);
}

// A queue that ends (the program quitting) destroys the job that waits where it waits: nothing
// more of it runs, and what it holds is let go.
void Tst_Sending::queue_abandons_the_waiting_job() {
    bool let_go = false;
    bool resumed = false;
    Wake_Point<bool> reply;
    {
        Board_Queue queue;
        queue.post([&]() -> Task<void> {
            const auto held = qScopeGuard([&let_go] { let_go = true; });
            static_cast<void>(co_await reply);
            resumed = true;
        });
        queue.post([&resumed]() -> Task<void> {
            resumed = true;
            co_return;
        });
        reply.forget();
    }
    QVERIFY(let_go);
    QVERIFY(!resumed);
}

// A coroutine's frame is kept for the next of its size: the poll's frames come and go every pass.
void Tst_Sending::frames_are_kept_for_the_next_task() {
    task_detail::Frame_Pool pool;
    void* first = pool.take(200);
    pool.give(first, 200);
    QCOMPARE(pool.take(193), first); // the same step of 64 bytes
    void* other = pool.take(200);    // none kept: a block of its own
    QVERIFY(other != first);
    pool.give(other, 200);
    pool.give(first, 200);
    void* large = pool.take(64 * 1024); // beyond the kept sizes: the allocator's
    pool.give(large, 64 * 1024);
}

// The request is taken when the exchange starts: what runs while it waits does not change it.
void Tst_Sending::exchange_sends_what_was_asked_whatever_runs_meanwhile() {
    Device_Fixture f;
    Hid_Device::Payload buffer{};
    buffer[0] = 1;
    Task<bool> first = f.hid.exchange(CMD_WRITE_SERVICE, nullptr, &buffer);
    bool done = false;
    first.start([&done] { done = true; });
    QVERIFY(f.board->wait_pending());
    buffer.fill(0xEE); // a slot that runs meanwhile
    QVERIFY(f.board->wake());
    QVERIFY(done);
    QVERIFY(first.result());
    QCOMPARE(f.board->exchanges.at(0).payload[0], std::uint8_t{1});
    QCOMPARE(f.board->exchanges.at(0).payload[1], std::uint8_t{0});
    // One exchange at a time: a second asked while one waits is refused, not sent inside it.
    Task<bool> waiting = f.hid.exchange(CMD_READ_POWER, nullptr, nullptr);
    waiting.start([] {});
    QVERIFY(f.board->wait_pending());
    QVERIFY(!run_task(f.hid.exchange(CMD_READ_PWM, nullptr, nullptr)));
    QCOMPARE(f.board->exchanges.size(), std::size_t{2});
    QVERIFY(f.board->wake());
}

// 10 ms a reply: the click sends what 20 ms take and the event loop the rest, a slice at a time
// with the window's turn between; every frame goes, in order.
void Tst_Sending::long_mass_send_goes_in_slices() {
    Bus_Fixture f;
    f.board->faults.delay_ms = 10;
    constexpr int lines = 300;
    int turns = 0;
    QTimer heartbeat; // counts the event loop's passes
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&turns] { ++turns; });
    heartbeat.start();
    std::map<int, std::pair<std::int64_t, std::int64_t>> held; // per pass: first and last send
    f.board->on_write = [&](const Test_Board::Exchange& e) {
        if (e.command == CMD_CAN_SEND) {
            auto [it, fresh] = held.try_emplace(turns, f.board->now_ms, f.board->now_ms);
            it->second.second = f.board->now_ms;
        }
    };
    f.mass_send(frame_lines(lines));
    QVERIFY(f.sent_ids().size() <= 3U);
    QTRY_COMPARE(f.sent_ids().size(), std::size_t{lines});
    QCOMPARE(f.sent_ids(), ids_up_to(lines));
    QVERIFY(held.size() >= 100U);
    for (const auto& [pass, span] : held) {
        QVERIFY2(span.second - span.first <= 30, qPrintable(QString::number(pass)));
    }
}

// A board that answers in 3.2 s: a quit stops the send after the exchange under way.
void Tst_Sending::quit_stops_a_mass_send_data() {
    QTest::addColumn<bool>("tray");
    QTest::newRow("signal") << false;
    QTest::newRow("tray") << true;
}

void Tst_Sending::quit_stops_a_mass_send() {
    QFETCH(bool, tray);
    Bus_Fixture f;
    f.window.show();
    f.ask_quit(tray ? Poll_Fixture::Quit::tray : Poll_Fixture::Quit::signal, CMD_CAN_SEND);
    f.board->faults.delay_ms = 3200;
    f.mass_send(frame_lines(20));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.sent_ids(), ids_up_to(1));
    QVERIFY(!f.window.findChild<QTimer*>(QStringLiteral("can_send_timer"))->isActive());
}

void Tst_Sending::quit_stops_a_filter_write() {
    Bus_Fixture f;
    f.ask_quit(Poll_Fixture::Quit::signal, CMD_WRITE_FILTERS);
    f.board->faults.delay_ms = 3200;
    const std::size_t before = f.board->exchanges.size();
    f.control<QPushButton>("can_filters_apply_pushButton")->click();
    QCOMPARE(f.board->exchanges.size() - before, std::size_t{1});
}

// A text that comes while another goes out waits behind it; a timer whose text still waits
// drops its tick rather than queue it again, and a second Mass Send click sends the lines again,
// behind the first's, the status line counting the lines that wait.
void Tst_Sending::texts_wait_in_order_and_a_timer_is_not_queued_twice() {
    Bus_Fixture f;
    f.board->faults.delay_ms = 8;
    f.control<QPlainTextEdit>("can_timer_1_send_msg_plainTextEdit")
        ->setPlainText(frame_line(0x700));
    f.mass_send(frame_lines(10));
    const std::size_t first_slice = f.sent_ids().size();
    QVERIFY(first_slice < 10U);
    QMetaObject::invokeMethod(&f.window.can_tools(), "can_timer_1_handler", Qt::DirectConnection);
    QMetaObject::invokeMethod(&f.window.can_tools(), "can_timer_1_handler", Qt::DirectConnection);
    f.control<QPushButton>("can_mass_send_pushButton")->click(); // still going out: again
    QCOMPARE(f.sent_ids().size(), first_slice);
    QVERIFY2(f.status_line().contains(
                 QStringLiteral("Mass Send: строк в очереди: %1").arg(20 - first_slice)),
             qPrintable(f.status_line()));
    std::vector<int> expected = ids_up_to(10);
    expected.push_back(0x700);
    const std::vector<int> again = ids_up_to(10);
    expected.insert(expected.end(), again.begin(), again.end());
    QTRY_COMPARE(f.sent_ids(), expected);
    QVERIFY(!f.status_line().contains(QStringLiteral("Mass Send")));
}

void Tst_Sending::queue_holds_a_bounded_number_of_characters() {
    Can_Send_Queue queue;
    const QString half(Can_Send_Queue::max_characters / 2, QLatin1Char('x'));
    QVERIFY(queue.add({half + half + half, 0, {}, Send_Origin::mass_send})); // alone: taken
    QVERIFY(!queue.add({QStringLiteral("x"), 0, {}, Send_Origin::trigger}));
    queue.pop_front();
    QVERIFY(queue.add({half, 0, {}, Send_Origin::trigger}));
    QVERIFY(queue.add({half, 0, {}, Send_Origin::trigger}));
    QVERIFY(!queue.add({QStringLiteral("x"), 0, {}, Send_Origin::trigger}));
    for (std::size_t n = queue.size(); n > 0; --n) {
        queue.pop_front();
    }
    for (std::size_t n = 0; n < Can_Send_Queue::capacity; ++n) {
        QVERIFY(queue.add({QStringLiteral("x"), 0, {}, Send_Origin::trigger}));
    }
    QVERIFY(!queue.add({QStringLiteral("x"), 0, {}, Send_Origin::trigger}));
}

// The lines of a hostile text: only the two frames go, and the status line says what was
// passed over and why.
void Tst_Sending::only_frames_reach_the_bus() {
    Bus_Fixture f;
    f.mass_send(QStringLiteral("ID: STD=0x10   RTR: DATA   DLC: 10   DATA: 0x1\n"
                               "ID: STD=0x11   RTR: DATA   DLC: ff   DATA: 0x1\n"
                               "ID: STD=0x12   RTR: REMOTE   DLC: 99   DATA:\n"
                               "ID: STD=0x1   RTR: DATA   DLC: 1   DATA: 0x1\n"
                               "ID: STD=0xffffffff   RTR: DATA   DLC: 1   DATA: 0x1\n"
                               "ID: EXT=0xffffffff   RTR: DATA   DLC: 1   DATA: 0x1\n"
                               "a line of prose\n"
                               "ID: STDx   RTR: DATA   DLC: 1   DATA: 0x1\n"
                               "ID: STD=0x2   RTR: DATA   DLC: 8   DATA: 0x1"));
    QCOMPARE(f.sent_ids(), ids_up_to(2));
    QCOMPARE(f.status_line(),
             QStringLiteral("Mass Send: пропущено строк: 6 (DLC не от 0 до 8: 3, стандартный "
                            "идентификатор шире 11 бит: 1, расширенный идентификатор шире 29 "
                            "бит: 1, идентификатор не читается: 1)"));
    QVERIFY(f.control<QLabel>("settings_status_label")->isVisibleTo(&f.window));
    f.mass_send(frame_line(3));
    QCOMPARE(f.status_line(), QString());
}

// A board that answers after the reply time-out looks answered now and then (its late reply
// passes for the next exchange's): the indicator's tip and the status line say it does not
// answer from the first exchange that timed out until it answers in time again, and a text
// counts the frames that did not reach the bus.
void Tst_Sending::late_board_is_said_and_its_lost_frames_counted() {
    Bus_Fixture f;
    const QString late = QStringLiteral("Плата не отвечает вовремя: команды и кадры до неё не "
                                        "доходят");
    QCOMPARE(f.status_line(), QString());
    f.board->faults.delay_ms = 3500;
    f.cycle();
    QCOMPARE(f.status_line(), late);
    QCOMPARE(f.control<QLabel>("status_label")->toolTip(),
             QStringLiteral("Плата подключена, но не отвечает вовремя"));
    f.mass_send(frame_lines(6));
    QTRY_COMPARE(f.sent_ids().size(), std::size_t{6});
    for (int k = 0; k < 4; ++k) {
        f.cycle();
        QVERIFY2(f.status_line().endsWith(late), qPrintable(f.status_line()));
    }
    QVERIFY2(f.status_line().startsWith(QStringLiteral("Mass Send: плата не приняла кадров: ")),
             qPrintable(f.status_line()));

    f.board->faults.delay_ms = 0;
    f.cycle();
    f.cycle();
    QVERIFY(!f.status_line().contains(late));
    QCOMPARE(f.control<QLabel>("status_label")->toolTip(), QString());
    // A board that takes no frame at all: each is counted.
    f.board->faults.drop_replies = 3;
    f.mass_send(frame_lines(3));
    QTRY_VERIFY(
        f.status_line().startsWith(QStringLiteral("Mass Send: плата не приняла кадров: 3")));
    f.board->faults.drop_replies = 0;
    f.cycle();
    f.cycle();
    f.mass_send(frame_line(4));
    QCOMPARE(f.status_line(), QString());
}

void Tst_Sending::send_group_refuses_a_too_wide_identifier() {
    Bus_Fixture f;
    f.control<QLineEdit>("can_send_id_lineEdit")->setText(QStringLiteral("0x800"));
    f.control<QRadioButton>("can_send_StdID_radioButton")->setChecked(true);
    f.control<QPushButton>("can_send_pushButton")->click();
    QVERIFY(f.sent_ids().empty());
    QCOMPARE(f.status_line(),
             QStringLiteral("Send Message: идентификатор шире 11 бит, кадр не отправлен"));
    f.control<QLineEdit>("can_send_id_lineEdit")->setText(QStringLiteral("0x7ff"));
    f.control<QPushButton>("can_send_pushButton")->click();
    QCOMPARE(f.sent_ids(), (std::vector<int>{0x7FF}));
    QCOMPARE(f.status_line(), QString());
}

void Tst_Sending::timer_says_its_skipped_lines_once() {
    Bus_Fixture f;
    f.control<QPlainTextEdit>("can_timer_2_send_msg_plainTextEdit")
        ->setPlainText(frame_line(5) +
                       QStringLiteral("\nID: STD=0x800   RTR: DATA   DLC: 0   DATA:"));
    const QString said =
        QStringLiteral("Таймер 2: пропущено строк: 1 (стандартный идентификатор шире 11 бит: 1)");
    QTest::ignoreMessage(QtWarningMsg, said.toUtf8().constData());
    QTest::failOnWarning(QRegularExpression(QStringLiteral("пропущено")));
    for (int tick = 0; tick < 3; ++tick) {
        QMetaObject::invokeMethod(&f.window.can_tools(), "can_timer_2_handler",
                                  Qt::DirectConnection);
    }
    QCOMPARE(f.sent_ids(), (std::vector<int>{5, 5, 5}));
    QCOMPARE(f.status_line(), said);
    f.control<QPlainTextEdit>("can_timer_2_send_msg_plainTextEdit")->setPlainText(frame_line(5));
    QMetaObject::invokeMethod(&f.window.can_tools(), "can_timer_2_handler", Qt::DirectConnection);
    QCOMPARE(f.status_line(), QString());
}

// Eleven bytes after the sequence byte would need a length of 12: the text is refused whole.
void Tst_Sending::display_line_longer_than_a_frame_is_refused() {
    Bus_Fixture f;
    auto* box = f.control<QPlainTextEdit>("can_text_uni_plainTextEdit");
    box->setPlainText(QStringLiteral("0x1 0x2\n0x1 0x2 0x3 0x4 0x5 0x6 0x7 0x8 0x9 0xa 0xb\n0x3"));
    f.control<QPushButton>("can_text_uni_send_pushButton")->click();
    QVERIFY(!f.window.can_tools().can_text_queue_send());
    QVERIFY(f.sent_ids().empty());
    QCOMPARE(f.status_line(),
             QStringLiteral("Text: текст не отправлен: в строке 2 байт 11, кадр вмещает 7"));
    box->setPlainText(QStringLiteral("0x1 0x2"));
    f.control<QPushButton>("can_text_uni_send_pushButton")->click();
    QVERIFY(!f.window.can_tools().can_text_queue_send());
    QCOMPARE(f.sent_ids(), (std::vector<int>{0x680}));
    QCOMPARE(f.status_line(), QString());
}

QTEST_MAIN(Tst_Sending)
#include "tst_sending.moc"
