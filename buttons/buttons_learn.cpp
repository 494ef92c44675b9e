// "Обучить": the learning of a button row, shown in the page's own group while the poll goes
// on. The learner gets every received frame from the frame reaction; a timer moves it on by
// the clock and shows where it is.
#include "buttons/buttons_page.h"

#include "ui_buttons_page.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include "can/can_text.h"

namespace {

constexpr int learn_step_ms = 100;
constexpr std::int64_t ms_per_second = 1000;

// Whole seconds, rounded up: the count shows 2, 1, then the next prompt.
int seconds_left(std::int64_t ms) {
    // Ceiling division: 1001 ms shows 2 and 1000 ms shows 1.
    return static_cast<int>((ms + ms_per_second - 1) / ms_per_second);
}

} // namespace

// Double-clicking a proposed row accepts it as «Принять» does; the timer is only created here and
// starts with a learning, and the group stays hidden until «Обучить» is pressed.
void Buttons_Page::create_learn_controls() {
    connect(ui->canButtons_learn_listWidget, &QListWidget::itemDoubleClicked, this,
            &Buttons_Page::on_canButtons_learn_accept_pushButton_clicked);
    learn_timer = new QTimer(this);
    learn_timer->setObjectName(QStringLiteral("learn_timer"));
    // A step every 100 ms ticks the learner several times a second, as its tick asks, and keeps
    // the seconds count current.
    learn_timer->setInterval(learn_step_ms);
    connect(learn_timer, &QTimer::timeout, this, &Buttons_Page::learn_step);
    ui->canButtons_learn_groupBox->hide();
}

void Buttons_Page::on_canButtons_learn_pushButton_clicked() {
    // Clearing first removes rows offered by an earlier learning; with no board or an inactive
    // bus, the group then shows only the reason, and «Обучить» stays enabled by the clearing.
    learn_offer_clear();
    ui->canButtons_learn_groupBox->show();
    if (!board.connected()) {
        ui->canButtons_learn_label->setText(tr("Плата не подключена: учиться не на чем."));
        return;
    }
    if (!bus_on) {
        ui->canButtons_learn_label->setText(
            tr("Шина CAN не активна: включите её на вкладке «CAN 2.0» (Activate) и нажмите "
               "«Обучить» снова."));
        return;
    }
    // Stays disabled until learn_step sees the learning end or learn_offer_clear enables it again.
    ui->canButtons_learn_pushButton->setEnabled(false);
    // The learner's start, its ticks and the time shown all come from board.now_ms, so every phase
    // is measured on one clock.
    learner.start(board.now_ms());
    learn_timer->start();
    // Shown at once rather than after the first 100 ms step.
    learn_show_prompt();
}

void Buttons_Page::learn_step() {
    if (!learner.running()) {
        learn_timer->stop(); // ended by a cancel or an interruption, which said so
        return;
    }
    // A tick can end the learning by the clock; the result is then shown below instead of a
    // prompt.
    learner.tick(board.now_ms());
    if (learner.running()) {
        learn_show_prompt();
        return;
    }
    learn_timer->stop();
    ui->canButtons_learn_pushButton->setEnabled(true);
    learn_show_result();
}

void Buttons_Page::learn_show_prompt() {
    const int left = seconds_left(learner.phase_left_ms(board.now_ms()));
    // After a restart, the resting prompt says why the count began again; the plain resting text
    // is for a rest that has not restarted.
    if (learner.phase() == Button_Learner::Phase::resting && learner.rest_restarts() > 0) {
        ui->canButtons_learn_label->setText(
            tr("Кнопку руля нажали, пока программа слушала шину в покое. Оставьте руль в покое: "
               "отсчёт начат заново, ещё %1 с.")
                .arg(left));
    } else if (learner.phase() == Button_Learner::Phase::resting) {
        ui->canButtons_learn_label->setText(
            tr("Не трогайте кнопки руля ещё %1 с: программа запоминает, какие байты шины "
               "меняются сами (счётчики, контрольные суммы, датчики).")
                .arg(left));
    } else {
        ui->canButtons_learn_label->setText(
            tr("Теперь нажмите кнопку руля, подержите её около секунды и отпустите. "
               "Ожидание ещё %1 с.")
                .arg(left));
    }
}

