#pragma once

// Directories of the benchmark's own: the board's socket, settings and data stay out of the
// user's, and no board the user runs is found. Call before the application is created.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

[[nodiscard]] inline bool use_private_home(const QTemporaryDir& home) {
    const QString run = home.filePath(QStringLiteral("run"));
    if (!home.isValid() || !QDir(home.path()).mkpath(QStringLiteral("run")) ||
        !QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner)) {
        return false;
    }
    qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}
