// Finding a button against the virtual board program, as a user does it, on the board's
// "buttons" bus with its counter, checksum, engine speed and light sensor: the "Анализ" page
// with the noise marked and the button's byte lit; then "Обучить", a press typed on the
// board's console, the row accepted. With TABRIX_SCREENSHOT_DIR set, the window is saved
// there at each step (scripts/screenshots).
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "app/widget.h"
#include "can/can_analysis_page.h"
#include "can/can_monitor_page.h"
#include "can/id_activity_model.h"
#include "process_fixture.h"
#include "protocol/board_session.h"

namespace {

constexpr int start_ms = 10000;
constexpr int rest_ms = 4000;  // the learner's two seconds and the poll's pace around them
constexpr int found_ms = 8000; // the press, its release and the half second after it
constexpr int traffic_ms = 10000;
// The light sensor's frames come every 500 ms: this many give a window of the bus's noise.
constexpr std::uint64_t sensor_frames = 5;

class Virtual_Board : public Child_Process {
public:
    explicit Virtual_Board(const QStringList& options) {
        process.start(QStringLiteral(TABRIX_VIRTUAL_BOARD), options);
    }
    QByteArray command(const QByteArray& line) { return board_command(process, line); }
};

// The board program on its "buttons" bus, its controller on, and a window shown beside it.
struct Buttons_Bus {
    Buttons_Bus() {
        window.tray_available = [] { return true; };
        window.show();
    }
    // The window found the board and sees its bus active.
    bool active() {
        return board.process.waitForStarted() &&
               QTest::qWaitFor([this] { return window.bus().active(); }, start_ms);
    }

    Virtual_Board board{
        {QStringLiteral("--can-active"), QStringLiteral("--scenario"), QStringLiteral("buttons")}};
    Widget window;
};

template <typename T> T* control(const Widget& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

void show_tab(Widget& w, const QString& title) {
    auto* tabs = control<QTabWidget>(w, "tabWidget");
    for (int k = 0; k < tabs->count(); ++k) {
        if (tabs->tabText(k) == title) {
            tabs->setCurrentIndex(k);
        }
    }
}

void save_screenshot(Widget& w, const char* name) {
    const QString dir = qEnvironmentVariable("TABRIX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QCoreApplication::processEvents(); // the layout follows what was shown or hidden
        QVERIFY(w.grab().save(dir + u'/' + QString::fromLatin1(name)));
    }
}

// The analysis table's row of a received standard identifier, if it has one yet.
const Id_Activity_Row* activity_row(Widget& w, std::uint32_t id) {
    const Id_Activity_Table& table = w.can_analysis().activity();
    for (int k = 0; k < table.size(); ++k) {
        const Id_Activity_Row& row = table.at(k);
        if (row.id == id && !row.extended && !row.sent) {
            return &row;
        }
    }
    return nullptr;
}

// The view's line of an identifier, or -1.
int model_line(Widget& w, const QString& id) {
    const Id_Activity_Model& model = w.can_analysis().model();
    for (int line = 0; line < model.rowCount(); ++line) {
        if (model.index(line, Id_Activity_Model::id_column).data().toString() == id) {
            return line;
        }
    }
    return -1;
}

} // namespace

class Tst_Learn_Process : public QObject {
    Q_OBJECT

private slots:
    void analysis_lights_the_virtual_boards_button();
    void learns_the_virtual_boards_button();
};

// The bus's own changes marked as noise, a press lights the button's byte, and the switch then
// shows its identifier.
void Tst_Learn_Process::analysis_lights_the_virtual_boards_button() {
    Buttons_Bus bus;
    QVERIFY(bus.active());
    Virtual_Board& board = bus.board;
    Widget& window = bus.window;
    show_tab(window, QStringLiteral("Анализ"));
    QTRY_VERIFY_WITH_TIMEOUT(activity_row(window, 0x3E5) &&
                                 activity_row(window, 0x3E5)->frames >= sensor_frames,
                             traffic_ms);
    control<QPushButton>(window, "can_analysis_mark_noise_pushButton")->click();
    const Id_Activity_Row* wheel = activity_row(window, 0x5C1);
    QVERIFY(wheel);
    QCOMPARE(wheel->noise, 0x0C); // its counter and checksum, not the button's byte

    QVERIFY(board.command("press vol_up 1500").startsWith("ok"));
    const Id_Activity_Model& model = window.can_analysis().model();
    const auto lit_06 = [&] {
        const int line = model_line(window, QStringLiteral("0x5c1"));
        const QModelIndex d0 = model.index(line, Id_Activity_Model::first_byte_column);
        return line >= 0 && d0.data().toString() == QStringLiteral("06") &&
               d0.data(Qt::BackgroundRole).isValid();
    };
    QTRY_VERIFY_WITH_TIMEOUT(lit_06(), found_ms);
    save_screenshot(window, "analysis-lit.png");

    control<QCheckBox>(window, "can_analysis_changes_only_checkBox")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(model_line(window, QStringLiteral("0x5c1")) >= 0, found_ms);
    QCOMPARE(model_line(window, QStringLiteral("0x1a0")), -1); // only its counter moves
}

void Tst_Learn_Process::learns_the_virtual_boards_button() {
    Buttons_Bus bus;
    QVERIFY(bus.active());
    Virtual_Board& board = bus.board;
    Widget& window = bus.window;
    show_tab(window, QStringLiteral("CAN Buttons"));

    control<QPushButton>(window, "canButtons_learn_pushButton")->click();
    auto* label = control<QLabel>(window, "canButtons_learn_label");
    QVERIFY(label->text().startsWith(QStringLiteral("Не трогайте кнопки руля")));
    save_screenshot(window, "learn-1-rest.png");
    QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(QStringLiteral("Теперь нажмите")), rest_ms);
    save_screenshot(window, "learn-2-press.png");

    QVERIFY(board.command("press vol_up 1000").startsWith("ok"));
    auto* list = control<QListWidget>(window, "canButtons_learn_listWidget");
    QTRY_VERIFY_WITH_TIMEOUT(list->count() > 0, found_ms);
    QVERIFY2(list->item(0)->text().startsWith(
                 QStringLiteral("ID 0x5c1   DATA ON 0x6   DATA OFF 0x0   (удержание ")),
             qPrintable(list->item(0)->text()));
    save_screenshot(window, "learn-3-proposed.png");

    control<QPushButton>(window, "canButtons_learn_accept_pushButton")->click();
    auto* tree = control<QTreeWidget>(window, "canButtons_combinations_treeWidget");
    QTreeWidgetItem* row = tree->currentItem();
    QVERIFY(row);
    QCOMPARE(row->text(1), QStringLiteral("0x5c1"));
    QCOMPARE(row->text(2), QStringLiteral("0x6"));
    QCOMPARE(row->text(3), QStringLiteral("0x0"));
    save_screenshot(window, "learn-4-accepted.png");
}

QTEST_MAIN(Tst_Learn_Process)
#include "tst_learn_process.moc"
