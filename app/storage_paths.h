#pragma once

#include <QStandardPaths>
#include <QString>

// The program's identity, which names its per-user folders. Set before any of them is asked
// for, so the settings and the log share one name.
void set_program_identity();

// Where the program keeps a file of its own: `beside` (the executable's directory) when that
// directory is writable, a portable install; otherwise the user's `fallback` location, created
// as needed, so an installed program keeps its files too.
QString program_file_directory(const QString& beside, QStandardPaths::StandardLocation fallback);

// The settings file and the directory of the CAN log. An empty path: nothing is read or written.
struct Storage_Places {
    QString settings_file; // written, and read at start unless `settings_source` is set
    QString log_directory;
    // The file read at start when it is not the one written: a settings file beside a program
    // whose folder may not be written.
    QString settings_source{};

    QString settings_read_file() const {
        return settings_source.isEmpty() ? settings_file : settings_source;
    }

    friend bool operator==(const Storage_Places&, const Storage_Places&) = default;
};

// Where the settings file is read at start and where it is written.
enum class Settings_Place { beside, per_user };
struct Settings_Place_Facts {
    bool beside_writable = false;      // the executable's directory may be written
    bool beside_file_readable = false; // a settings file beside the executable may be read
    bool per_user_file_exists = false; // the per-user settings file is there
};
struct Settings_Place_Choice {
    Settings_Place read = Settings_Place::per_user;
    Settings_Place write = Settings_Place::per_user;

    friend bool operator==(const Settings_Place_Choice&, const Settings_Place_Choice&) = default;
};

// A writable folder beside the executable holds the file, as a portable install has it. Else
// the file is written per user; it is read from there once the program has written it there (it
// is newer than the one beside the program), and until then from beside the executable when one
// may be read there, so an installed or read-only copy starts with the settings it came with.
Settings_Place_Choice choose_settings_place(const Settings_Place_Facts& facts);

inline constexpr QStringView settings_file_name = u"config.ini";

// Both files beside the executable in `program_directory` when it is writable, else in the
// user's configuration (settings) and data (log) folders of this program; the settings are
// read as choose_settings_place chooses. Sets the identity.
Storage_Places storage_places_beside(const QString& program_directory);

// The running program's places. Auto tests run in Qt's test mode: there a window keeps no files
// unless its test names them, so no test reads what another one left behind.
Storage_Places program_storage_places();
