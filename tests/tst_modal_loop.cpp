// A modal loop (a dialog, a drag) runs an event loop of its own: the poll and the bus go on in
// it. A program of its own: once a test has quit the application, no modal loop runs.
#include <QDialog>
#include <QTimer>
#include <QtTest>

#include "poll_fixture.h"
#include "protocol/commands.h"

namespace {
const Codes steady_codes{CMD_READ_POWER, CMD_WRITE_SOUND, CMD_READ_PWM, CMD_CAN_STATUS};
} // namespace

class Tst_Modal_Loop : public QObject {
    Q_OBJECT

private slots:
    void poll_runs_while_a_dialog_is_open();
};

void Tst_Modal_Loop::poll_runs_while_a_dialog_is_open() {
    Poll_Fixture f;
    f.cycle();
    f.timer()->start();
    const std::size_t before = f.board->exchanges.size();
    QDialog dialog;
    QTimer closing;
    QObject::connect(&closing, &QTimer::timeout, [&] {
        if (f.board->exchanges.size() >= before + 3 * steady_codes.size()) {
            dialog.accept();
        }
    });
    closing.start(10);
    QTimer::singleShot(5000, &dialog, &QDialog::reject); // the poll stopped: the test fails
    QCOMPARE(dialog.exec(), int{QDialog::Accepted});
}

QTEST_MAIN(Tst_Modal_Loop)
#include "tst_modal_loop.moc"
