/*
 * Keeps one status note per kind of write: a write that went through clears it, and one that
 * failed sets it to the carried text with its reason, an absent board or a late reply.
 */
#include "protocol/write_report.h"

#include <QCoreApplication>

bool Write_Report::operator()(const QString& what, bool connected, bool written) const {
    if (written) {
        set_status_note(note, {});
        return true;
    }
    set_status_note(
        note, connected
                  ? QCoreApplication::translate("Write_Report", "Не записано в плату: %1 (плата не "
                                                                "ответила вовремя)")
                        .arg(what)
                  : QCoreApplication::translate("Write_Report",
                                                "Не записано в плату: %1 (плата не подключена)")
                        .arg(what));
    return false;
}
