// The analysis of the bus: the activity record with an injected clock (order, changes and their
// fading, noise marks, the filter, the bound), its model under Qt's model tester with its cells
// and colours, and the page in the window fed by the receive and send paths.
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <optional>
#include <vector>

#include "can/can_analysis_page.h"
#include "can/can_monitor.h"
#include "can/id_activity_model.h"
#include "can/id_activity_table.h"
#include "frame_fixture.h"
#include "poll_fixture.h"
#include "protocol/commands.h"
#include "task_runner.h"

namespace {

constexpr int analysis_tab = 6;
constexpr int small_capacity = 3;

// A row as the tests name it: identifier, extended, sent.
struct Row_Key {
    std::uint32_t id = 0;
    bool extended = false;
    bool sent = false;
    friend bool operator==(const Row_Key&, const Row_Key&) = default;
};
using Row_Keys = std::vector<Row_Key>;

CanFrame frame_of(const Row_Key& key, std::uint8_t dlc = 0, std::array<std::uint8_t, 8> data = {}) {
    CanFrame f = standard(key.id, dlc, data);
    if (key.extended) {
        f.ide = CanFrame::ide_extended;
        f.ext_id = key.id;
        f.std_id = 0;
    }
    return f;
}

// The table's rows as "0x7e8 ext sent".
QStringList rows_of(const Id_Activity_Table& table) {
    QStringList rows;
    for (int p = 0; p < table.size(); ++p) {
        const Id_Activity_Row& r = table.at(p);
        rows << QStringLiteral("0x%1%2%3")
                    .arg(r.id, 0, 16)
                    .arg(r.extended ? QStringLiteral(" ext") : QString())
                    .arg(r.sent ? QStringLiteral(" sent") : QString());
    }
    return rows;
}

// A frame of one identifier at a time, for the change and period tables.
struct Timed {
    std::int64_t at_ms = 0;
    std::uint8_t dlc = 0;
    std::array<std::uint8_t, 8> data{};
    bool remote = false;
};
using Timeline = std::vector<Timed>;

void play(Id_Activity_Table& table, const Timeline& frames, std::uint32_t id = 0x5C1) {
    for (const Timed& t : frames) {
        CanFrame f = standard(id, t.dlc, t.data);
        f.rtr = t.remote ? CanFrame::rtr_remote : CanFrame::rtr_data;
        table.take(f, false, t.at_ms);
    }
}

// Which bytes are lit: 'x' lit, '.' not.
QString lit_bytes(const Id_Activity_Row& row, std::int64_t now_ms) {
    QString lit;
    for (int b = 0; b < Id_Activity_Row::byte_count; ++b) {
        lit += Id_Activity_Table::lit_age(row, b, now_ms) ? QLatin1Char('x') : QLatin1Char('.');
    }
    return lit;
}

// A connected window with the bus active, the analysis tab in sight and the page on a clock of
// the test's.
struct Analysis_Fixture : Poll_Fixture {
    Analysis_Fixture() {
        window.can_analysis().analysis_clock = [this] { return clock_ms; };
        control<QTabWidget>("tabWidget")->setCurrentIndex(analysis_tab);
        window.show();
        cycle();
        board::Report r{};
        r[1] = CMD_CAN_ACTIVATE;
        r[2] = 1;
        r[4] = 40; // 100 kbit/s
        QVERIFY(board->model.answer(r, board->now_ms));
    }

    void on_bus(const CanFrame& frame) {
        constexpr int bus_ms_per_frame = 2;
        board->model.put_on_bus(frame);
        board->now_ms += bus_ms_per_frame;
        board->model.advance(board->now_ms);
    }

    QTimer* refresh_timer() const {
        return window.findChild<QTimer*>(QStringLiteral("can_analysis_refresh_timer"));
    }
    QAbstractItemModel* shown() const {
        return control<QTableView>("can_analysis_tableView")->model();
    }
    QString cell(int row, int column) const {
        return shown()->index(row, column).data().toString();
    }

    std::int64_t clock_ms = 0;
};

} // namespace

