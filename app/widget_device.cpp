#include "app/widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/board_access.h"
#include "protocol/board_session.h"
#include "ui_widget.h"

QLabel* Widget::add_info_line(const QString& name) {
    auto* line = new QLabel(ui->info_frame->parentWidget());
    line->setObjectName(name);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->info_groupBox_verticalLayout->addWidget(line);
    return line;
}

// A plugged-in board that cannot be opened would look like no board at all: say why, on the
// indicator's tool tip and on the Info page, which stays enabled for it.
void Widget::present_board_access() {
    // A board that is there but does not answer in time would look healthy: what is sent to
    // it is lost. Said until it answers in time again.
    const bool not_answering = board_session->board_not_answering();
    set_status_note(Status_Note::board_not_answering,
                    not_answering ? tr("Плата не отвечает вовремя: команды и кадры до неё не "
                                       "доходят")
                                  : QString());
    const std::optional<Hid_Device::Refusal> refusal = board_session->board_refusal();
    QString text = refusal
                       ? board_refusal_text(QString::fromStdString(refusal->path), refusal->error)
                       : QString();
    if (not_answering) {
        text = tr("Плата подключена, но не отвечает вовремя");
    }
    if (!board_access_label) {
        board_access_label = add_info_line(QStringLiteral("board_access_label"));
        board_access_label->hide();
    }
    if (text == shown_board_access) {
        return;
    }
    shown_board_access = text;
    ui->status_label->setToolTip(text);
    board_access_label->setText(text);
    board_access_label->setVisible(!text.isEmpty());
}
