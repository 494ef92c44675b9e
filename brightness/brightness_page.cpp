// The brightness tab: the seven-point curve with its settings, read at each connection and
// sent by Apply; manual mode, whose value the poll sends; the present light value and
// brightness, shown as numbers and in the curve's picture.
#include "brightness/brightness_page.h"

#include "ui_brightness_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "brightness/curve_plot.h"
#include "protocol/commands.h"
#include "protocol/status_text.h"
#include "protocol/text_fields.h"

namespace {

constexpr int plot_column = curve_points + 1; // right of the seven point columns
constexpr int plot_rows = 3;                  // percentage, slider and light rows

} // namespace

Brightness_Page::Brightness_Page(Board_Commands& board, Status_Note_Setter set_status_note,
                                 QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Brightness_Page>()), board(board),
      curve_written(std::move(set_status_note), Status_Note::brightness_write) {
    ui->setupUi(this);
    create_curve_plot();
}

Brightness_Page::~Brightness_Page() = default;

void Brightness_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        present_shown.reset();
    }
}

void Brightness_Page::create_curve_plot() {
    curve_plot = new Curve_Plot(ui->auto_groupBox);
    curve_plot->setObjectName(QStringLiteral("curve_plot"));
    ui->pwm_curve_gridLayout->addWidget(curve_plot, 0, plot_column, plot_rows, 1);
    refresh_curve_plot();
}

std::array<QSlider*, curve_points> Brightness_Page::curve_sliders() const {
    return {ui->auto_1_verticalSlider, ui->auto_2_verticalSlider, ui->auto_3_verticalSlider,
            ui->auto_4_verticalSlider, ui->auto_5_verticalSlider, ui->auto_6_verticalSlider,
            ui->auto_7_verticalSlider};
}

std::array<QSpinBox*, curve_points> Brightness_Page::curve_light_spin_boxes() const {
    return {ui->auto_1_light_spinBox, ui->auto_2_light_spinBox, ui->auto_3_light_spinBox,
            ui->auto_4_light_spinBox, ui->auto_5_light_spinBox, ui->auto_6_light_spinBox,
            ui->auto_7_light_spinBox};
}

std::array<QLineEdit*, curve_points> Brightness_Page::curve_percent_fields() const {
    return {ui->auto_1_lineEdit, ui->auto_2_lineEdit, ui->auto_3_lineEdit, ui->auto_4_lineEdit,
            ui->auto_5_lineEdit, ui->auto_6_lineEdit, ui->auto_7_lineEdit};
}

Curve_Settings Brightness_Page::curve_from_controls() const {
    Curve_Settings s;
    const auto sliders = curve_sliders();
    const auto lights = curve_light_spin_boxes();
    for (std::size_t n = 0; n < s.points.size(); ++n) {
        s.points[n] = {lights[n]->value(), sliders[n]->value()};
    }
    s.step_delay = ui->pwm_step_delay_spinBox->value();
    s.slide_delay = ui->pwm_slide_delay_spinBox->value();
    s.smoothing = ui->pwm_smooth_alg_checkBox->isChecked();
    return s;
}

// The picture shows the controls, applied or not, and the board's present values.
void Brightness_Page::refresh_curve_plot() {
    if (curve_plot) {
        curve_plot->set_points(curve_from_controls().points);
        curve_plot->set_present(pwm_light_value(pwm_image), pwm_present_value(pwm_image));
    }
}

// Runs in the first-connect sequence with the controls being filled, after the whole image was
// read.
void Brightness_Page::fill_brightness_controls() {
    const Curve_Settings s = decode_curve(pwm_image);
    const auto sliders = curve_sliders();
    const auto lights = curve_light_spin_boxes();
    const auto percents = curve_percent_fields();
    for (std::size_t n = 0; n < s.points.size(); ++n) {
        sliders[n]->setValue(s.points[n].pwm);
        lights[n]->setValue(s.points[n].light);
        percents[n]->setText(brightness_percent(sliders[n]->value()));
    }
    ui->pwm_step_delay_spinBox->setValue(s.step_delay);
    ui->pwm_slide_delay_spinBox->setValue(s.slide_delay);
    ui->pwm_smooth_alg_checkBox->setChecked(s.smoothing);
    refresh_curve_plot();
}

// Every steady-state pass, after the live part of the image was read.
void Brightness_Page::show_present_brightness() {
    // Made again only when the board's values changed; the curve's points follow the controls'
    // own edits.
    const std::array<int, 2> now{pwm_present_value(pwm_image), light_value()};
    if (present_shown != now) {
        present_shown = now;
        set_text_if_changed(ui->brightness_lineEdit, brightness_percent(now[0]));
        set_text_if_changed(ui->vLIGHT_lineEdit, QString::number(now[1]));
    }
    if (curve_plot) {
        curve_plot->set_present(pwm_light_value(pwm_image), now[0]);
    }
}

void Brightness_Page::mark_curve_changed() {
    if (!board.updating_controls()) {
        ui->pwm_apply_pushButton->setEnabled(true);
    }
}

void Brightness_Page::curve_light_edited() {
    mark_curve_changed();
    refresh_curve_plot();
}

void Brightness_Page::curve_point_moved(std::size_t point, int value) {
    if (!board.updating_controls()) {
        curve_percent_fields()[point]->setText(brightness_percent(value));
        ui->pwm_apply_pushButton->setEnabled(true);
    }
    refresh_curve_plot();
}