Q_DECLARE_METATYPE(CanFrame)
Q_DECLARE_METATYPE(Row_Keys)
Q_DECLARE_METATYPE(Timeline)

class Tst_Can_Analysis : public QObject {
    Q_OBJECT

private slots:
    void rows_in_order_data();
    void rows_in_order();
    void changes_light_and_fade_data();
    void changes_light_and_fade();
    void period_data();
    void period();
    void noise_marks_and_filter();
    void noise_window_edge_data();
    void noise_window_edge();
    void capacity_and_overflow();

    void model_under_tester();
    void model_cells_data();
    void model_cells();
    void model_colours();

    void frames_from_receive_and_send_paths();
    void refresh_only_while_visible();
    void every_identifier_and_byte_fits_its_column();
    void overflow_note_on_the_page();
    void filter_on_the_page();
};

// Record: rows.

void Tst_Can_Analysis::rows_in_order_data() {
    QTest::addColumn<Row_Keys>("frames");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("descending comes out ascending")
        << Row_Keys{{0x700}, {0x5c1}, {0x10}} << QStringList{"0x10", "0x5c1", "0x700"};
    QTest::newRow("a new identifier between two")
        << Row_Keys{{0x100}, {0x300}, {0x200}, {0x100}} << QStringList{"0x100", "0x200", "0x300"};
    QTest::newRow("standard, then extended, of one value")
        << Row_Keys{{0x123, true}, {0x123, false}} << QStringList{"0x123", "0x123 ext"};
    QTest::newRow("received, then sent, each a row of its own")
        << Row_Keys{{0x7e8, false, true}, {0x7e8, false, false}, {0x7e8, true, true}}
        << QStringList{"0x7e8", "0x7e8 sent", "0x7e8 ext sent"};
    QTest::newRow("extended above every standard") << Row_Keys{{0x18daf110, true}, {0x7ff}, {0x0}}
                                                   << QStringList{"0x0", "0x7ff", "0x18daf110 ext"};
}

void Tst_Can_Analysis::rows_in_order() {
    QFETCH(Row_Keys, frames);
    QFETCH(QStringList, rows);
    Id_Activity_Table table(can_id_list_capacity);
    for (const Row_Key& k : frames) {
        table.take(frame_of(k), k.sent, 0);
    }
    CanFrame odd = standard(0x1, 0);
    odd.ide = 1; // neither standard nor extended: no row
    table.take(odd, false, 0);
    QCOMPARE(rows_of(table), rows);
    QCOMPARE(table.overflow_frames(), 0U);
}

// Record: changes.

void Tst_Can_Analysis::changes_light_and_fade_data() {
    QTest::addColumn<Timeline>("frames");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("lit");
    QTest::newRow("a first frame changes nothing")
        << Timeline{{0, 2, {1, 2}}} << qint64{0} << "........";
    QTest::newRow("the same data again")
        << Timeline{{0, 2, {1, 2}}, {10, 2, {1, 2}}} << qint64{10} << "........";
    QTest::newRow("a press lights its byte")
        << Timeline{{0, 2, {0, 0}}, {10, 2, {0, 4}}} << qint64{10} << ".x......";
    QTest::newRow("still lit just before the fade ends")
        << Timeline{{0, 2, {0, 0}}, {10, 2, {0, 4}}} << qint64{10 + 1999} << ".x......";
    QTest::newRow("dark once it faded")
        << Timeline{{0, 2, {0, 0}}, {10, 2, {0, 4}}} << qint64{10 + 2000} << "........";
    QTest::newRow("the release lights it again")
        << Timeline{{0, 2, {0, 0}}, {10, 2, {0, 4}}, {5000, 2, {0, 0}}} << qint64{5000}
        << ".x......";
    QTest::newRow("a counter stays lit")
        << Timeline{{0, 1, {1}}, {1000, 1, {2}}, {2000, 1, {3}}, {3000, 1, {4}}} << qint64{3500}
        << "x.......";
    QTest::newRow("bytes that came with a longer frame")
        << Timeline{{0, 1, {7}}, {10, 3, {7, 0, 0}}} << qint64{10} << ".xx.....";
    QTest::newRow("bytes that went with a shorter frame")
        << Timeline{{0, 3, {7, 1, 1}}, {10, 1, {7}}} << qint64{10} << ".xx.....";
    QTest::newRow("a length above 8 compares eight bytes")
        << Timeline{{0, 15, {1, 1, 1, 1, 1, 1, 1, 1}}, {10, 15, {1, 1, 1, 1, 1, 1, 1, 2}}}
        << qint64{10} << ".......x";
    QTest::newRow("bytes past the length are not compared")
        << Timeline{{0, 1, {0, 5}}, {10, 1, {0, 6}}} << qint64{10} << "........";
}

