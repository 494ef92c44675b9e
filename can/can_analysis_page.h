#pragma once

// The "Анализ" page: every identifier on the bus in a table that keeps its order, the bytes
// that change lit for a moment, and the noise marks that let a user find the frame a button
// sends. Fed with every frame the monitor receives or sends; the table is drawn at most ten
// times a second and only while it can be seen.

#include <QObject>
#include <cstdint>
#include <functional>

#include "can/can_bus.h"
#include "can/can_frame.h"
#include "can/id_activity_table.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class Id_Activity_Model;

class Can_Analysis_Page : public QObject {
    Q_OBJECT

public:
    // The controls of the "Анализ" tab.
    struct Form {
        QCheckBox* can_analysis_changes_only_checkBox;
        QPushButton* can_analysis_clear_pushButton;
        QPushButton* can_analysis_mark_noise_pushButton;
        QLabel* can_analysis_notes_label;
        QPushButton* can_analysis_reset_marks_pushButton;
        QTableView* can_analysis_tableView;
    };

    static constexpr std::int64_t refresh_ms = 100;

    // Hears every frame on the bus.
    Can_Analysis_Page(const Form& form, Can_Bus& bus, QObject* parent);

    // A frame the board received (`sent` false) or put on the bus for the tool.
    void frame_seen(const CanFrame& frame, bool sent) { table.take(frame, sent, analysis_clock()); }

    const Id_Activity_Table& activity() const { return table; }
    Id_Activity_Model& model() { return *activity_model; }

    // The page's clock in milliseconds; tests put their own in.
    std::function<std::int64_t()> analysis_clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_can_analysis_clear_pushButton_clicked();
    void on_can_analysis_mark_noise_pushButton_clicked();
    void on_can_analysis_reset_marks_pushButton_clicked();
    void on_can_analysis_changes_only_checkBox_toggled(bool checked);

private:
    void refresh();
    void show_notes();
    void size_columns();

    Form form;
    Id_Activity_Table table;
    Id_Activity_Model* activity_model = nullptr;
    QTimer* refresh_timer = nullptr; // runs only while the table can be seen
    std::uint64_t overflow_shown = 0;
};
