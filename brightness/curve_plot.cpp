/*
 * Draws the brightness curve as a small plot with light on the horizontal axis and brightness on
 * the vertical one. set_points and set_present store what to show and schedule a repaint only when
 * a value changed, so calling them on every poll costs nothing while the board is steady.
 * paintEvent rebuilds the whole picture from those two stored values, in this order: grid, frame,
 * scale texts, the present-value crosshair, the curve with its points, and finally the
 * present-value dot.
 */
#include "brightness/curve_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr QSize preferred_size{210, 190};
constexpr QSize smallest_size{150, 130};
constexpr int margin = 4;
constexpr int grid_steps = 4; // lines at every 25 %
constexpr int percent_full = 100;
constexpr qreal point_radius = 3.0;
constexpr qreal present_radius = 4.5;
constexpr qreal curve_width = 2.0;
const QColor present_colour{230, 120, 20};

} // namespace

Curve_Plot::Curve_Plot(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip(tr("Кривая яркости: освещенность по горизонтали, яркость по вертикали"));
}

void Curve_Plot::set_points(const Curve_Points& points) {
    // Curve_Points is compared as a whole, so moving any one of the seven points triggers a
    // repaint.
    if (points != curve) {
        curve = points;
        update();
    }
}

// Called on every poll; repaints only when something moved.
void Curve_Plot::set_present(int present_light, int present_pwm) {
    if (present_light != light || present_pwm != pwm) {
        light = present_light;
        pwm = present_pwm;
        update();
    }
}

QSize Curve_Plot::sizeHint() const {
    return preferred_size;
}

QSize Curve_Plot::minimumSizeHint() const {
    return smallest_size;
}

void Curve_Plot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = fontMetrics();
    const QString full_light = QString::number(light_full_scale);
    const QString full_percent = QString::number(percent_full) + QLatin1Char('%');

    // Room for the scale texts left of and below the plot area.
    const QRectF area =
        QRectF(rect()).adjusted(margin + fm.horizontalAdvance(full_percent) + margin,
                                margin + fm.height() / 2.0, -margin, -(margin + fm.height()));
    // Maps a light value and a PWM value to widget coordinates, with y flipped so that more
    // brightness is drawn higher. Out-of-range values are clamped to the frame's edge: a light
    // value of light_full_scale / 2 with pwm_full_scale lands at the middle of the top edge, and a
    // negative value lands on the left or bottom edge.
    auto at = [&area](int x_light, int y_pwm) {
        const qreal x = std::clamp(x_light, 0, light_full_scale) / qreal{light_full_scale};
        const qreal y = std::clamp(y_pwm, 0, pwm_full_scale) / qreal{pwm_full_scale};
        return QPointF(area.left() + x * area.width(), area.bottom() - y * area.height());
    };

    const QPalette& pal = palette();
    p.fillRect(area, pal.color(QPalette::Base));
    p.setPen(QPen(pal.color(QPalette::Mid), 0, Qt::DotLine));
    // Only the inner lines are drawn: with grid_steps of 4, k runs from 1 to 3 and gives the 25,
    // 50 and 75 % lines. The edges come from the frame drawn below.
    for (int k = 1; k < grid_steps; ++k) {
        const qreal y = area.bottom() - area.height() * k / grid_steps;
        const qreal x = area.left() + area.width() * k / grid_steps;
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    p.setPen(QPen(pal.color(QPalette::WindowText), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);

    const int text_gap = margin;
    p.drawText(QRectF(0, area.top() - fm.height() / 2.0, area.left() - text_gap, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, full_percent);
    p.drawText(QRectF(0, area.bottom() - fm.height() / 2.0, area.left() - text_gap, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0%"));
    const QRectF below(area.left(), area.bottom() + 1, area.width(), fm.height());
    p.drawText(below, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("0"));
    p.drawText(below, Qt::AlignRight | Qt::AlignTop, full_light);

    // The present light value and brightness.
    const QPointF present = at(light, pwm);
    // The crosshair is drawn before the curve, so the curve and its points lie on top of it.
    p.setPen(QPen(present_colour, 0, Qt::DashLine));
    p.drawLine(QPointF(present.x(), area.top()), QPointF(present.x(), area.bottom()));
    p.drawLine(QPointF(area.left(), present.y()), QPointF(area.right(), present.y()));

    const std::vector<Curve_Point> outline = curve_outline(curve);
    // front() is read, so curve_outline must return at least one point. The loop then starts with
    // that same point, which only adds a zero-length segment.
    QPainterPath path(at(outline.front().light, outline.front().pwm));
    for (const Curve_Point& point : outline) {
        path.lineTo(at(point.light, point.pwm));
    }
    const QColor line_colour = pal.color(QPalette::Highlight);
    p.setPen(QPen(line_colour, curve_width));
    p.drawPath(path);
    p.setBrush(line_colour);
    for (const Curve_Point& point : curve) {
        p.drawEllipse(at(point.light, point.pwm), point_radius, point_radius);
    }

    // The present dot is painted last, with a rim in the Base colour, so it stays visible where it
    // sits on the curve or on a point.
    p.setPen(QPen(pal.color(QPalette::Base), 1));
    p.setBrush(present_colour);
    p.drawEllipse(present, present_radius, present_radius);
}