void Tst_Can_Analysis::changes_light_and_fade() {
    QFETCH(Timeline, frames);
    QFETCH(qint64, now);
    QFETCH(QString, lit);
    Id_Activity_Table table(small_capacity);
    play(table, frames);
    QCOMPARE(table.size(), 1);
    QCOMPARE(lit_bytes(table.at(0), now), lit);
}

// Record: period.

void Tst_Can_Analysis::period_data() {
    QTest::addColumn<Timeline>("frames");
    QTest::addColumn<double>("period");
    QTest::newRow("one frame: none") << Timeline{{500}} << -1.0;
    QTest::newRow("two frames") << Timeline{{500}, {510}} << 10.0;
    QTest::newRow("uneven") << Timeline{{0}, {10}, {30}} << 15.0;
    // Ten frames 10 ms apart, then eight 100 ms apart: only the last eight count.
    Timeline slowed;
    for (int i = 0; i < 10; ++i) {
        slowed.push_back({i * 10});
    }
    for (int i = 1; i <= 8; ++i) {
        slowed.push_back({90 + i * 100});
    }
    QTest::newRow("the latest eight frames") << slowed << 100.0;
}

void Tst_Can_Analysis::period() {
    QFETCH(Timeline, frames);
    QFETCH(double, period);
    Id_Activity_Table table(small_capacity);
    play(table, frames);
    const std::optional<double> p = Id_Activity_Table::period_ms(table.at(0));
    QCOMPARE(p.has_value(), period >= 0);
    if (p) {
        QCOMPARE(*p, period);
    }
}

// Record: noise. A counter in byte 0 runs all along; byte 1 is a button pressed once before the
// marks and once after them.
void Tst_Can_Analysis::noise_marks_and_filter() {
    Id_Activity_Table table(small_capacity);
    std::uint8_t counter = 0;
    std::uint8_t button = 0;
    auto tick = [&](std::int64_t at) {
        table.take(standard(0x200, 2, {++counter, button}), false, at);
        table.take(standard(0x300, 1, {0x11}), false, at); // never changes
    };
    for (std::int64_t t = 0; t < 10000; t += 100) {
        button = t == 1000 ? 1 : 0; // pressed at 1 s, released at 1.1 s
        tick(t);
    }
    const Id_Activity_Row& counted = table.at(0);
    QVERIFY(Id_Activity_Table::active_outside_noise(counted)); // nothing marked yet

    table.mark_noise(10000);
    QCOMPARE(int{counted.noise}, 0b01); // the button's change is 9 s old: not noise
    QCOMPARE(lit_bytes(counted, 10000), QStringLiteral("........")); // noise is not lit
    QVERIFY(!Id_Activity_Table::active_outside_noise(counted));
    tick(10100); // the counter alone: still nothing outside the noise
    QVERIFY(!Id_Activity_Table::active_outside_noise(counted));
    QCOMPARE(lit_bytes(counted, 10100), QStringLiteral("........"));

    button = 1;
    tick(10200);
    QCOMPARE(lit_bytes(counted, 10200), QStringLiteral(".x......"));
    QVERIFY(Id_Activity_Table::active_outside_noise(counted));
    button = 0;
    tick(20000); // long after: the row stays found
    QVERIFY(Id_Activity_Table::active_outside_noise(counted));
    QVERIFY(!Id_Activity_Table::active_outside_noise(table.at(1)));

    // Marking again adds the button's byte and starts afresh.
    table.mark_noise(20000);
    QCOMPARE(int{counted.noise}, 0b11);
    QVERIFY(!Id_Activity_Table::active_outside_noise(counted));

    table.reset_marks();
    QCOMPARE(int{counted.noise}, 0);
    QVERIFY(!Id_Activity_Table::active_outside_noise(counted));      // no change since the reset
    QCOMPARE(lit_bytes(counted, 20000), QStringLiteral("xx......")); // lit again
    tick(20100);
    QVERIFY(Id_Activity_Table::active_outside_noise(counted));
}

