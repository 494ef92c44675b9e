#pragma once

// The "Анализ" page: every identifier on the bus in a table that keeps its order, the bytes
// that change lit for a moment, and the noise marks that let a user find the frame a button
// sends. Fed with every frame the monitor receives or sends; the table is drawn at most ten
// times a second and only while it can be seen.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "can/can_bus.h"
#include "can/can_frame.h"
#include "can/id_activity_table.h"

class QTimer;
class Id_Activity_Model;

class QEvent;

namespace Ui {
class Can_Analysis_Page;
}

class Can_Analysis_Page : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int64_t refresh_ms = 100;

    // Hears every frame on the bus.
    Can_Analysis_Page(Can_Bus& bus, QWidget* parent);
    ~Can_Analysis_Page() override;

    // A frame the board received (`sent` false) or put on the bus for the tool.
    void frame_seen(const CanFrame& frame, bool sent) { table.take(frame, sent, analysis_clock()); }

    const Id_Activity_Table& activity() const { return table; }
    Id_Activity_Model& model() { return *activity_model; }

    // The page's clock in milliseconds; tests put their own in.
    std::function<std::int64_t()> analysis_clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_can_analysis_clear_pushButton_clicked();
    void on_can_analysis_mark_noise_pushButton_clicked();
    void on_can_analysis_reset_marks_pushButton_clicked();
    void on_can_analysis_changes_only_checkBox_toggled(bool checked);

private:
    void refresh();
    void show_notes();
    void size_columns();

    std::unique_ptr<Ui::Can_Analysis_Page> ui;
    Id_Activity_Table table;
    Id_Activity_Model* activity_model = nullptr;
    QTimer* refresh_timer = nullptr; // runs only while the table can be seen
    std::uint64_t overflow_shown = 0;
};
