#pragma once

// The host-side settings: everything the user sets that the board does not keep itself. One
// INI file, read once at start and written by the save button and at the end of every run.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <array>

#include "buttons/hot_key_table.h"
#include "can/bridge_protocol.h"
#include "can/can_trigger.h"
#include "can/software_timer.h"

// Every key of the file, with its default when the key is missing. Numbers are kept as stored;
// the window's spin boxes clamp them to their ranges.
struct Host_Settings {
    static constexpr std::size_t software_timers = 3;

    bool autoload = false;
    bool can_log_active = true; // the monitor's view shows the received frames
    QString can_mass_send_text;
    int vehicle_mode = 0;
    bool can_write_to_log = false;
    QStringList button_cells; // the combination rows' cells, 8 per row, row by row
    int dbl_push_delay_ms = 500;
    int long_push_delay_ms = 500;
    int trigger_name_counter = 0;
    Trigger_Lists triggers;
    bool all_triggers_enabled = true;
    std::array<Software_Timer_Settings, software_timers> timers{};
    Hot_Key_Settings hot_keys;
    bool udp_send = false;
    int buttons_start_byte = 0;
    // The bridge for Linux CAN tools, kept after the keys above: off, and on loopback only
    // unless the file names another address.
    bool can_bridge_enabled = false;
    int can_bridge_port = bridge::default_port;
    QString can_bridge_address = QStringLiteral("127.0.0.1");
    // The way key actions go to the desktop: "auto" chooses from the session; "x11",
    // "wlroots", "gnome", "uinput" or "none" force one.
    QString key_typing_way = QStringLiteral("auto");

    friend bool operator==(const Host_Settings&, const Host_Settings&) = default;
};

// Reads every key. A value of another kind converts as QVariant converts it: an unreadable
// number is 0; the unsigned ones above the range of int are taken as its largest value.
// Without a stored one-shot list every trigger reads as not one-shot.
Host_Settings read_host_settings(const QSettings& file);

// Writes every key; keys of the file that the program does not know stay as they are.
void write_host_settings(QSettings& file, const Host_Settings& values);

// Why a settings file could not be read whole. Such a file is kept aside before the next save
// replaces it, so what the reader left out is not lost with it.
enum class Settings_Fault : int {
    none,             // read whole, or there is no file
    format_error,     // the reader skipped a line it cannot take (a section name left open)
    lines_swallowed,  // a value ran on over line breaks (a quote left open, a \ at the end of a
                      // line) and took the key lines after it as its own text
    trigger_lists,    // the five trigger lists differ in length: no trigger was loaded
    not_regular_file, // a FIFO, directory or device: never opened, defaults instead
    too_large,        // larger than any settings file: not read, defaults instead
    no_access,        // there, but may not be read: defaults instead
};

// A settings file is a few KB: a hundred button rows and triggers and a long mass-send list
// stay far below 100 KB. The bound is set by the longest texts the tool takes: the send queue
// holds 8 Mi characters of waiting frame text, up to 24 MiB in the file (a line break is two
// bytes there, a Cyrillic letter two, any other character at most three); with the other lists
// beside it, 64 MiB is above every file the tool writes for texts it can send, and is read in a
// second or two even on a slow car PC. The tool never writes a larger file (the save refuses),
// and what is larger is no settings file of ours.
inline constexpr qint64 settings_file_max_bytes = 64 * 1024 * 1024;

struct Settings_Read {
    Host_Settings values;
    Settings_Fault fault = Settings_Fault::none;
};

// The settings file at `path` and whether it was read whole. A missing or empty path reads as
// all defaults. A file that is not a regular file is not opened (a FIFO would block the start),
// nor one larger than `max_bytes`. Every other file gives the values it gives the reader, also
// when a fault is found.
[[nodiscard]] Settings_Read read_settings_file(const QString& path,
                                               qint64 max_bytes = settings_file_max_bytes);

// True when the INI text holds a value that runs on over a line break into lines that look
// like keys or sections: the reader splits lines as here (a line break inside quotes or after a
// backslash does not end the line), so those keys are lost into the value.
bool ini_lines_swallowed(QByteArrayView text);

// The file at `path` moved aside to `path.unreadable`, or to `path.unreadable.1`, `.2` ... when
// that name is taken: a file kept before is never replaced. A file with the very bytes of one
// kept before is not moved again: `kept` names that copy. `kept` is the new path, empty when
// the file was not kept; `error` is then the errno (ENOENT: there was no file).
struct Kept_Aside {
    QString kept;
    int error = 0;
};
[[nodiscard]] Kept_Aside keep_settings_file_aside(const QString& path);

// How a save ended.
enum class Settings_Saved : int {
    written,
    old_lines_dropped, // written; the old file held lines that could not be read, not kept
    no_access,         // not written: a missing folder that cannot be made, no permission, a
                       // full disk, or a path that is not a regular file
    too_large,         // not written: the file would be larger than the bound
};

// Writes the file at `path` whole or not at all: the new text goes to a draft beside it, which
// starts as the old file (so keys the tool does not know stay; a UTF-8 byte order mark goes)
// and replaces it only once it is complete and on the disk, so a crash or power loss mid-write
// leaves the old file as it was. A draft larger than `max_bytes` is thrown away: the tool
// writes no file it would refuse to read. A path that is there but is not a regular file is
// not opened.
[[nodiscard]] Settings_Saved save_settings_file(const QString& path, const Host_Settings& values,
                                                qint64 max_bytes = settings_file_max_bytes);