void Tst_Can_Analysis::noise_window_edge_data() {
    QTest::addColumn<qint64>("marked_after");
    QTest::addColumn<bool>("noise");
    QTest::newRow("changed just now") << qint64{0} << true;
    QTest::newRow("changed 3 s ago") << qint64{3000} << true;
    QTest::newRow("changed 3.001 s ago") << qint64{3001} << false;
}

void Tst_Can_Analysis::noise_window_edge() {
    QFETCH(qint64, marked_after);
    QFETCH(bool, noise);
    Id_Activity_Table table(small_capacity);
    play(table, {{0, 1, {1}}, {100, 1, {2}}});
    table.mark_noise(100 + marked_after);
    QCOMPARE(table.at(0).noise != 0, noise);
}

// Record: the bound. Sent rows take room too; the rows there keep counting; a clear makes room.
void Tst_Can_Analysis::capacity_and_overflow() {
    Id_Activity_Table table(small_capacity);
    table.take(standard(0x30, 0), false, 0);
    table.take(standard(0x10, 0), true, 0);
    table.take(standard(0x20, 0), false, 0);
    for (int i = 0; i < 5; ++i) {
        table.take(standard(0x05, 0), false, i);
        table.take(standard(0x10, 0), false, i); // received, unlike the sent row
    }
    table.take(standard(0x30, 1, {9}), false, 10);
    QCOMPARE(rows_of(table), (QStringList{"0x10 sent", "0x20", "0x30"}));
    QCOMPARE(table.overflow_frames(), 10U);
    QCOMPARE(table.at(2).frames, 2U);
    QCOMPARE(int{table.at(2).data[0]}, 9);

    table.clear();
    QCOMPARE(table.size(), 0);
    QCOMPARE(table.overflow_frames(), 0U);
    table.take(standard(0x05, 2, {1, 2}), false, 20);
    QCOMPARE(rows_of(table), QStringList{"0x5"});
    QCOMPARE(table.at(0).frames, 1U); // a fresh row in a used place
    QCOMPARE(lit_bytes(table.at(0), 20), QStringLiteral("........"));

    Id_Activity_Table full(can_id_list_capacity);
    for (std::uint32_t id = 0; id <= can_id_list_capacity; ++id) {
        full.take(standard(can_id_list_capacity - id, 0), false, 0); // each one first
    }
    QCOMPARE(full.size(), can_id_list_capacity);
    QCOMPARE(full.overflow_frames(), 1U);
    QCOMPARE(full.at(0).id, 1U);
    QCOMPARE(full.at(can_id_list_capacity - 1).id, std::uint32_t{can_id_list_capacity});
}

// Model.

// Rows come in before, between and after the shown ones, the filter takes lines away and
// brings them back, a clear resets: the tester checks every signal, and a line held by a
// persistent index keeps its row.
void Tst_Can_Analysis::model_under_tester() {
    Id_Activity_Table table(64);
    Id_Activity_Model model(table, nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.take(standard(0x200, 1, {1}), false, 0);
    table.take(standard(0x400, 1, {1}), false, 0);
    model.refresh(0);
    QCOMPARE(model.rowCount(), 2);
    const QPersistentModelIndex held = model.index(1, Id_Activity_Model::id_column);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (std::uint32_t id : {0x100U, 0x300U, 0x301U, 0x500U}) {
        table.take(standard(id, 1, {1}), false, 10);
    }
    model.refresh(10);
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(held.data().toString(), QStringLiteral("0x400"));
    QCOMPARE(held.row(), 4);
    QCOMPARE(inserted.size(), 3); // 0x100, the pair 0x300 and 0x301, 0x500

    // Only changes: the lines without one go, the line that changes comes back.
    table.take(standard(0x300, 1, {2}), false, 20);
    model.set_changes_only(true, 20);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("0x300"));
    QVERIFY(!held.isValid());
    table.take(standard(0x500, 1, {2}), false, 30);
    table.take(standard(0x100, 1, {2}), false, 30);
    model.refresh(30);
    QCOMPARE(model.rowCount(), 3);
    table.mark_noise(30);
    model.refresh(30);
    QCOMPARE(model.rowCount(), 0);
    model.set_changes_only(false, 40);
    QCOMPARE(model.rowCount(), 6);

    model.clear_table();
    QCOMPARE(model.rowCount(), 0);
    table.take(standard(0x1, 0), false, 50);
    model.refresh(50);
    QCOMPARE(model.rowCount(), 1);
}

