// The board's own CAN tools: the two hardware timers and the two hardware triggers, read at
// every connection and written on Apply; and the 24 acceptance filters: Apply stores the shown
// filter's edit and writes all 24 back, once all 24 were read in this connection (an entry not
// read would overwrite the board's own with stale or zero fields).
#include "can/can_hardware_page.h"

#include "ui_can_hardware_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QVBoxLayout>

#include "can/can_text.h"
#include "protocol/commands.h"

namespace {
constexpr std::size_t filter_index_byte = 0;
constexpr std::size_t record_number_byte = 0;
} // namespace

Can_Hardware_Page::Can_Hardware_Page(Board_Commands& board, Status_Note_Setter set_status_note,
                                     QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Can_Hardware_Page>()), board(board),
      triggers_written(set_status_note, Status_Note::hw_triggers_write),
      timers_written(set_status_note, Status_Note::hw_timers_write),
      filters_written(set_status_note, Status_Note::filters_write) {
    ui->setupUi(this);
    // A sheet's layout takes the style's margins in its tab, as the tab's own would; the form
    // gives a widget that is not a page of a container none.
    ui->timers_hw_verticalLayout->unsetContentsMargins();
    ui->triggers_hw_verticalLayout->unsetContentsMargins();
    for (int k = 0; k < filter_entry_count; ++k) {
        ui->can_filters_listWidget->addItem(tr("Filter ") + QString::number(k));
    }
}

Can_Hardware_Page::~Can_Hardware_Page() = default;

void Can_Hardware_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
}

// Reads the 24 filter entries, two per exchange. The table may be written back only once all
// of them came in this connection.
Task<Cycle_Step> Can_Hardware_Page::read_filters_into_table() {
    for (int k = 0; k < filter_entry_count; k += filters_per_exchange) {
        const std::optional<Reply_Payload> reply =
            co_await board.ask(CMD_READ_FILTERS, [k](std::span<std::uint8_t> request) {
                request[filter_index_byte] = static_cast<std::uint8_t>(k);
            });
        if (!reply) {
            co_return Cycle_Step::cut_short;
        }
        std::copy_n(reply->begin(), filter_entry_size,
                    filters[static_cast<std::size_t>(k)].begin());
        std::copy_n(reply->begin() + filter_entry_size, filter_entry_size,
                    filters[static_cast<std::size_t>(k + 1)].begin());
    }
    ui->can_filters_listWidget->setCurrentRow(0);
    on_can_filters_listWidget_currentRowChanged(0); // also when row 0 was current already
    filters_read = true;
    co_return Cycle_Step::go_on;
}

// The two hardware timers, then the two hardware triggers. A failed trigger read does not
// end the cycle; the second trigger is read only when the first was.
Task<Cycle_Step> Can_Hardware_Page::read_hw_timers_and_triggers() {
    const auto record_number = [](std::size_t n) {
        return [n](std::span<std::uint8_t> request) {
            request[record_number_byte] = static_cast<std::uint8_t>(n);
        };
    };
    for (std::size_t n = 0; n < hw_timers.size(); ++n) {
        const std::optional<Reply_Payload> reply =
            co_await board.ask(CMD_READ_HW_TIMER, record_number(n));
        if (!reply) {
            co_return Cycle_Step::cut_short;
        }
        hw_timers[n] = decode_hw_timer(*reply);
        fill_hw_timer_controls(n);
    }
    for (std::size_t n = 0; n < hw_triggers.size(); ++n) {
        const std::optional<Reply_Payload> reply =
            co_await board.ask(CMD_READ_HW_TRIGGER, record_number(n));
        if (!reply) {
            break;
        }
        hw_triggers[n] = decode_hw_trigger(*reply);
        fill_hw_trigger_controls(n);
    }
    co_return Cycle_Step::go_on;
}

