#pragma once

// The identifier activity table as a view sees it: one line per row, in the table's order, or
// only the rows with a change outside the noise. The lines follow the table when `refresh` is
// called: new ones are inserted in their places, so the view keeps its selection and scroll
// position, and every cell is reported changed (the ages move on with the clock).

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "can/id_activity_table.h"

class Id_Activity_Model : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int {
        id_column,
        type_column,
        dlc_column,
        first_byte_column,
        frames_column = first_byte_column + Id_Activity_Row::byte_count,
        period_column,
        elapsed_column,
        column_count
    };

    Id_Activity_Model(Id_Activity_Table& table, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Brings the lines up to the table as of `now_ms`.
    void refresh(std::int64_t now_ms);
    // Only rows with a change outside the noise, or every row.
    void set_changes_only(bool on, std::int64_t now_ms);
    // Empties the table and the lines.
    void clear_table();

    // The highlight of a byte that has just changed; it fades with the change's age.
    static QColor change_colour(std::int64_t age_ms);

private:
    bool shown(int slot) const;
    QVariant cell_text(const Id_Activity_Row& row, int column) const;

    Id_Activity_Table& table;
    std::vector<std::uint16_t> lines;  // the slots shown, in the table's order
    std::vector<std::uint16_t> wanted; // the slots to show, worked out by refresh
    std::int64_t shown_ms = 0;         // the time the cells were last brought up to
    bool only_changes = false;
};
