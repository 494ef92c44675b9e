#pragma once

// The program's command line, read before any window exists: --help and --version answer
// without a display, --action asks the running copy to do an action over the session bus,
// --show brings its window up.

#include <QString>
#include <QStringList>

struct Command_Line {
    enum class Run {
        start,       // the program itself
        help,        // usage on standard output, exit 0
        version,     // the version on standard output, exit 0
        action,      // `action` done by the running copy
        show,        // the running copy's window up; started when none runs
        usage_error, // `error` and the usage on standard error, exit 2
    };
    Run run = Run::start;
    QString action;
    QString error;
};

// `arguments`: the program's, its name first.
Command_Line parse_command_line(const QStringList& arguments);
QString command_line_usage();

// The actions other programs may ask for (--action, the session bus's Action method): the
// five hot keys' and "show".
inline constexpr const char* action_show = "show";
QStringList action_names();

// Exit codes of --action.
inline constexpr int exit_not_done = 1; // no copy runs, or it could not do it now
inline constexpr int exit_usage = 2;    // an option or an action name the program does not know