Can_Hardware_Page::Hw_Trigger_Controls
Can_Hardware_Page::hw_trigger_controls(std::size_t trigger) const {
    if (trigger == 0) {
        return {ui->can_hw_trigger_1_enabled_checkBox, ui->can_hw_trgger_1_recv_msg_lineEdit,
                ui->can_hw_trigger_1_send_msg_lineEdit, ui->can_hw_trigger_1_note_label};
    }
    return {ui->can_hw_trigger_2_enabled_checkBox, ui->can_hw_trgger_2_recv_msg_lineEdit,
            ui->can_hw_trigger_2_send_msg_lineEdit, ui->can_hw_trigger_2_note_label};
}

void Can_Hardware_Page::fill_hw_trigger_controls(std::size_t trigger) {
    const Hw_Trigger_Record& record = hw_triggers[trigger];
    const Hw_Trigger_Controls c = hw_trigger_controls(trigger);
    c.enabled->setChecked(record.enabled);
    c.received->setText(can_frame_to_text(record.match));
    c.sent->setText(can_frame_to_text(record.reply));
    c.note->hide(); // the board's own record: nothing left unwritten
}

void Can_Hardware_Page::mark_hw_triggers_changed() {
    if (!board.updating_controls()) {
        ui->can_hw_triggers_apply_pushButton->setEnabled(true);
    }
}

void Can_Hardware_Page::on_can_hw_trigger_1_enabled_checkBox_clicked() {
    mark_hw_triggers_changed();
}

void Can_Hardware_Page::on_can_hw_trigger_2_enabled_checkBox_clicked() {
    mark_hw_triggers_changed();
}

void Can_Hardware_Page::on_can_hw_trigger_1_send_msg_lineEdit_textChanged(const QString&) {
    mark_hw_triggers_changed();
}

void Can_Hardware_Page::on_can_hw_trigger_2_send_msg_lineEdit_textChanged(const QString&) {
    mark_hw_triggers_changed();
}

void Can_Hardware_Page::on_can_hw_trgger_1_recv_msg_lineEdit_textChanged(const QString&) {
    mark_hw_triggers_changed();
}

void Can_Hardware_Page::on_can_hw_trgger_2_recv_msg_lineEdit_textChanged(const QString&) {
    mark_hw_triggers_changed();
}

// Both triggers from the first valid frame line of each field. A trigger missing one of its
// two frames stays as the board has it and says so: no undefined frame goes to the board.
void Can_Hardware_Page::on_can_hw_triggers_apply_pushButton_clicked() {
    // What the fields hold at the click is what goes out; Apply waits until it has.
    ui->can_hw_triggers_apply_pushButton->setEnabled(false);
    std::array<std::optional<Hw_Trigger_Record>, 2> records{};
    for (std::size_t n = 0; n < records.size(); ++n) {
        const Hw_Trigger_Controls c = hw_trigger_controls(n);
        const std::optional<CanFrame> match = can_text_first_frame(c.received->text());
        const std::optional<CanFrame> reply = can_text_first_frame(c.sent->text());
        c.note->setVisible(!match || !reply);
        if (!match || !reply) {
            c.note->setText(tr("Нет верной строки кадра: триггер не записан."));
            continue;
        }
        records[n] = Hw_Trigger_Record{c.enabled->isChecked(), *match, *reply};
    }
    board.post([this, records] { return hw_triggers_apply(records); });
}

Task<void>
Can_Hardware_Page::hw_triggers_apply(std::array<std::optional<Hw_Trigger_Record>, 2> records) {
    const QStringList unwritten = co_await write_records(
        CMD_WRITE_HW_TRIGGER, records, encode_hw_trigger, tr("аппаратные триггеры"),
        [](std::size_t n) { return tr("аппаратный триггер %1").arg(n + 1); });
    if (!triggers_written(unwritten.join(QStringLiteral(", ")), board.connected(),
                          unwritten.isEmpty())) {
        ui->can_hw_triggers_apply_pushButton->setEnabled(true);
    }
}

// Hardware timers.

