// The filter page: the board's 24 acceptance filters, read at every connection; Apply
// stores the shown filter's edit and writes all 24 back, once all 24 were read in this
// connection: an entry not read would overwrite the board's own with stale or zero fields.
#include "app/widget.h"

#include "ui_widget.h"

#include <QLabel>

#include "can/can_filters.h"
#include "protocol/commands.h"

void Widget::on_can_filters_listWidget_currentRowChanged(int row) {
    if (row < 0 || row >= filter_entry_count) {
        return;
    }
    const Filter_View view = filter_view(filters[static_cast<std::size_t>(row)]);
    ui->can_filters_id_lineEdit->setText(view.id);
    ui->can_filters_mask_lineEdit->setText(view.mask);
    ui->can_filters_enabled_checkBox->setChecked(view.active);
}

void Widget::on_can_filters_apply_pushButton_clicked() {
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
    can_filters_send();
}

// Every pair goes out, edited or not; a failed pair does not stop the others.
void Widget::can_filters_send() {
    if (!hid.connected || !filters_read) {
        return;
    }
    const Board_Link::Work work(board_link); // twelve exchanges: a slow board lets the window work
    for (int first = 0; first < filter_entry_count; first += filters_per_exchange) {
        encode_filter_pair(filters, first, request_buffer);
        if (!command(CMD_WRITE_FILTERS, true, false) && quit_pending()) {
            return;
        }
    }
}

// The page takes edits only while connected with the whole table read; connected without it,
// a note says why.
void Widget::present_filters_access(bool connected) {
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
