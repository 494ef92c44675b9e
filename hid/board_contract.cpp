/*
 * Builds the virtual device directory path from the runtime directory and the shared folder name.
 */
#include "hid/board_contract.h"

#include <QByteArray>
#include <QStandardPaths>

std::string virtual_hid_directory() {
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    if (base.isEmpty()) {
        // An empty variable counts as unset, the same as a missing one.
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toLocal8Bit();
    }
    return base.toStdString() + '/' + std::string(virtual_hid_folder);
}