Can_Hardware_Page::Hw_Timer_Controls Can_Hardware_Page::hw_timer_controls(std::size_t timer) const {
    if (timer == 0) {
        return {ui->can_hw_timer_1_enabled_checkBox, ui->can_hw_timer_1_interval_spinBox,
                ui->can_hw_timer_1_send_msg_plainTextEdit, ui->can_hw_timer_1_note_label};
    }
    return {ui->can_hw_timer_2_enabled_checkBox, ui->can_hw_timer_2_interval_spinBox,
            ui->can_hw_timer_2_send_msg_plainTextEdit, ui->can_hw_timer_2_note_label};
}

void Can_Hardware_Page::fill_hw_timer_controls(std::size_t timer) {
    const Hw_Timer_Record& record = hw_timers[timer];
    const Hw_Timer_Controls c = hw_timer_controls(timer);
    c.enabled->setChecked(record.enabled);
    c.interval->setValue(record.interval);
    c.frame->setPlainText(can_frame_to_text(record.frame));
    c.note->hide(); // the board's own record: nothing left unwritten
}

void Can_Hardware_Page::mark_hw_timers_changed() {
    if (!board.updating_controls()) {
        ui->can_hw_timers_apply_pushButton->setEnabled(true);
    }
}

void Can_Hardware_Page::on_can_hw_timer_1_enabled_checkBox_toggled(bool) {
    mark_hw_timers_changed();
}

void Can_Hardware_Page::on_can_hw_timer_2_enabled_checkBox_toggled(bool) {
    mark_hw_timers_changed();
}

void Can_Hardware_Page::on_can_hw_timer_1_interval_spinBox_valueChanged(int) {
    mark_hw_timers_changed();
}

void Can_Hardware_Page::on_can_hw_timer_2_interval_spinBox_valueChanged(int) {
    mark_hw_timers_changed();
}

void Can_Hardware_Page::on_can_hw_timer_1_send_msg_plainTextEdit_textChanged() {
    mark_hw_timers_changed();
}

void Can_Hardware_Page::on_can_hw_timer_2_send_msg_plainTextEdit_textChanged() {
    mark_hw_timers_changed();
}

// Both timers from their first valid frame line. A box without one leaves its timer as the
// board has it and says so beside the box: no undefined frame goes to the board.
void Can_Hardware_Page::on_can_hw_timers_apply_pushButton_clicked() {
    // What the fields hold at the click is what goes out; Apply waits until it has.
    ui->can_hw_timers_apply_pushButton->setEnabled(false);
    std::array<std::optional<Hw_Timer_Record>, 2> records{};
    for (std::size_t n = 0; n < records.size(); ++n) {
        const Hw_Timer_Controls c = hw_timer_controls(n);
        const std::optional<CanFrame> frame = can_text_first_frame(c.frame->toPlainText());
        c.note->setVisible(!frame);
        if (!frame) {
            c.note->setText(tr("Нет ни одной верной строки кадра: таймер не записан."));
            continue;
        }
        records[n] = Hw_Timer_Record{c.enabled->isChecked(),
                                     static_cast<std::uint16_t>(c.interval->value()), *frame};
    }
    board.post([this, records] { return hw_timers_apply(records); });
}

Task<void>
Can_Hardware_Page::hw_timers_apply(std::array<std::optional<Hw_Timer_Record>, 2> records) {
    const QStringList unwritten = co_await write_records(
        CMD_WRITE_HW_TIMER, records, encode_hw_timer, tr("аппаратные таймеры"),
        [](std::size_t n) { return tr("аппаратный таймер %1").arg(n + 1); });
    if (!timers_written(unwritten.join(QStringLiteral(", ")), board.connected(),
                        unwritten.isEmpty())) {
        ui->can_hw_timers_apply_pushButton->setEnabled(true);
    }
}

// Each record there is written with its number; the names of those the board did not take, or
// `all` without a board.
template <typename Record>
Task<QStringList> Can_Hardware_Page::write_records(std::uint8_t code,
                                                   std::array<std::optional<Record>, 2> records,
                                                   Record_Encoder<Record> encode, QString all,
                                                   std::function<QString(std::size_t)> name) {
    if (!board.connected()) {
        co_return QStringList{all};
    }
    QStringList unwritten;
    for (std::size_t n = 0; n < records.size() && board.connected(); ++n) {
        if (!records[n]) {
            continue;
        }
        const auto index = static_cast<std::uint8_t>(n);
        const Record record = *records[n];
        if (!co_await board.tell(code, [encode, index, record](std::span<std::uint8_t> request) {
                encode(index, record, request);
            })) {
            unwritten << name(n);
            if (board.quit_pending()) {
                break;
            }
        }
    }
    co_return unwritten;
}

