// The host's CAN tools: three software timers that send their frame texts while the bus is
// active; the software triggers, their list page and edit controls, and the matching of every
// received frame (edits take effect at once: there is no Apply for them); and the display text,
// queued for the vehicle's display, which the head-unit emulation sends a block at a time as the
// display acknowledges.
#include "can/can_tools_page.h"

#include "ui_can_tools_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include <QTimer>

#include "can/can_text.h"
#include "protocol/commands.h"

Can_Tools_Page::Can_Tools_Page(Board_Commands& board, Can_Bus& bus,
                               Status_Note_Setter set_status_note, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Can_Tools_Page>()), board(board), bus(bus),
      set_status_note(std::move(set_status_note)) {
    ui->setupUi(this);
    // A sheet's layout takes the style's margins in its tab, as the tab's own would; the form
    // gives a widget that is not a page of a container none.
    ui->timers_sw_verticalLayout->unsetContentsMargins();
    ui->triggers_sw_verticalLayout->unsetContentsMargins();
    ui->invisible_groupBox->hide();
    create_can_timers();
    bus.add_listener(
        {.received = [this](const CanFrame& frame, std::uint32_t, const QString& text) {
            can_triggers_check(text, frame);
        }});
    can_trigger_sender = [this](QStringView reply) {
        this->bus.send_text(reply, Send_Origin::trigger);
    };
}

Can_Tools_Page::~Can_Tools_Page() = default;

void Can_Tools_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
}

QWidget* Can_Tools_Page::timers_sheet() const {
    return ui->software_timers_sheet;
}

QWidget* Can_Tools_Page::triggers_sheet() const {
    return ui->software_triggers_sheet;
}

// Settings: the software triggers and timers.

void Can_Tools_Page::load_settings(const Settings& s) {
    ui->can_trigger_listWidget->clear();
    // All five lists agree, or no trigger: the settings file's reader has said so already.
    static_cast<void>(can_triggers.set_from_lists(s.triggers));
    can_triggers.set_name_counter(s.trigger_name_counter);
    for (const CanTrigger& trigger : can_triggers.all()) {
        ui->can_trigger_listWidget->addItem(trigger.name);
    }
    ui->can_all_triggers_enabled_checkBox->setChecked(s.all_triggers_enabled);

    const std::array<QSpinBox*, software_timers> intervals = timer_intervals();
    const std::array<QCheckBox*, software_timers> enabled = timer_switches();
    for (std::size_t n = 0; n < software_timers; ++n) {
        const Software_Timer_Settings& timer = s.timers[n];
        can_timer_text(n)->setPlainText(timer.message);
        intervals[n]->setValue(timer.interval_ms);
        can_timers[n]->setInterval(intervals[n]->value());
        enabled[n]->setChecked(timer.enabled);
        // Setting a check box does not emit clicked: start or stop the timer as its slot does.
        can_timer_enable(n, timer.enabled);
    }
}

Can_Tools_Page::Settings Can_Tools_Page::settings() const {
    Settings s;
    s.trigger_name_counter = can_triggers.name_counter();
    s.triggers = can_triggers.to_lists();
    s.all_triggers_enabled = ui->can_all_triggers_enabled_checkBox->isChecked();
    const std::array<QSpinBox*, software_timers> intervals = timer_intervals();
    const std::array<QCheckBox*, software_timers> enabled = timer_switches();
    for (std::size_t n = 0; n < software_timers; ++n) {
        s.timers[n] = {can_timer_text(n)->toPlainText(), intervals[n]->value(),
                       enabled[n]->isChecked()};
    }
    return s;
}

// A vehicle profile's preset takes the place of the triggers and timers: the list, the edit
// controls and the timers, all enabled.
void Can_Tools_Page::load_preset(std::span<const CanTrigger> triggers,
                                 std::span<const Preset_Timer> timers) {
    ui->can_trigger_listWidget->clear();
    can_triggers.clear();
    ui->can_trgger_recv_msg_lineEdit->clear();
    ui->can_trigger_send_msg_plainTextEdit->clear();
    ui->can_trigger_enabled_checkBox->setChecked(false);
    ui->can_trigger_one_shot_checkBox->setChecked(false);
    for (const CanTrigger& trigger : triggers) {
        can_triggers.append(trigger);
        ui->can_trigger_listWidget->addItem(trigger.name);
    }
    ui->can_all_triggers_enabled_checkBox->setChecked(true);
    enable_all_one_shots();

    const std::array<QCheckBox*, software_timers> enabled = timer_switches();
    const std::array<QSpinBox*, software_timers> intervals = timer_intervals();
    for (std::size_t n = 0; n < std::min(timers.size(), software_timers); ++n) {
        can_timer_text(n)->setPlainText(timers[n].frame.toString());
        intervals[n]->setValue(timers[n].interval_ms);
        can_timers[n]->setInterval(timers[n].interval_ms);
        enabled[n]->setChecked(true);
        can_timer_enable(n, true);
    }
}

