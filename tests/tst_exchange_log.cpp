// The bytes and their order on the wire, for a board that answers in time: a first connection,
// steady passes, every write a page makes, frames sent and received. The log is compared
// with tests/fixtures/exchange_log.txt, so a change in how exchanges are made can never
// change what the board sees. TABRIX_WRITE_EXCHANGE_LOG=path writes the log there instead.
#include <QDoubleSpinBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "poll_fixture.h"
#include "protocol/commands.h"

namespace {

// Prescaler written on the page just before activation; its value reaches the bytes the activation
// step sends, so changing it changes the log that is compared.
constexpr int prescaler_100_kbit = 40;

// The command byte as two zero-padded hex digits, a space, then each payload byte as two hex
// digits with no separator; command 0x05 with payload {0x01, 0xab} gives "05 01ab".
QString exchange_line(const Test_Board::Exchange& e) {
    QString line = QStringLiteral("%1 ").arg(e.command, 2, 16, QLatin1Char('0'));
    for (const std::uint8_t byte : e.payload) {
        line += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return line;
}

// The first data byte varies with the caller's value and the second is always 0x5a, so the frames
// in the log differ by id and first byte.
CanFrame vehicle_frame(std::uint32_t id, std::uint8_t first) {
    CanFrame frame;
    frame.ide = CanFrame::ide_standard;
    frame.std_id = id;
    frame.rtr = CanFrame::rtr_data;
    frame.dlc = 2;
    frame.data[0] = first;
    frame.data[1] = 0x5a;
    return frame;
}

} // namespace

class Tst_Exchange_Log : public QObject {
    Q_OBJECT

private slots:
    void bytes_and_order_are_kept();
};

void Tst_Exchange_Log::bytes_and_order_are_kept() {
    Poll_Fixture f;
    QStringList log;
    // Each step's exchanges under a heading, so a difference says where it came in.
    const auto step = [&](const QString& name, const std::function<void()>& act) {
        // Index of the first exchange this step adds; everything the act and the following cycle
        // send is logged under this step's heading.
        const std::size_t before = f.board->exchanges.size();
        act();
        f.cycle();
        log << QStringLiteral("# ") + name;
        for (std::size_t i = before; i < f.board->exchanges.size(); ++i) {
            log << exchange_line(f.board->exchanges[i]);
        }
    };
    // An empty act still runs a cycle, so this heading holds whatever the first cycle sends after
    // the fixture is set up.
    step(QStringLiteral("first connection and its pass"), [] {});
    step(QStringLiteral("a steady pass"), [] {});
    step(QStringLiteral("power apply"), [&] {
        f.control<QSpinBox>("acc_on_delay_spinBox")->setValue(7);
        f.control<QPushButton>("apply_pushButton")->click();
    });
    step(QStringLiteral("service apply and EEPROM reset"), [&] {
        f.control<QDoubleSpinBox>("adc_voltage_reference_doubleSpinBox")->setValue(4.54);
        f.control<QPushButton>("service_apply_pushButton")->click();
        f.control<QPushButton>("reset_eeprom_pushButton")->click();
    });
    step(QStringLiteral("brightness apply"),
         [&] { f.control<QPushButton>("pwm_apply_pushButton")->click(); });
    step(QStringLiteral("filters apply"),
         [&] { f.control<QPushButton>("can_filters_apply_pushButton")->click(); });
    step(QStringLiteral("hardware timers and triggers apply"), [&] {
        f.control<QPushButton>("can_hw_timers_apply_pushButton")->click();
        f.control<QPushButton>("can_hw_triggers_apply_pushButton")->click();
    });
    step(QStringLiteral("the bus activated"), [&] {
        f.control<QSpinBox>("can_prescaler_spinBox")->setValue(prescaler_100_kbit);
        f.control<QPushButton>("can_activate_pushButton")->click();
    });
    step(QStringLiteral("frames received"), [&] {
        // Five frames with ids 0x120 to 0x124 and first bytes 0 to 4.
        for (std::uint8_t i = 0; i < 5; ++i) {
            QVERIFY(f.board->model.put_on_bus(vehicle_frame(0x120U + i, i)));
        }
    });
    step(QStringLiteral("one frame and a mass send"), [&] {
        f.control<QPushButton>("can_send_pushButton")->click();
        f.control<QPlainTextEdit>("can_mass_send_plainTextEdit")
            ->setPlainText(
                QStringLiteral("ID: STD=0x301   RTR: DATA   DLC: 1   DATA: 0x1\n"
                               "ID: EXT=0x1234567   RTR: DATA   DLC: 2   DATA: 0x2 0x3"));
        f.control<QPushButton>("can_mass_send_pushButton")->click();
    });
    step(QStringLiteral("a steady pass"), [] {});

    // The text ends in a newline, so splitting it gives a final empty string; the fixture file
    // must also end with exactly one newline for the sizes to match.
    const QString text = log.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // With the variable set, the log is written to that path and no comparison is made, which is
    // how the fixture is regenerated.
    if (const QByteArray out = qgetenv("TABRIX_WRITE_EXCHANGE_LOG"); !out.isEmpty()) {
        QFile file(QString::fromLocal8Bit(out));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toLatin1());
        return;
    }
    QFile expected(QStringLiteral(FIXTURES "/exchange_log.txt"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    const QStringList want = QString::fromLatin1(expected.readAll()).split(QLatin1Char('\n'));
    const QStringList got = text.split(QLatin1Char('\n'));
    // Comparing only up to the shorter list reports the first differing line, and the size check
    // after the loop catches lines added or missing at the end.
    for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i) {
        QCOMPARE(got[i], want[i]); // the first line that differs, with its number in the log
    }
    QCOMPARE(got.size(), want.size());
}

QTEST_MAIN(Tst_Exchange_Log)
#include "tst_exchange_log.moc"