// Filters.

void Can_Hardware_Page::on_can_filters_listWidget_currentRowChanged(int row) {
    if (row < 0 || row >= filter_entry_count) {
        return;
    }
    const Filter_View view = filter_view(filters[static_cast<std::size_t>(row)]);
    ui->can_filters_id_lineEdit->setText(view.id);
    ui->can_filters_mask_lineEdit->setText(view.mask);
    ui->can_filters_enabled_checkBox->setChecked(view.active);
}

// The row's edit goes into the table at the click, and the table as it stands then goes out:
// a row chosen meanwhile changes nothing of it.
void Can_Hardware_Page::on_can_filters_apply_pushButton_clicked() {
    const int row = ui->can_filters_listWidget->currentRow();
    if (row < 0 || row >= filter_entry_count) {
        return;
    }
    const Filter_Edit_Result result = apply_filter_edit(
        filters[static_cast<std::size_t>(row)], ui->can_filters_id_lineEdit->text(),
        ui->can_filters_mask_lineEdit->text(), ui->can_filters_enabled_checkBox->isChecked());
    if (result.id_corrected) {
        ui->can_filters_id_lineEdit->setText(filter_id_corrected);
    }
    if (result.mask_corrected) {
        ui->can_filters_mask_lineEdit->setText(filter_mask_corrected);
    }
    if (!board.connected()) {
        static_cast<void>(filters_written(tr("фильтры"), false, false));
        return;
    }
    if (!filters_read) {
        return; // the page says why it takes no edit
    }
    ui->can_filters_apply_pushButton->setEnabled(false);
    board.post([this, table = filters] { return can_filters_send(table); });
}

// Every pair goes out, edited or not; a failed pair does not stop the others.
Task<void> Can_Hardware_Page::can_filters_send(Filter_Table table) {
    QStringList unwritten;
    for (int first = 0; first < filter_entry_count && board.connected();
         first += filters_per_exchange) {
        if (!co_await board.tell(CMD_WRITE_FILTERS,
                                 [&table, first](std::span<std::uint8_t> request) {
                                     encode_filter_pair(table, first, request);
                                 })) {
            unwritten << tr("фильтры %1–%2").arg(first).arg(first + filters_per_exchange - 1);
            if (board.quit_pending()) {
                break;
            }
        }
    }
    const bool connected = board.connected();
    static_cast<void>(
        filters_written(connected ? unwritten.join(QStringLiteral(", ")) : tr("фильтры"), connected,
                        connected && unwritten.isEmpty()));
    ui->can_filters_apply_pushButton->setEnabled(true);
}

QWidget* Can_Hardware_Page::timers_sheet() const {
    return ui->hardware_timers_sheet;
}

QWidget* Can_Hardware_Page::triggers_sheet() const {
    return ui->hardware_triggers_sheet;
}

void Can_Hardware_Page::present_connection(bool connected) {
    ui->can_hw_timers_frame->setEnabled(connected);
    ui->can_hw_triggers_frame->setEnabled(connected);
    const bool unread = connected && !filters_read;
    ui->can_filters_frame->setEnabled(connected && filters_read);
    if (!can_filters_note) {
        if (!unread) {
            return;
        }
        can_filters_note = new QLabel(
            tr("Фильтры не прочитаны с платы: запись недоступна до следующего подключения."),
            ui->can_filters_frame->parentWidget());
        can_filters_note->setObjectName(QStringLiteral("can_filters_note_label"));
        can_filters_note->setWordWrap(true);
        ui->can_filt_page_verticalLayout->insertWidget(0, can_filters_note);
    }
    can_filters_note->setVisible(unread);
}
