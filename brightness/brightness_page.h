#pragma once

// The brightness page: the seven-point curve with its settings, read at each connection and
// sent by Apply; manual mode, whose value the poll sends; the present light value and
// brightness, shown as numbers and in the curve's picture.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "brightness/brightness_curve.h"
#include "protocol/board_commands.h"
#include "protocol/write_report.h"

class Curve_Plot;
class QLineEdit;
class QSlider;
class QSpinBox;

class QEvent;

namespace Ui {
class Brightness_Page;
}

class Brightness_Page : public QWidget {
    Q_OBJECT

public:
    Brightness_Page(Board_Commands& board, Status_Note_Setter set_status_note, QWidget* parent);
    ~Brightness_Page() override;

    // Poll steps.
    void pwm_read(Reply_Bytes reply);
    void fill_brightness_controls();
    void show_brightness_mode();
    void pwm_live_read(Reply_Bytes reply);
    void show_present_brightness();
    [[nodiscard]] Task<Cycle_Step> steer_brightness();

    // The light sensor's value the board last reported.
    int light_value() const;
    // The curve and the manual mode take edits only while the board is connected.
    void present_connection(bool connected);

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_auto_1_light_spinBox_valueChanged(int);
    void on_auto_2_light_spinBox_valueChanged(int);
    void on_auto_3_light_spinBox_valueChanged(int);
    void on_auto_4_light_spinBox_valueChanged(int);
    void on_auto_5_light_spinBox_valueChanged(int);
    void on_auto_6_light_spinBox_valueChanged(int);
    void on_auto_7_light_spinBox_valueChanged(int);
    void on_auto_1_verticalSlider_valueChanged(int value);
    void on_auto_2_verticalSlider_valueChanged(int value);
    void on_auto_3_verticalSlider_valueChanged(int value);
    void on_auto_4_verticalSlider_valueChanged(int value);
    void on_auto_5_verticalSlider_valueChanged(int value);
    void on_auto_6_verticalSlider_valueChanged(int value);
    void on_auto_7_verticalSlider_valueChanged(int value);
    void on_pwm_step_delay_spinBox_valueChanged(int);
    void on_pwm_slide_delay_spinBox_valueChanged(int);
    void on_pwm_smooth_alg_checkBox_toggled(bool checked);
    void on_pwm_apply_pushButton_clicked();
    void on_pwm_groupBox_toggled(bool checked);

private:
    void create_curve_plot();
    void refresh_curve_plot();
    void mark_curve_changed();
    void curve_light_edited();
    void curve_point_moved(std::size_t point, int value);
    Curve_Settings curve_from_controls() const;
    std::array<QSlider*, curve_points> curve_sliders() const;
    std::array<QSpinBox*, curve_points> curve_light_spin_boxes() const;
    std::array<QLineEdit*, curve_points> curve_percent_fields() const;

    std::unique_ptr<Ui::Brightness_Page> ui;
    Board_Commands& board;
    Write_Report curve_written;
    Pwm_Image pwm_image{};
    Curve_Plot* curve_plot = nullptr;
    std::optional<std::array<int, 2>> present_shown; // the brightness and light the fields show
};
