#pragma once

// The program's command line, read before any window exists: --help and --version answer
// without a display, --action asks the running copy to do an action over the session bus,
// --show brings its window up, --decode decodes a candump log with a CAN database.

#include <QString>
#include <QStringList>

struct Command_Line {
    enum class Run {
        start,          // the program itself
        help,           // usage on standard output, exit 0
        version,        // the version on standard output, exit 0
        action,         // `action` done by the running copy
        show,           // the running copy's window up; started when none runs
        usage_error,    // `error` and the usage on standard error, exit_usage
        unknown_action, // `error` on standard error, exit_unknown_action
        decode,         // `log` (standard input when empty) decoded with `database`
    };
    Run run = Run::start;
    QString action;
    QString database;
    QString log;
    QString error;
};

// `arguments`: the program's, its name first. Qt's own options (-platform, -session, -style,
// ..., with one dash or two) are left to Qt and not read here.
Command_Line parse_command_line(const QStringList& arguments);
// `arguments` without Qt's own options and their values.
QStringList without_qt_options(const QStringList& arguments);
QString command_line_usage();

// The actions other programs may ask for (--action, the session bus's Action method): the
// five hot keys' and "show".
inline constexpr const char* action_show = "show";
QStringList action_names();

// The command line's own failures, with codes of their own (sysexits.h): 1 and 2 are the
// board's (it could not be identified, it is of another type).
inline constexpr int exit_usage = 64;          // an option or an argument it does not know
inline constexpr int exit_unknown_action = 65; // an action name it does not know
inline constexpr int exit_no_input = 66;       // a file it was given cannot be read
inline constexpr int exit_no_copy = 69;        // no running copy answers
inline constexpr int exit_not_now = 75;        // the running copy could not do it now
