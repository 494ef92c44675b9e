/*
 * Paints the power history as a plot: each repaint asks plot_power_history to turn the ring into
 * points and state marks for the last hour, then draws the grid, the state-change lines with their
 * names, the two voltage lines, the axis labels and a legend. refresh is the only thing that
 * requests repaints, and it stores the time that paintEvent plots against. It asks for at most one
 * repaint per second, matching the history's one point a second. The Power_Plot buffers are reused
 * from one paint to the next.
 */
#include "protocol/power_history_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "protocol/status_text.h"

namespace {

constexpr QSize preferred_size{700, 190};
constexpr QSize smallest_size{300, 120};
constexpr int margin = 4;
// Over the 60-minute width, 4 steps put a line every 15 minutes.
constexpr int minute_steps = 4; // lines every 15 minutes
// Over a volts_top of 16, 4 steps put a line every 4 V; on the 32 V scale, one every 8 V.
constexpr int volt_steps = 4;   // lines every 4 V (8 V on the 24 V scale)
constexpr qreal line_width = 1.5;
constexpr int legend_swatch = 12;
constexpr qreal text_gap = 2;
constexpr std::int64_t ms_per_second = 1000;
const QColor battery_colour{30, 100, 200};
const QColor output_colour{220, 110, 20};
const QColor mark_colour{120, 120, 120};

} // namespace

Power_History_Plot::Power_History_Plot(const Power_History& source, QWidget* parent)
    : QWidget(parent), history(source) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip(tr("Напряжения и состояние питания за последний час"));
    // Reserving the ring's capacity lets the plot fill these buffers without reallocating as the
    // hour fills up.
    shown.points.reserve(Power_History::capacity);
    shown.marks.reserve(Power_History::capacity);
}

void Power_History_Plot::refresh(std::int64_t now) {
    // The time is kept even while hidden, so a paint that comes when the widget is shown again
    // uses the current time.
    now_ms = now;
    // A window in the tray or minimised, or another page, costs no painting.
    if (!isVisible() || window()->isMinimized()) {
        return;
    }
    // Example: times of 125400 and 125999 ms both give second 125, so only the first of them asks
    // for a repaint.
    const std::int64_t second = now / ms_per_second;
    if (second != painted_second) {
        painted_second = second;
        update();
    }
}

QSize Power_History_Plot::sizeHint() const {
    return preferred_size;
}

QSize Power_History_Plot::minimumSizeHint() const {
    return smallest_size;
}

