/*
 * Shows the activity table to a Qt view. `lines` holds table slots, not positions, so a line stays
 * with its row while rows are inserted ahead of it. refresh first builds `wanted` from the table
 * order and the changes-only filter. It then merges `wanted` into `lines` with row insert and
 * remove notices, and reports every cell changed. data maps a view row to a slot and its row, then
 * formats it through cell_text or picks a colour, font or alignment. The time refresh was given is
 * the clock for every age the cells show.
 */
#include "can/id_activity_model.h"

#include <QColor>
#include <QFont>

#include "can/can_text.h"

namespace {

constexpr int hex_base = 16;
constexpr int byte_digits = 2;
constexpr double ms_per_second = 1000.0;
const QColor change_base{255, 190, 40}; // amber, readable under black text when fully lit
const QColor noise_text{150, 150, 150};
constexpr int opaque = 255;

} // namespace

Id_Activity_Model::Id_Activity_Model(Id_Activity_Table& table, QObject* parent)
    : QAbstractTableModel(parent), table(table) {
    // Slots never outnumber the capacity, so neither list grows past this reservation.
    lines.reserve(static_cast<std::size_t>(table.capacity()));
    wanted.reserve(static_cast<std::size_t>(table.capacity()));
}

int Id_Activity_Model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines.size());
}

int Id_Activity_Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_count;
}

QColor Id_Activity_Model::change_colour(std::int64_t age_ms) {
    QColor colour = change_base;
    // A negative age clamps to full fade_ms. With fade_ms 2000 and age 500, 1500 is left, and 1500
    // * 255 / 2000 gives alpha 191. Age 2000 or more gives 0.
    const std::int64_t left = std::clamp<std::int64_t>(Id_Activity_Table::fade_ms - age_ms, 0,
                                                       Id_Activity_Table::fade_ms);
    colour.setAlpha(static_cast<int>(left * opaque / Id_Activity_Table::fade_ms));
    return colour;
}

QVariant Id_Activity_Model::cell_text(const Id_Activity_Row& row, int column) const {
    switch (column) {
    case id_column:
        return can_id_text(row.id);
    case type_column:
        // Sent and received frames of one identifier are separate rows, and this label tells them
        // apart.
        if (row.sent) {
            return row.extended ? tr("EXT отпр.") : tr("STD отпр.");
        }
        return row.extended ? QStringLiteral("EXT") : QStringLiteral("STD");
    case dlc_column:
        return QString::number(row.dlc);
    case frames_column:
        return QString::number(row.frames);
    case period_column: {
        const std::optional<double> period = Id_Activity_Table::period_ms(row);
        // Rounded to whole milliseconds; blank until the row has two frames.
        return period ? QString::number(*period, 'f', 0) : QString();
    }
    case elapsed_column:
        // Measured against the refresh time, not the clock. A frame taken after that refresh
        // clamps to 0; 1500 ms shows "1.5".
        return QString::number(
            static_cast<double>(std::max<std::int64_t>(shown_ms - row.last_ms, 0)) / ms_per_second,
            'f', 1);
    default:
        break;
    }
    // Byte columns map to bytes 0 to 7. Bytes past shown_bytes stay blank, so DLC 3 fills D0 to
    // D2, and a remote frame fills none.
    const int byte = column - first_byte_column;
    if (byte >= row.shown_bytes()) {
        return QString();
    }
    // Two hex digits, zero-padded and upper-case: 10 gives "0A".
    return QStringLiteral("%1")
        .arg(row.data[static_cast<std::size_t>(byte)], byte_digits, hex_base, QLatin1Char('0'))
        .toUpper();
}

