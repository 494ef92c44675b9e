#pragma once

// The brightness page: the seven-point curve with its settings, read at each connection and
// sent by Apply; manual mode, whose value the poll sends; the present light value and
// brightness, shown as numbers and in the curve's picture.

#include <QObject>
#include <array>

#include "brightness/brightness_curve.h"
#include "protocol/board_commands.h"
#include "protocol/write_report.h"

class Curve_Plot;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class Brightness_Page : public QObject {
    Q_OBJECT

public:
    // The controls of the "PWM Control" tab.
    struct Form {
        QSpinBox* auto_1_light_spinBox;
        QLineEdit* auto_1_lineEdit;
        QSlider* auto_1_verticalSlider;
        QSpinBox* auto_2_light_spinBox;
        QLineEdit* auto_2_lineEdit;
        QSlider* auto_2_verticalSlider;
        QSpinBox* auto_3_light_spinBox;
        QLineEdit* auto_3_lineEdit;
        QSlider* auto_3_verticalSlider;
        QSpinBox* auto_4_light_spinBox;
        QLineEdit* auto_4_lineEdit;
        QSlider* auto_4_verticalSlider;
        QSpinBox* auto_5_light_spinBox;
        QLineEdit* auto_5_lineEdit;
        QSlider* auto_5_verticalSlider;
        QSpinBox* auto_6_light_spinBox;
        QLineEdit* auto_6_lineEdit;
        QSlider* auto_6_verticalSlider;
        QSpinBox* auto_7_light_spinBox;
        QLineEdit* auto_7_lineEdit;
        QSlider* auto_7_verticalSlider;
        QGroupBox* auto_groupBox;
        QLineEdit* brightness_lineEdit;
        QPushButton* pwm_apply_pushButton;
        QGridLayout* pwm_curve_gridLayout;
        QGroupBox* pwm_groupBox;
        QSpinBox* pwm_slide_delay_spinBox;
        QCheckBox* pwm_smooth_alg_checkBox;
        QSpinBox* pwm_step_delay_spinBox;
        QSlider* pwm_width_horizontalSlider;
    };

    Brightness_Page(const Form& form, Board_Commands& board, Status_Note_Setter set_status_note,
                    QObject* parent);

    // Poll steps.
    void pwm_read(Reply_Bytes reply);
    void fill_brightness_controls();
    void show_brightness_mode();
    void pwm_live_read(Reply_Bytes reply);
    void show_present_brightness();
    [[nodiscard]] Cycle_Step steer_brightness();

    // The light sensor's value the board last reported.
    int light_value() const;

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
    void pwm_apply(); // what the click asks, once the board is free
    void create_curve_plot();
    void refresh_curve_plot();
    void mark_curve_changed();
    void curve_light_edited();
    void curve_point_moved(std::size_t point, int value);
    Curve_Settings curve_from_controls() const;
    std::array<QSlider*, curve_points> curve_sliders() const;
    std::array<QSpinBox*, curve_points> curve_light_spin_boxes() const;
    std::array<QLineEdit*, curve_points> curve_percent_fields() const;

    Form form;
    Board_Commands& board;
    Write_Report curve_written;
    Pwm_Image pwm_image{};
    Curve_Plot* curve_plot = nullptr;
};