void Brightness_Page::on_auto_1_light_spinBox_valueChanged(int) {
    curve_light_edited();
}
void Brightness_Page::on_auto_2_light_spinBox_valueChanged(int) {
    curve_light_edited();
}
void Brightness_Page::on_auto_3_light_spinBox_valueChanged(int) {
    curve_light_edited();
}
void Brightness_Page::on_auto_4_light_spinBox_valueChanged(int) {
    curve_light_edited();
}
void Brightness_Page::on_auto_5_light_spinBox_valueChanged(int) {
    curve_light_edited();
}
void Brightness_Page::on_auto_6_light_spinBox_valueChanged(int) {
    curve_light_edited();
}
void Brightness_Page::on_auto_7_light_spinBox_valueChanged(int) {
    curve_light_edited();
}

void Brightness_Page::on_auto_1_verticalSlider_valueChanged(int value) {
    curve_point_moved(0, value);
}
void Brightness_Page::on_auto_2_verticalSlider_valueChanged(int value) {
    curve_point_moved(1, value);
}
void Brightness_Page::on_auto_3_verticalSlider_valueChanged(int value) {
    curve_point_moved(2, value);
}
void Brightness_Page::on_auto_4_verticalSlider_valueChanged(int value) {
    curve_point_moved(3, value);
}
void Brightness_Page::on_auto_5_verticalSlider_valueChanged(int value) {
    curve_point_moved(4, value);
}
void Brightness_Page::on_auto_6_verticalSlider_valueChanged(int value) {
    curve_point_moved(5, value);
}
void Brightness_Page::on_auto_7_verticalSlider_valueChanged(int value) {
    curve_point_moved(6, value);
}

void Brightness_Page::on_pwm_step_delay_spinBox_valueChanged(int) {
    mark_curve_changed();
}
void Brightness_Page::on_pwm_slide_delay_spinBox_valueChanged(int) {
    mark_curve_changed();
}

// Linear interpolation moves without steps, so there is no step delay to set.
void Brightness_Page::on_pwm_smooth_alg_checkBox_toggled(bool checked) {
    mark_curve_changed();
    ui->pwm_step_delay_spinBox->setEnabled(!checked);
}

// The curve goes to the board only here. Bytes 0..4 and 36 go back as last read.
// The controls at the click are what goes out; Apply waits until it has.
void Brightness_Page::on_pwm_apply_pushButton_clicked() {
    ui->pwm_apply_pushButton->setEnabled(false);
    encode_curve(curve_from_controls(), pwm_image);
    board.post([this, image = pwm_image]() -> Task<void> {
        const bool connected = board.connected();
        const bool written =
            connected &&
            co_await board.tell(CMD_WRITE_PWM_CONFIG, [&image](std::span<std::uint8_t> request) {
                std::copy(image.begin(), image.end(), request.begin());
            });
        if (!curve_written(tr("кривая яркости"), board.connected(), written)) {
            ui->pwm_apply_pushButton->setEnabled(true);
        }
    });
}

// Manual mode starts from the board's present value, so the display does not jump.
void Brightness_Page::on_pwm_groupBox_toggled(bool checked) {
    ui->auto_groupBox->setEnabled(!checked);
    ui->pwm_width_horizontalSlider->setValue(pwm_present_value(pwm_image));
}

void Brightness_Page::pwm_read(Reply_Bytes reply) {
    std::copy_n(reply.begin(), pwm_image.size(), pwm_image.begin());
}

void Brightness_Page::pwm_live_read(Reply_Bytes reply) {
    std::copy_n(reply.begin(), pwm_byte::live_part_size, pwm_image.begin());
}

// After the settings were read: the mode the board is in, and nothing to apply yet.
void Brightness_Page::show_brightness_mode() {
    ui->pwm_groupBox->setChecked(pwm_image[pwm_byte::mode] == pwm_mode_host);
    ui->pwm_apply_pushButton->setEnabled(false);
}

void Brightness_Page::present_connection(bool connected) {
    ui->pwm_configuration_frame->setEnabled(connected);
}

int Brightness_Page::light_value() const {
    return pwm_light_value(pwm_image);
}

// Host-set brightness: switch the board to it until it reports the mode, and send the
// slider's value on every pass. Otherwise switch it back to the automatic curve.
Task<Cycle_Step> Brightness_Page::steer_brightness() {
    const std::uint8_t board_mode = pwm_image[pwm_byte::mode];
    const auto set_mode = [this](std::uint8_t mode) {
        return board.tell(CMD_SET_PWM_MODE,
                          [mode](std::span<std::uint8_t> request) { request[0] = mode; });
    };
    if (ui->pwm_groupBox->isChecked()) {
        if (board_mode != pwm_mode_host && !co_await set_mode(pwm_mode_host)) {
            co_return Cycle_Step::cut_short;
        }
        const int value = ui->pwm_width_horizontalSlider->value();
        const std::array<std::uint8_t, 2> bytes = encode_set_pwm(value);
        if (!co_await board.tell(CMD_SET_PWM, [bytes](std::span<std::uint8_t> request) {
                std::copy(bytes.begin(), bytes.end(), request.begin());
            })) {
            co_return Cycle_Step::cut_short;
        }
        set_text_if_changed(ui->brightness_lineEdit, brightness_percent(value));
        present_shown.reset();
        co_return Cycle_Step::go_on;
    }
    if (board_mode != pwm_mode_curve && !co_await set_mode(pwm_mode_curve)) {
        co_return Cycle_Step::cut_short;
    }
    co_return Cycle_Step::go_on;
}