QVariant Id_Activity_Model::data(const QModelIndex& index, int role) const {
    // Rejects an index from another model or with a parent before `lines` is indexed by its row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Id_Activity_Row& row = table.in_slot(lines[static_cast<std::size_t>(index.row())]);
    const int column = index.column();
    // Only the eight data byte columns, which lie between dlc_column and frames_column.
    const bool byte_cell = column >= first_byte_column && column < frames_column;
    const int byte = column - first_byte_column;
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(row, column);
    case Qt::BackgroundRole:
        if (byte_cell) {
            // No background once the change has faded or the byte is marked as noise.
            if (const auto age = Id_Activity_Table::lit_age(row, byte, shown_ms)) {
                return change_colour(*age);
            }
        }
        return {};
    case Qt::ForegroundRole:
        // Bytes marked as noise are greyed.
        if (byte_cell && (row.noise & (1U << static_cast<unsigned>(byte))) != 0) {
            return noise_text;
        }
        return {};
    case Qt::FontRole:
        if (row.sent) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == id_column || column == type_column) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        }
        return QVariant::fromValue(
            Qt::Alignment(byte_cell ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant Id_Activity_Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= column_count) {
        // Vertical headers and other roles fall back to the base class.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case id_column:
        return QStringLiteral("ID");
    case type_column:
        return tr("Тип");
    case dlc_column:
        return QStringLiteral("DLC");
    case frames_column:
        return tr("Кадров");
    case period_column:
        return tr("Период, мс");
    case elapsed_column:
        return tr("Прошло, с");
    default:
        // Every section left is a data byte column, named D0 to D7.
        return QStringLiteral("D%1").arg(section - first_byte_column);
    }
}

bool Id_Activity_Model::shown(int slot) const {
    // With the filter off, every row is shown.
    return !only_changes || Id_Activity_Table::active_outside_noise(table.in_slot(slot));
}

// Both lists run in the table's order, so one walk over them finds the runs of lines to
// remove and to insert, each reported in one step.
void Id_Activity_Model::refresh(std::int64_t now_ms) {
    // Set first, so data() calls prompted by the notices below already use the new time.
    shown_ms = now_ms;
    wanted.clear();
    for (int position = 0; position < table.size(); ++position) {
        const int slot = table.slot_at(position);
        if (shown(slot)) {
            wanted.push_back(static_cast<std::uint16_t>(slot));
        }
    }
    const auto key = [this](std::uint16_t slot) { return table.key_of_slot(slot); };
    std::size_t at = 0;   // in lines, as they change
    std::size_t next = 0; // in wanted
    // Both lists follow key order and a slot's key is unique, so equal heads just advance. From
    // lines [A,C] and wanted [A,B,C]: A matches. C's key is above B's, so B is inserted before C,
    // and then C matches.
    while (at < lines.size() || next < wanted.size()) {
        if (at < lines.size() && next < wanted.size() && lines[at] == wanted[next]) {
            ++at;
            ++next;
            continue;
        }
        // A line whose key is below the next wanted one, or any line once `wanted` is used up, is
        // no longer shown. The whole run of such lines goes in one removal.
        if (next == wanted.size() || (at < lines.size() && key(lines[at]) < key(wanted[next]))) {
            std::size_t end = at;
            while (end < lines.size() &&
                   (next == wanted.size() || key(lines[end]) < key(wanted[next]))) {
                ++end;
            }
            beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(end) - 1);
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                        lines.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
            continue;
        }
        std::size_t end = next;
        // The run of wanted slots that come before the current line, or all the rest once `lines`
        // is used up, goes in as one insertion.
        while (end < wanted.size() && (at == lines.size() || key(wanted[end]) < key(lines[at]))) {
            ++end;
        }
        const std::size_t count = end - next;
        beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at + count) - 1);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     wanted.begin() + static_cast<std::ptrdiff_t>(next),
                     wanted.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        // Skips past the lines just inserted, which match `wanted` up to `end`.
        at += count;
        next = end;
    }
    if (!lines.empty()) {
        // Elapsed times and fading colours move with the clock, so every cell is reported, not
        // just the new ones.
        emit dataChanged(index(0, 0), index(static_cast<int>(lines.size()) - 1, column_count - 1));
    }
}

void Id_Activity_Model::set_changes_only(bool on, std::int64_t now_ms) {
    // Applied at once, so the view follows the switch without waiting for the next refresh.
    only_changes = on;
    refresh(now_ms);
}

void Id_Activity_Model::clear_table() {
    // A reset, not removals: after table.clear() every slot in `lines` refers to a forgotten row.
    beginResetModel();
    table.clear();
    lines.clear();
    endResetModel();
}