void Tst_Can_Analysis::model_cells_data() {
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("cells"); // every column, after two frames 10 ms apart
    QTest::addColumn<bool>("italic");
    CanFrame ext = frame_of({0x18daf110, true}, 8, {0x00, 0x0a, 0xff, 3, 4, 5, 6, 7});
    QTest::newRow("standard received, three bytes")
        << standard(0x5c1, 3, {0x06, 0xab, 0x10, 0x99}) << false
        << QStringList{"0x5c1", "STD", "3", "06", "AB", "10", "", "", "", "", "", "2", "10", "1.5"}
        << false;
    QTest::newRow("extended sent, eight bytes")
        << ext << true << QStringList{"0x18daf110", "EXT отпр.", "8",  "00", "0A", "FF", "03",
                                      "04",         "05",        "06", "07", "2",  "10", "1.5"}
        << true;
    QTest::newRow("standard sent")
        << standard(0x7, 0) << true
        << QStringList{"0x7", "STD отпр.", "0", "", "", "", "", "", "", "", "", "2", "10", "1.5"}
        << true;
    QTest::newRow("a length of 12 shows eight bytes")
        << standard(0x7, 12, {1, 2, 3, 4, 5, 6, 7, 8}) << false
        << QStringList{"0x7", "STD", "12", "01", "02", "03", "04",
                       "05",  "06",  "07", "08", "2",  "10", "1.5"}
        << false;
    CanFrame remote = standard(0x7df, 2, {1, 2});
    remote.rtr = CanFrame::rtr_remote;
    QTest::newRow("a remote frame carries no data")
        << remote << false
        << QStringList{"0x7df", "STD", "2", "", "", "", "", "", "", "", "", "2", "10", "1.5"}
        << false;
}

void Tst_Can_Analysis::model_cells() {
    QFETCH(CanFrame, frame);
    QFETCH(bool, sent);
    QFETCH(QStringList, cells);
    QFETCH(bool, italic);
    Id_Activity_Table table(small_capacity);
    Id_Activity_Model model(table, nullptr);
    table.take(frame, sent, 1000);
    table.take(frame, sent, 1010);
    model.refresh(2510);
    QCOMPARE(model.columnCount(), cells.size());
    QStringList shown;
    for (int c = 0; c < model.columnCount(); ++c) {
        shown << model.index(0, c).data().toString();
    }
    QCOMPARE(shown, cells);
    QCOMPARE(model.index(0, 0).data(Qt::FontRole).value<QFont>().italic(), italic);
    QCOMPARE(model.headerData(Id_Activity_Model::first_byte_column + 7, Qt::Horizontal).toString(),
             QStringLiteral("D7"));
    QCOMPARE(model.headerData(Id_Activity_Model::period_column, Qt::Horizontal).toString(),
             QStringLiteral("Период, мс"));
}