// The rows that work are offered, the most likely first; without one, the most likely
// button says why it makes no row.
void Buttons_Page::learn_show_result() {
    // The rows are made for the start byte the matching uses: one edited in its box takes
    // effect at the save.
    const int start_byte = can_buttons_start_byte;
    const QString name = tr("новая кнопка");
    QLabel* label = ui->canButtons_learn_label;
    QListWidget* list = ui->canButtons_learn_listWidget;
    // Proposals that make no row, kept in the learner's order, so the first is the most likely
    // button.
    std::vector<Button_Row_Proposal> others;
    // learn_rows and the list are filled in the same order from an empty start, so a list row's
    // index is its index in learn_rows, which the accept relies on.
    learn_rows.clear();
    for (const Learned_Button& button : learner.buttons()) {
        const Button_Row_Proposal p = propose_button_row(button, start_byte, name);
        if (p.verdict != Button_Row_Proposal::Verdict::row) {
            others.push_back(p);
            continue;
        }
        learn_rows.push_back(p);
        // The hold is shown in seconds with one decimal: held_ms 1200 gives 1.2.
        list->addItem(
            tr("ID %1   DATA ON %2   DATA OFF %3   (удержание %4 с, кадров %5)")
                .arg(p.cells[button_cell::id], p.cells[button_cell::data_on],
                     p.cells[button_cell::data_off])
                .arg(static_cast<double>(button.held_ms) / static_cast<double>(ms_per_second), 0,
                     'f', 1)
                .arg(button.frames));
    }
    // Empty unless the box holds a start byte other than the one in use; it is appended to the
    // messages that depend on the start byte.
    const QString unsaved_start_byte =
        ui->canButtons_start_byte_spinBox->value() == start_byte
            ? QString()
            : QStringLiteral(" ") +
                  tr("Строки даны для действующего стартового байта %1; байт %2 из поля "
                     "вступит в силу при «Сохранить настройки».")
                      .arg(start_byte)
                      .arg(ui->canButtons_start_byte_spinBox->value());
    if (!learn_rows.empty()) {
        list->setCurrentRow(0);
        list->show();
        ui->canButtons_learn_accept_pushButton->show();
        label->setText((learn_rows.size() == 1
                            ? tr("Кнопка найдена. Нажмите «Принять», чтобы добавить строку, и "
                                 "дайте ей имя и действия.")
                            : tr("Найдено кандидатов: %1, самый вероятный — первый. Выберите "
                                 "строку и нажмите «Принять».")
                                  .arg(learn_rows.size())) +
                       unsaved_start_byte);
        return;
    }
    // Reached only when no proposal made a row, so a too-short press is reported only when nothing
    // usable was found.
    if (learner.finish() == Button_Learner::Finish::too_short) {
        label->setText(tr("Нажатие было слишком коротким, чтобы байт кнопки принял устойчивое "
                          "значение. Нажмите «Обучить» ещё раз и держите кнопку около секунды. "
                          "Строка не добавлена."));
        return;
    }
    if (others.empty()) {
        label->setText(tr("Кнопка не найдена: ни один байт не принял при нажатии устойчивого "
                          "значения, которое вернулось бы после отпускания. Строка не "
                          "добавлена."));
        return;
    }
    // With no row offered, every button gave a non-row verdict, so the first of others and the
    // learner's first button are the same button.
    const Button_Row_Proposal& p = others.front();
    const Learned_Button& button = learner.buttons().front();
    const QString id = can_id_text(button.id);
    const QString works =
        p.working_start_byte >= 0
            ? tr("Подойдёт стартовый байт %1 (он общий для всех строк).").arg(p.working_start_byte)
            : tr("Ни один стартовый байт не подойдёт.");
    switch (p.verdict) {
    case Button_Row_Proposal::Verdict::before_start_byte:
        label->setText(tr("Кнопка меняет байт %1 кадра %2, а строки сравниваются со стартового "
                          "байта %3: такая строка никогда не сработает. %4 Строка не добавлена.")
                           .arg(p.first_byte)
                           .arg(id)
                           .arg(start_byte)
                           .arg(works) +
                       unsaved_start_byte);
        break;
    case Button_Row_Proposal::Verdict::noise_between:
        label->setText(tr("В кадре %1 байт %2 меняется сам, а DATA ON со стартового байта %3 "
                          "должен был бы покрыть его до байта кнопки %4: такая строка никогда "
                          "не совпадёт. %5 Строка не добавлена.")
                           .arg(id)
                           .arg(p.noise_byte)
                           .arg(start_byte)
                           .arg(p.first_byte)
                           .arg(works) +
                       unsaved_start_byte);
        break;
    // The row verdict was filtered out above, so only no_release is left here.
    default:
        label->setText(tr("Кадры %1 приходят только пока кнопка нажата, а в покое их нет: "
                          "строку такой кнопки нечему отпустить (DATA OFF), она осталась бы "
                          "нажатой. Строка не добавлена.")
                           .arg(id));
        break;
    }
}

void Buttons_Page::on_canButtons_learn_accept_pushButton_clicked() {
    // currentRow is -1 when nothing is selected, and then nothing happens.
    const int chosen = ui->canButtons_learn_listWidget->currentRow();
    if (chosen < 0 || chosen >= static_cast<int>(learn_rows.size())) {
        return;
    }
    // A copy, because learn_close just below clears learn_rows.
    const Button_Cells cells = learn_rows[static_cast<std::size_t>(chosen)].cells;
    learn_close();
    QTreeWidget* tree = ui->canButtons_combinations_treeWidget;
    QTreeWidgetItem* item = append_button_row(cells);
    tree->clearSelection();
    tree->setCurrentItem(item);
    // The new row opens for editing at its name cell, since the accept prompt asks the user to
    // name it.
    tree->editItem(item, button_cell::name);
}

void Buttons_Page::on_canButtons_learn_cancel_pushButton_clicked() {
    // Unlike an interruption, cancelling closes the group at once and leaves no reason shown.
    learner.cancel();
    learn_close();
}

void Buttons_Page::present_connection(bool connected) {
    // Only a learning under way is interrupted; a finished result or an offer stays on show when
    // the board goes away.
    if (!connected && learner.running()) {
        learn_interrupt(tr("Плата отключена: обучение прервано. Строка не добавлена."));
    }
}

// The group stays with the reason until the user closes it.
void Buttons_Page::learn_interrupt(const QString& why) {
    learner.cancel();
    // The clearing stops the timer and enables «Обучить»; the label's prompt is then replaced by
    // the reason.
    learn_offer_clear();
    ui->canButtons_learn_label->setText(why);
}

void Buttons_Page::learn_close() {
    learn_offer_clear();
    ui->canButtons_learn_groupBox->hide();
}

// No learning under way and no row offered: "Обучить" is free again.
void Buttons_Page::learn_offer_clear() {
    // Stopping the timer here also covers a cancel or an interruption, so no step runs after the
    // learning was dropped.
    learn_timer->stop();
    learn_rows.clear();
    ui->canButtons_learn_listWidget->clear();
    ui->canButtons_learn_listWidget->hide();
    ui->canButtons_learn_accept_pushButton->hide();
    ui->canButtons_learn_pushButton->setEnabled(true);
}
