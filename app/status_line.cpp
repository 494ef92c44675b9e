/*
 * Joins the leading notes that fit the width with "; " and adds a translated count of the rest; a
 * first note too wide alone is cut at its end to leave room for that count.
 */
#include "app/status_line.h"

#include <QCoreApplication>

namespace {

QString more_text(qsizetype more) {
    return more == 0 ? QString() : QCoreApplication::translate("Widget", " (и ещё %1)").arg(more);
}

} // namespace

QString status_line_text(const QStringList& notes, const QFontMetrics& metrics, int available) {
    const QString separator = QStringLiteral("; ");
    // Drops notes from the end one at a time: with three notes it tries all three, then two with a
    // count of 1, then one with a count of 2.
    for (qsizetype shown = notes.size(); shown > 0; --shown) {
        const QString text =
            QStringList(notes.mid(0, shown)).join(separator) + more_text(notes.size() - shown);
        if (metrics.horizontalAdvance(text) <= available) {
            return text;
        }
    }
    if (notes.isEmpty()) {
        return {};
    }
    const QString more = more_text(notes.size() - 1);
    return metrics.elidedText(notes.front(), Qt::ElideRight,
                              available - metrics.horizontalAdvance(more)) +
           more;
}
