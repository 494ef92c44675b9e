/*
 * Decides where the settings file and the CAN log live: the executable's directory when it may be
 * written, otherwise the user's per-user Qt locations, and which settings file is read at start.
 * storage_places_beside gathers facts from the file system, hands them to choose_settings_place
 * and fills Storage_Places; both entry points set the identity first because the per-user
 * locations are named after it.
 */
#include "app/storage_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

void set_program_identity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Zentravo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zentravo.local"));
    QCoreApplication::setApplicationName(QStringLiteral("Tabrix"));
}

QString program_file_directory(const QString& beside, QStandardPaths::StandardLocation fallback) {
    const QFileInfo info(beside);
    // A usable directory is returned unchanged, so storage_places_beside learns whether beside is
    // writable by comparing the result with `beside`.
    if (info.isDir() && info.isWritable()) {
        return beside;
    }
    const QString own = QStandardPaths::writableLocation(fallback);
    QDir().mkpath(own); // a failure shows when a file is written there, and is reported then
    return own;
}

Settings_Place_Choice choose_settings_place(const Settings_Place_Facts& facts) {
    if (facts.beside_writable) {
        return {Settings_Place::beside, Settings_Place::beside};
    }
    // Read beside, write per user, but only until a per-user file exists; a read-only install with
    // its own config.ini and no per-user copy starts from that file.
    if (!facts.per_user_file_exists && facts.beside_file_readable) {
        return {Settings_Place::beside, Settings_Place::per_user};
    }
    return {};
}

Storage_Places storage_places_beside(const QString& program_directory) {
    set_program_identity();
    const QString name = QLatin1Char('/') + settings_file_name.toString();
    const QString beside_file = program_directory + name;
    const QString settings_directory =
        program_file_directory(program_directory, QStandardPaths::AppConfigLocation);
    const QFileInfo beside_info(beside_file);
    const bool beside_writable = settings_directory == program_directory;
    const QString per_user_file = settings_directory + name; // the file beside when writable
    const Settings_Place_Choice choice =
        choose_settings_place({beside_writable, beside_info.isFile() && beside_info.isReadable(),
                               QFileInfo::exists(per_user_file)});
    Storage_Places places{
        choice.write == Settings_Place::beside ? beside_file : per_user_file,
        program_file_directory(program_directory, QStandardPaths::AppLocalDataLocation)};
    // Only that mixed choice sets settings_source.
    if (choice.read != choice.write) {
        places.settings_source = beside_file;
    }
    return places;
}

Storage_Places program_storage_places() {
    set_program_identity();
    if (QStandardPaths::isTestModeEnabled()) {
        return {};
    }
    return storage_places_beside(QCoreApplication::applicationDirPath());
}
