// Display text: the "CAN Text" page queues a byte stream for the vehicle's display; the
// head-unit emulation sends it a block at a time as the display acknowledges.
#include "app/widget.h"

#include "ui_widget.h"

void Widget::on_can_text_uni_send_pushButton_clicked() {
    const QString text = ui->can_text_uni_plainTextEdit->toPlainText();
    if (can_text_fits(ui->can_text_lay_uni_label->text(), text)) {
        can_text.queue_text(text);
    }
}

bool Widget::can_text_queue_send() {
    const Display_Block block = can_text.send_block();
    if (!block.frames.isEmpty()) {
        can_send_text(block.frames, Send_Origin::display_text);
    }
    return block.more;
}

// A line longer than a frame carries refuses the whole text, and the status line says which.
bool Widget::can_text_fits(const QString& box, QStringView text) {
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

void Widget::can_text_send_direct(const QString& box, QPlainTextEdit* edit) {
    const QString text = edit->toPlainText();
    if (can_text_fits(box, text)) {
        can_send_text(can_text.direct_text(text), Send_Origin::display_text);
    }
}

void Widget::on_can_text_1_send_pushButton_clicked() {
    can_text_send_direct(ui->can_text_lay_text_1_label->text(), ui->can_text_1_plainTextEdit);
}

void Widget::on_can_text_2_send_pushButton_clicked() {
    can_text_send_direct(ui->can_text_lay_text_2_label->text(), ui->can_text_2_plainTextEdit);
}

void Widget::on_can_text_double_send_pushButton_clicked() {
    on_can_text_1_send_pushButton_clicked();
    can_text.set_more_pending(true);
}