std::array<QSpinBox*, Can_Tools_Page::software_timers> Can_Tools_Page::timer_intervals() const {
    return {ui->can_timer_1_interval_spinBox, ui->can_timer_2_interval_spinBox,
            ui->can_timer_3_interval_spinBox};
}

std::array<QCheckBox*, Can_Tools_Page::software_timers> Can_Tools_Page::timer_switches() const {
    return {ui->can_timer_1_enabled_checkBox, ui->can_timer_2_enabled_checkBox,
            ui->can_timer_3_enabled_checkBox};
}

void Can_Tools_Page::create_can_timers() {
    const std::array<QSpinBox*, software_timers> intervals{ui->can_timer_1_interval_spinBox,
                                                           ui->can_timer_2_interval_spinBox,
                                                           ui->can_timer_3_interval_spinBox};
    const std::array<void (Can_Tools_Page::*)(), software_timers> handlers{
        &Can_Tools_Page::can_timer_1_handler, &Can_Tools_Page::can_timer_2_handler,
        &Can_Tools_Page::can_timer_3_handler};
    for (std::size_t n = 0; n < software_timers; ++n) {
        can_timers[n] = new QTimer(this);
        can_timers[n]->setObjectName(QStringLiteral("can_timer_%1").arg(n + 1));
        can_timers[n]->setInterval(intervals[n]->value());
        connect(can_timers[n], &QTimer::timeout, this, handlers[n]);
    }
}

QPlainTextEdit* Can_Tools_Page::can_timer_text(std::size_t timer) const {
    const std::array<QPlainTextEdit*, software_timers> texts{
        ui->can_timer_1_send_msg_plainTextEdit, ui->can_timer_2_send_msg_plainTextEdit,
        ui->can_timer_3_send_msg_plainTextEdit};
    return texts.at(timer);
}

// A tick while the board is away, the bus inactive or the timer's last text still going out is
// dropped; the timer runs on.
void Can_Tools_Page::can_timer_tick(std::size_t timer) {
    if (!bus.active() || !board.connected()) {
        return;
    }
    const auto origin =
        static_cast<Send_Origin>(static_cast<std::size_t>(Send_Origin::timer_1) + timer);
    if (bus.send_holds(origin)) {
        return;
    }
    bus.send_text(can_timer_text(timer)->toPlainText(), origin);
}

void Can_Tools_Page::can_timer_1_handler() {
    can_timer_tick(0);
}

void Can_Tools_Page::can_timer_2_handler() {
    can_timer_tick(1);
}

void Can_Tools_Page::can_timer_3_handler() {
    can_timer_tick(2);
}

void Can_Tools_Page::stop_sending() {
    for (QTimer* timer : can_timers) {
        if (timer != nullptr) {
            timer->stop();
        }
    }
}

// A running timer's text cannot be edited: what it sends is what the box shows.
void Can_Tools_Page::can_timer_enable(std::size_t timer, bool on) {
    can_timer_text(timer)->setEnabled(!on);
    if (on) {
        can_timers[timer]->start();
    } else {
        can_timers[timer]->stop();
    }
}

void Can_Tools_Page::on_can_timer_1_enabled_checkBox_clicked(bool checked) {
    can_timer_enable(0, checked);
}

void Can_Tools_Page::on_can_timer_2_enabled_checkBox_clicked(bool checked) {
    can_timer_enable(1, checked);
}

void Can_Tools_Page::on_can_timer_3_enabled_checkBox_clicked(bool checked) {
    can_timer_enable(2, checked);
}

// QTimer::setInterval restarts a running timer: its next tick comes one new interval on.
void Can_Tools_Page::can_timer_interval(std::size_t timer, int ms) {
    if (can_timers[timer] != nullptr) {
        can_timers[timer]->setInterval(ms);
    }
}

void Can_Tools_Page::on_can_timer_1_interval_spinBox_valueChanged(int value) {
    can_timer_interval(0, value);
}

void Can_Tools_Page::on_can_timer_2_interval_spinBox_valueChanged(int value) {
    can_timer_interval(1, value);
}

void Can_Tools_Page::on_can_timer_3_interval_spinBox_valueChanged(int value) {
    can_timer_interval(2, value);
}

// Software triggers.

void Can_Tools_Page::can_triggers_check(QStringView text, const CanFrame& frame) {
    if (can_triggers.check(text, frame, ui->can_all_triggers_enabled_checkBox->isChecked(),
                           can_trigger_sender)) {
        show_trigger_controls(); // a one-shot switched itself off
    }
}

// Shows the current row's trigger in the edit controls.
void Can_Tools_Page::show_trigger_controls() {
    const int row = ui->can_trigger_listWidget->currentRow();
    if (row < 0 || row >= can_triggers.size()) {
        return;
    }
    const CanTrigger trigger = can_triggers.at(row); // the controls' slots edit the list
    ui->can_trigger_enabled_checkBox->setChecked(trigger.enabled);
    ui->can_trigger_one_shot_checkBox->setChecked(trigger.one_shot);
    ui->can_trgger_recv_msg_lineEdit->setText(trigger.recv_msg);
    ui->can_trigger_send_msg_plainTextEdit->setPlainText(trigger.send_msg);
}