void Power_History_Plot::paintEvent(QPaintEvent*) {
    // The points are rebuilt from the ring on every paint, at the time of the last refresh.
    plot_power_history(history, now_ms, shown);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = fontMetrics();
    const QString top_text = QString::number(static_cast<int>(shown.volts_top)) + tr(" В");
    const qreal legend_height = fm.height() + margin;

    // Room for the volts left of the area, the minutes and the legend below it.
    const QRectF area = QRectF(rect()).adjusted(margin + fm.horizontalAdvance(top_text) + margin,
                                                margin + fm.height() / 2.0, -margin,
                                                -(margin + fm.height() + legend_height));
    const double top = shown.volts_top;
    // 0 minutes ago maps to the right edge and 60 to the left edge, so 30 minutes ago lands at the
    // middle.
    auto x_at = [&area](double minutes_ago) {
        return area.right() - minutes_ago / power_plot_minutes * area.width();
    };
    // 0 V maps to the bottom edge; 12 V on the 16 V scale lands three quarters of the way up.
    auto y_at = [&area, top](float volts) {
        return area.bottom() - static_cast<double>(volts) / top * area.height();
    };

    const QPalette& pal = palette();
    p.fillRect(area, pal.color(QPalette::Base));
    p.setPen(QPen(pal.color(QPalette::Mid), 0, Qt::DotLine));
    // Only the inner lines are drawn here; the edges come from the frame rectangle drawn later.
    for (int k = 1; k < volt_steps; ++k) {
        const qreal y = area.bottom() - area.height() * k / volt_steps;
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    for (int k = 1; k < minute_steps; ++k) {
        const qreal x = area.left() + area.width() * k / minute_steps;
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }

    // The state changes under the voltages, each named beside its line; the newest names
    // come first, and a name with no room left of the newer ones is left out (its line stays).
    p.setPen(QPen(mark_colour, 0, Qt::DashLine));
    qreal free_to = area.right();
    const qreal text_y = area.top() + fm.ascent() + 1;
    // Marks are walked newest first. free_to is the leftmost x that names already drawn have left
    // free.
    for (auto it = shown.marks.rbegin(); it != shown.marks.rend(); ++it) {
        const qreal x = x_at(it->minutes_ago);
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        const QString name = power_state_name(it->state);
        const qreal width = fm.horizontalAdvance(name);
        // A name goes right of its line if it fits before free_to. Otherwise it goes left of its
        // line, if it stays inside the area and its line is not already covered by a newer name.
        if (x + text_gap + width <= free_to) {
            p.drawText(QPointF(x + text_gap, text_y), name);
            free_to = x - text_gap;
        } else if (x - text_gap - width >= area.left() && x - text_gap <= free_to) {
            p.drawText(QPointF(x - text_gap - width, text_y), name);
            free_to = x - 2 * text_gap - width;
        }
    }

    // The member pointer picks which voltage to draw. A point marked starts_line begins a new
    // subpath, so no segment crosses a gap.
    auto draw_line = [&](float Power_Plot_Point::*volts, const QColor& colour) {
        QPainterPath path;
        for (const Power_Plot_Point& point : shown.points) {
            const QPointF at(x_at(point.minutes_ago), y_at(point.*volts));
            if (point.starts_line) {
                path.moveTo(at);
            } else {
                path.lineTo(at);
            }
        }
        p.setPen(QPen(colour, line_width));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    // The output line is drawn first, so the battery line lies on top where the two meet.
    draw_line(&Power_Plot_Point::output_volts, output_colour);
    draw_line(&Power_Plot_Point::battery_volts, battery_colour);

    p.setPen(QPen(pal.color(QPalette::WindowText), 0));
    p.drawRect(area);
    const qreal label_right = area.left() - margin;
    p.drawText(QRectF(0, area.top() - fm.height() / 2.0, label_right, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, top_text);
    p.drawText(QRectF(0, area.bottom() - fm.height() / 2.0, label_right, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    const QRectF below(area.left(), area.bottom() + 1, area.width(), fm.height());
    for (int k = 0; k <= minute_steps; ++k) {
        // For k = 0 to 4 this gives 60, 45, 30, 15 and 0. They are shown as -60, -45, -30 and -15,
        // with "0 мин" at the right edge.
        const int minutes =
            static_cast<int>(power_plot_minutes) * (minute_steps - k) / minute_steps;
        const QString text = k == minute_steps ? tr("0 мин") : QString::number(-minutes);
        const qreal x = area.left() + area.width() * k / minute_steps;
        const Qt::Alignment align = k == 0              ? Qt::AlignLeft
                                    : k == minute_steps ? Qt::AlignRight
                                                        : Qt::AlignHCenter;
        const qreal w = fm.horizontalAdvance(text) + 2 * margin;
        // A left-aligned label starts at its tick, a right-aligned one ends at it, and the others
        // are centred on it.
        const qreal left = align == Qt::AlignLeft ? x : align == Qt::AlignRight ? x - w : x - w / 2;
        p.drawText(QRectF(left, below.top(), w, fm.height()), align | Qt::AlignTop, text);
    }

    // Legend: which colour is which voltage.
    qreal lx = area.left();
    const qreal ly = below.bottom() + margin;
    for (const auto& [colour, text] :
         {std::pair{battery_colour, tr("АКБ")}, std::pair{output_colour, tr("U_OUT")},
          std::pair{mark_colour, tr("смена состояния")}}) {
        // Each swatch is a 12 × 3 bar, centred vertically on its text line.
        p.fillRect(QRectF(lx, ly + (fm.height() - legend_swatch / 4.0) / 2.0, legend_swatch,
                          legend_swatch / 4.0),
                   colour);
        lx += legend_swatch + margin;
        p.drawText(QPointF(lx, ly + fm.ascent()), text);
        lx += fm.horizontalAdvance(text) + 3 * margin;
    }
}
