/*
 * Builds the analysis page. The constructor hooks the page to the bus, so every received and sent
 * frame goes into the activity table stamped by the page's clock, and wraps that table in a model
 * that the form's table view shows. A timer redraws the model and the overflow note, but it runs
 * only between the view's Show and Hide events, which an event filter catches. The buttons and the
 * check box act on the table or the model; the buttons then redraw at once instead of waiting for
 * the timer's next tick.
 */
#include "can/can_analysis_page.h"

#include "ui_can_analysis_page.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "can/can_monitor.h"
#include "can/id_activity_model.h"

namespace {

constexpr int cell_padding = 12; // px around a cell's text
constexpr int row_padding = 4;   // px above and below a line's text

} // namespace

Can_Analysis_Page::Can_Analysis_Page(Can_Bus& bus, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Can_Analysis_Page>()), table(can_id_list_capacity) {
    ui->setupUi(this);
    // Both paths end in frame_seen and differ only in the sent flag; the received callback's
    // second and third arguments are ignored.
    bus.add_listener({
        .received = [this](const CanFrame& frame, std::uint32_t,
                           const QString&) { frame_seen(frame, false); },
        .sent = [this](const CanFrame& frame) { frame_seen(frame, true); },
    });
    // The timer sits behind a shared pointer, so every copy of this function reads the same clock.
    // It starts on the first call, so the first reading is 0 ms and later ones count from then,
    // not from construction.
    analysis_clock = [clock = std::make_shared<QElapsedTimer>()] {
        if (!clock->isValid()) {
            clock->start();
        }
        return static_cast<std::int64_t>(clock->elapsed());
    };
    activity_model = new Id_Activity_Model(table, this);
    refresh_timer = new QTimer(this);
    refresh_timer->setObjectName(QStringLiteral("can_analysis_refresh_timer"));
    // 100 ms gives at most ten redraws a second. The timer is not started here: the event filter
    // starts it when the view is shown.
    refresh_timer->setInterval(static_cast<int>(refresh_ms));
    connect(refresh_timer, &QTimer::timeout, this, &Can_Analysis_Page::refresh);

    QTableView* view = ui->can_analysis_tableView;
    view->setModel(activity_model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height: the font's line height plus row_padding above and below. With a 16
    // px font they are 24 px, and the view never measures rows one by one.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 2 * row_padding);
    size_columns();
    // The view's own showing and hiding says when the table can be seen: another tab, the
    // window in the tray.
    view->installEventFilter(this);
}

Can_Analysis_Page::~Can_Analysis_Page() = default;

void Can_Analysis_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
}

namespace {

// `digits` of the widest of `alphabet` in this font: the digits' widths differ in most fonts.
QString widest_digits(const QFontMetrics& metrics, QStringView alphabet, int digits) {
    // Starting from the first character means a tie keeps the earlier one. The alphabet must not
    // be empty, since front() is read.
    QChar widest = alphabet.front();
    for (const QChar digit : alphabet) {
        if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest)) {
            widest = digit;
        }
    }
    // If 'f' is the widest lowercase digit and digits is 8, the result is "ffffffff".
    return QString(digits, widest);
}

} // namespace

// Wide enough for the widest text a column takes, so the numbers never cut.
void Can_Analysis_Page::size_columns() {
    constexpr int id_digits = 8; // a 29-bit identifier
    QTableView* view = ui->can_analysis_tableView;
    // Fitting the columns to their contents first makes each column at least as wide as its
    // caption. The loops below only ever widen it, through std::max.
    view->resizeColumnsToContents(); // the captions
    const QFontMetrics metrics = view->fontMetrics();
    const std::pair<int, QString> widest[] = {
        {Id_Activity_Model::id_column,
         QStringLiteral("0x") + widest_digits(metrics, u"0123456789abcdef", id_digits)},
        {Id_Activity_Model::type_column, Id_Activity_Model::tr("EXT отпр.")},
        {Id_Activity_Model::dlc_column, QStringLiteral("255")},
        {Id_Activity_Model::frames_column, QStringLiteral("99999999")},
        {Id_Activity_Model::period_column, QStringLiteral("99999")},
        {Id_Activity_Model::elapsed_column, QStringLiteral("9999.9")},
    };
    for (const auto& [column, text] : widest) {
        view->setColumnWidth(column, std::max(view->columnWidth(column),
                                              metrics.horizontalAdvance(text) + cell_padding));
    }
    // The byte columns follow one another from first_byte_column, one for each data byte. Each is
    // as wide as two of the widest upper-case hex digit plus cell_padding.
    for (int byte = 0; byte < Id_Activity_Row::byte_count; ++byte) {
        const int column = Id_Activity_Model::first_byte_column + byte;
        view->setColumnWidth(column, std::max(view->columnWidth(column),
                                              metrics.horizontalAdvance(
                                                  widest_digits(metrics, u"0123456789ABCDEF", 2)) +
                                                  cell_padding));
    }
}

bool Can_Analysis_Page::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->can_analysis_tableView) {
        // Showing restarts the timer only if it is stopped, and redraws at once so the table is
        // current when it appears. Hiding stops it. The event is always passed on, never consumed.
        if (event->type() == QEvent::Show && !refresh_timer->isActive()) {
            refresh_timer->start();
            refresh();
        } else if (event->type() == QEvent::Hide) {
            refresh_timer->stop();
        }
    }
    return QObject::eventFilter(watched, event);
}

void Can_Analysis_Page::refresh() {
    // The model gets the same clock that stamped the frames, so the ages it computes share one
    // time base.
    activity_model->refresh(analysis_clock());
    show_notes();
}

// Frames beyond the table, shown only once there were some.
void Can_Analysis_Page::show_notes() {
    const std::uint64_t overflow = table.overflow_frames();
    // The label is rewritten only when the count changes. Since overflow_shown starts at 0, the
    // label is left alone until frames first fall outside the table, and it is hidden again if the
    // count returns to 0.
    if (overflow == overflow_shown) {
        return;
    }
    overflow_shown = overflow;
    ui->can_analysis_notes_label->setText(tr("Кадров вне таблицы: %1").arg(overflow));
    ui->can_analysis_notes_label->setToolTip(
        tr("Таблица вмещает до %1 строк; кадры остальных идентификаторов только считаются.")
            .arg(table.capacity()));
    ui->can_analysis_notes_label->setVisible(overflow > 0);
}

void Can_Analysis_Page::on_can_analysis_clear_pushButton_clicked() {
    activity_model->clear_table();
    refresh();
}

void Can_Analysis_Page::on_can_analysis_mark_noise_pushButton_clicked() {
    const std::int64_t now = analysis_clock();
    // The mark takes the current clock reading, on the same base as the frames' times.
    table.mark_noise(now);
    refresh();
}

void Can_Analysis_Page::on_can_analysis_reset_marks_pushButton_clicked() {
    table.reset_marks();
    refresh();
}

void Can_Analysis_Page::on_can_analysis_changes_only_checkBox_toggled(bool checked) {
    // Only the model is told, with the current time; no refresh is called here.
    activity_model->set_changes_only(checked, analysis_clock());
}