// A changed byte's background fades with its age; a noise byte is grey and never lit.
void Tst_Can_Analysis::model_colours() {
    Id_Activity_Table table(small_capacity);
    Id_Activity_Model model(table, nullptr);
    play(table, {{0, 2, {0, 0}}, {100, 2, {1, 1}}});
    const QModelIndex byte0 = model.index(0, 0); // before the refresh: no line yet
    QVERIFY(!byte0.isValid());
    auto background_alpha = [&](int byte, std::int64_t now) {
        model.refresh(now);
        const QVariant v =
            model.index(0, Id_Activity_Model::first_byte_column + byte).data(Qt::BackgroundRole);
        return v.isValid() ? v.value<QColor>().alpha() : 0;
    };
    const int fresh = background_alpha(0, 100);
    const int older = background_alpha(0, 1100);
    const int oldest = background_alpha(0, 2000);
    QCOMPARE(fresh, 255);
    QVERIFY2(older < fresh && older > oldest, qPrintable(QString::number(older)));
    QVERIFY(oldest > 0);
    QCOMPARE(background_alpha(0, 2100), 0);
    QCOMPARE(background_alpha(2, 100), 0); // past the length
    QVERIFY(
        !model.index(0, Id_Activity_Model::first_byte_column).data(Qt::ForegroundRole).isValid());

    table.mark_noise(100);
    model.refresh(100);
    const QModelIndex marked = model.index(0, Id_Activity_Model::first_byte_column);
    QVERIFY(!marked.data(Qt::BackgroundRole).isValid());
    QVERIFY(marked.data(Qt::ForegroundRole).value<QColor>().isValid());
    QCOMPARE(marked.data(Qt::ForegroundRole).value<QColor>().saturation(), 0); // grey
    QVERIFY(!model.index(0, Id_Activity_Model::frames_column).data(Qt::ForegroundRole).isValid());
}

// Page.

void Tst_Can_Analysis::frames_from_receive_and_send_paths() {
    Analysis_Fixture f;
    f.on_bus(standard(0x300, 1, {0x01}));
    f.on_bus(standard(0x100, 2, {0xaa, 0xbb}));
    f.on_bus(frame_of({0x100, true}, 0));
    f.cycle();
    // Blocked identifiers are analysed too.
    f.control<QListWidget>("can_id_known_listWidget")->item(0)->setSelected(true); // 0x100
    f.control<QPushButton>("can_id_add_to_blocked_pushButton")->click();
    f.on_bus(standard(0x100, 2, {0xaa, 0xbc}));
    f.cycle();
    static_cast<void>(run_task(f.window.bus().send_frame(standard(0x7e0, 2, {0x02, 0x01}))));
    QTRY_COMPARE(f.shown()->rowCount(), 4);
    QCOMPARE(f.cell(0, Id_Activity_Model::id_column), QStringLiteral("0x100"));
    QCOMPARE(f.cell(0, Id_Activity_Model::frames_column), QStringLiteral("2"));
    QCOMPARE(f.cell(0, Id_Activity_Model::first_byte_column + 1), QStringLiteral("BC"));
    QCOMPARE(f.cell(1, Id_Activity_Model::type_column), QStringLiteral("EXT"));
    QCOMPARE(f.cell(2, Id_Activity_Model::id_column), QStringLiteral("0x300"));
    QCOMPARE(f.cell(3, Id_Activity_Model::type_column), QStringLiteral("STD отпр."));

    // A frame the board did not take is not on the bus.
    f.board->faults.drop_replies = 1;
    static_cast<void>(run_task(f.window.bus().send_frame(standard(0x7e1, 0))));
    QCOMPARE(f.window.can_analysis().activity().size(), 4);
}

// Eight hexadecimal digits of any kind fit the identifier column and two the byte columns, as
// the style draws a cell's text: none is cut short.
void Tst_Can_Analysis::every_identifier_and_byte_fits_its_column() {
    Analysis_Fixture f;
    const QTableView* view = f.control<QTableView>("can_analysis_tableView");
    const QFontMetrics metrics = view->fontMetrics();
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (const QChar digit : QStringLiteral("0123456789abcdef")) {
        const QString id = QStringLiteral("0x") + QString(8, digit);
        QVERIFY2(metrics.horizontalAdvance(id) + margins <=
                     view->columnWidth(Id_Activity_Model::id_column),
                 qPrintable(id));
        const QString byte = QString(2, digit.toUpper());
        QVERIFY2(metrics.horizontalAdvance(byte) + margins <=
                     view->columnWidth(Id_Activity_Model::first_byte_column),
                 qPrintable(byte));
    }
}