void Can_Tools_Page::edit_current_trigger(const std::function<void(CanTrigger&)>& change) {
    const int row = ui->can_trigger_listWidget->currentRow();
    if (row < 0 || row >= can_triggers.size()) {
        return;
    }
    CanTrigger trigger = can_triggers.at(row);
    change(trigger);
    static_cast<void>(can_triggers.replace(row, trigger)); // the row is in the list: see above
    bus.trigger_note_clear();
}

void Can_Tools_Page::on_can_trigger_add_pushButton_clicked() {
    const qsizetype row = can_triggers.add_new();
    ui->can_trigger_listWidget->addItem(can_triggers.at(row).name);
}

void Can_Tools_Page::on_can_trigger_del_pushButton_clicked() {
    QListWidget* list = ui->can_trigger_listWidget;
    const int row = list->currentRow();
    if (row < 0 || list->selectedItems().isEmpty() || row >= can_triggers.size()) {
        return;
    }
    // First: taking the item moves the current row. The row is in the list: see above.
    static_cast<void>(can_triggers.remove(row));
    delete list->takeItem(row);
    bus.trigger_note_clear();
    show_trigger_controls();
    if (can_triggers.empty()) {
        ui->can_trgger_recv_msg_lineEdit->clear();
        ui->can_trigger_send_msg_plainTextEdit->clear();
        ui->can_trigger_enabled_checkBox->setChecked(false);
        ui->can_trigger_one_shot_checkBox->setChecked(false);
    }
}

void Can_Tools_Page::on_can_trigger_listWidget_currentRowChanged(int) {
    show_trigger_controls();
}

void Can_Tools_Page::on_can_trigger_enabled_checkBox_clicked(bool checked) {
    edit_current_trigger([checked](CanTrigger& t) { t.enabled = checked; });
}

void Can_Tools_Page::on_can_trigger_one_shot_checkBox_toggled(bool checked) {
    edit_current_trigger([checked](CanTrigger& t) { t.one_shot = checked; });
}

void Can_Tools_Page::on_can_trgger_recv_msg_lineEdit_textChanged(const QString& text) {
    edit_current_trigger([&text](CanTrigger& t) { t.recv_msg = text; });
}

void Can_Tools_Page::on_can_trigger_send_msg_plainTextEdit_textChanged() {
    const QString text = ui->can_trigger_send_msg_plainTextEdit->toPlainText();
    edit_current_trigger([&text](CanTrigger& t) { t.send_msg = text; });
}

void Can_Tools_Page::on_can_trigger_enable_all_one_shots_pushButton_clicked() {
    enable_all_one_shots();
}

void Can_Tools_Page::enable_all_one_shots() {
    if (can_triggers.enable_all_one_shots()) {
        show_trigger_controls();
    }
}

// Display text.

void Can_Tools_Page::on_can_text_uni_send_pushButton_clicked() {
    const QString text = ui->can_text_uni_plainTextEdit->toPlainText();
    if (can_text_fits(ui->can_text_lay_uni_label->text(), text)) {
        static_cast<void>(can_text.queue_text(text)); // it fits: checked just above
    }
}

void Can_Tools_Page::load_head_unit_preset() {
    load_preset(volkswagen_preset_triggers(), volkswagen_preset_timers());
}

bool Can_Tools_Page::can_text_queue_send() {
    const Display_Block block = can_text.send_block();
    if (!block.frames.isEmpty()) {
        bus.send_text(block.frames, Send_Origin::display_text);
    }
    return block.more;
}

// A line longer than a frame carries refuses the whole text, and the status line says which.
bool Can_Tools_Page::can_text_fits(const QString& box, QStringView text) {
    const int line = Display_Text::first_long_line(text);
    if (line == 0) {
        set_status_note(Status_Note::display_refused, QString());
        return true;
    }
    const QStringView long_line = text.split(u'\n').at(line - 1);
    set_status_note(Status_Note::display_refused,
                    tr("%1: текст не отправлен: в строке %2 байт %3, кадр вмещает %4")
                        .arg(box)
                        .arg(line)
                        .arg(Display_Text::line_bytes(long_line))
                        .arg(Display_Text::max_line_bytes));
    return false;
}

void Can_Tools_Page::can_text_send_direct(const QString& box, QPlainTextEdit* edit) {
    const QString text = edit->toPlainText();
    if (can_text_fits(box, text)) {
        bus.send_text(can_text.direct_text(text), Send_Origin::display_text);
    }
}

void Can_Tools_Page::on_can_text_1_send_pushButton_clicked() {
    can_text_send_direct(ui->can_text_lay_text_1_label->text(), ui->can_text_1_plainTextEdit);
}

void Can_Tools_Page::on_can_text_2_send_pushButton_clicked() {
    can_text_send_direct(ui->can_text_lay_text_2_label->text(), ui->can_text_2_plainTextEdit);
}

void Can_Tools_Page::on_can_text_double_send_pushButton_clicked() {
    on_can_text_1_send_pushButton_clicked();
    can_text.set_more_pending(true);
}