// The timer runs only while the table can be seen; lines wait meanwhile and come with the
// first refresh after it is seen again.
void Tst_Can_Analysis::refresh_only_while_visible() {
    Analysis_Fixture f;
    QTimer* timer = f.refresh_timer();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 100);
    auto* tabs = f.control<QTabWidget>("tabWidget");

    tabs->setCurrentIndex(analysis_tab - 1); // CAN 2.0
    QVERIFY(!timer->isActive());
    f.on_bus(standard(0x123, 0));
    f.cycle();
    QCOMPARE(f.window.can_analysis().activity().size(), 1); // taken
    QCOMPARE(f.shown()->rowCount(), 0);                     // not drawn

    tabs->setCurrentIndex(analysis_tab);
    QVERIFY(timer->isActive());
    QCOMPARE(f.shown()->rowCount(), 1); // at once on sight

    f.window.hide();
    QVERIFY(!timer->isActive());
    f.on_bus(standard(0x124, 0));
    f.cycle();
    QCOMPARE(f.shown()->rowCount(), 1);
    f.window.show();
    QVERIFY(timer->isActive());
    QCOMPARE(f.shown()->rowCount(), 2);
    // The age moves on with the clock at the timer's pace.
    f.clock_ms += 2500;
    QTRY_COMPARE(f.cell(0, Id_Activity_Model::elapsed_column), QStringLiteral("2.5"));
}

// Identifiers beyond the table's room are counted on the page, as the monitor counts those
// beyond its lists; a clear makes room again.
void Tst_Can_Analysis::overflow_note_on_the_page() {
    Analysis_Fixture f;
    auto* note = f.control<QLabel>("can_analysis_notes_label");
    QVERIFY(note->isHidden());
    for (std::uint32_t id = 0; id < can_id_list_capacity + 3; ++id) {
        f.window.bus().receive(frame_of({id, true}));
    }
    QTRY_VERIFY(!note->isHidden());
    QCOMPARE(note->text(), QStringLiteral("Кадров вне таблицы: 3"));
    QVERIFY(note->toolTip().contains(QString::number(can_id_list_capacity)));
    QCOMPARE(f.shown()->rowCount(), can_id_list_capacity);

    f.control<QPushButton>("can_analysis_clear_pushButton")->click();
    QVERIFY(note->isHidden());
    QCOMPARE(f.shown()->rowCount(), 0);
}

// As a user finds a button: noise marked at rest, the box ticked, the button pressed.
void Tst_Can_Analysis::filter_on_the_page() {
    Analysis_Fixture f;
    std::uint8_t counter = 0;
    auto rest = [&](std::uint8_t button) {
        f.on_bus(standard(0x200, 1, {++counter}));
        f.on_bus(standard(0x5c1, 1, {button}));
        f.cycle();
        f.clock_ms += 50;
    };
    for (int i = 0; i < 20; ++i) {
        rest(0);
    }
    f.control<QPushButton>("can_analysis_mark_noise_pushButton")->click();
    f.control<QCheckBox>("can_analysis_changes_only_checkBox")->setChecked(true);
    QCOMPARE(f.shown()->rowCount(), 0);
    rest(0);
    QTRY_VERIFY(f.refresh_timer()->isActive());
    rest(6); // pressed
    QTRY_COMPARE(f.shown()->rowCount(), 1);
    QCOMPARE(f.cell(0, Id_Activity_Model::id_column), QStringLiteral("0x5c1"));
    rest(0);
    rest(0);
    QTRY_COMPARE(f.shown()->rowCount(), 1); // it stays

    f.control<QPushButton>("can_analysis_reset_marks_pushButton")->click();
    QCOMPARE(f.shown()->rowCount(), 0); // nothing changed since the reset
    rest(0);
    QTRY_COMPARE(f.shown()->rowCount(), 1); // the counter, no longer noise
    f.control<QCheckBox>("can_analysis_changes_only_checkBox")->setChecked(false);
    QCOMPARE(f.shown()->rowCount(), 2);
}

QTEST_MAIN(Tst_Can_Analysis)
#include "tst_can_analysis.moc"
