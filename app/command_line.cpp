/*
 * Turns the program's argument list into one Command_Line. Qt's own options are first stripped by
 * without_qt_options, then a QCommandLineParser set up by describe reads what is left, and
 * parse_command_line picks one run by a fixed order of precedence. The action names come from the
 * hot key table plus "show", so the help text, the check of --action and its error text all list
 * the same names. command_line_usage builds its own parser through describe, so the help it prints
 * matches the options that are parsed.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "buttons/hot_key_table.h"

namespace {

// Option names shared by describe and parse_command_line, so the declaration and the lookup cannot
// disagree on spelling.
const QString option_action = QStringLiteral("action");
const QString option_show = QStringLiteral("show");
const QString option_decode = QStringLiteral("decode");

// Built for each use: its texts are read when the parser is made.
void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Korvantexa Tabrix: the desktop tool of the Tabrix car controller board. Without "
        "options it starts, or brings up the copy that runs. Qt's own options (-platform, "
        "-session, -style, ...) work as in any Qt program.\n\n"
        "Exit codes: 0 done; 64 an option or argument it does not know; 65 an action name it "
        "does not know; 66 a file it was given cannot be read; 69 no running copy answers; 75 the "
        "running copy could not do the action "
        "now (no board, or its settings not read); 1 the board could not be identified; 2 the "
        "board is of another type."));
    parser.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Prints this help.")});
    parser.addOption(
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Prints the version.")});
    // The NAME list is built from action_names when describe runs, so the help lists exactly the
    // names parse_command_line accepts.
    parser.addOption({option_action,
                      QStringLiteral("Asks the running copy to do NAME: %1.")
                          .arg(action_names().join(QStringLiteral(", "))),
                      QStringLiteral("NAME")});
    parser.addOption({option_show, QStringLiteral("Brings the window up.")});
    parser.addOption(
        {option_decode,
         QStringLiteral("Decodes the candump log LOG (standard input without it) with the CAN "
                        "database DBC: one JSON object a frame on standard output. Needs no "
                        "display and no board."),
         QStringLiteral("DBC")});
    // LOG is declared for the help text only; the parser takes any number of positionals, and
    // parse_command_line itself rejects them outside --decode or beyond one.
    parser.addPositionalArgument(QStringLiteral("LOG"),
                                 QStringLiteral("With --decode: the log to decode."),
                                 QStringLiteral("[LOG]"));
}

// Qt's own options (QGuiApplication, QApplication, the xcb platform): those that take a value
// and those that do not.
const QStringList qt_options_with_value{
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
    QStringLiteral("display"),         QStringLiteral("name"),
    QStringLiteral("title"),           QStringLiteral("visual"),
    QStringLiteral("style"),           QStringLiteral("stylesheet"),
    QStringLiteral("geometry"),        QStringLiteral("qmljsdebugger"),
};
// Options that take no value are dropped only when written bare: "--reverse=1" is kept and passed
// on, and the parser then reports it as an option it does not know.
const QStringList qt_options_alone{
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),
};

} // namespace

// Argument 0 (the program's name), every argument without a leading dash, and "--" itself are kept
// unchanged.
QStringList without_qt_options(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("--")) {
            kept << argument;
            continue;
        }
        // One or two leading dashes are stripped, so "-style" and "--style" name the same option;
        // "--platform=xcb" gives "platform=xcb", which is cut at the equals sign to "platform".
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool value_given = equals >= 0;
        if (value_given) {
            name.truncate(equals);
        }
        if (qt_options_with_value.contains(name)) {
            if (!value_given) {
                // E.g. {"tabrix", "-style", "fusion", "--show"} keeps {"tabrix", "--show"}. A
                // value option at the very end moves i past the list, and the loop simply stops.
                ++i; // its value is the next argument
            }
            continue;
        }
        if (!qt_options_alone.contains(name) || value_given) {
            kept << argument;
        }
    }
    return kept;
}

// One name per row of the hot key table, in table order, with "show" last.
QStringList action_names() {
    QStringList names;
    for (const Hot_Key& key : hot_key_table({})) {
        names << QString::fromLatin1(hot_key_action_name(key.id));
    }
    names << QString::fromLatin1(action_show);
    return names;
}

Command_Line parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    describe(parser);
    Command_Line line;
    // A parse failure, such as an unknown option or a missing value, leaves its text in errorText
    // and ends the reading; no other option is looked at.
    if (!parser.parse(without_qt_options(arguments))) {
        line.run = Command_Line::Run::usage_error;
        line.error = parser.errorText();
        return line;
    }
    // --decode wins over every other option and allows at most one positional, the log. With two,
    // e.g. "--decode a.dbc x.log y.log", it falls to the next branch and reports "Unexpected
    // argument: x.log".
    if (parser.isSet(option_decode) && parser.positionalArguments().size() <= 1) {
        line.run = Command_Line::Run::decode;
        line.database = parser.value(option_decode);
        // value(0) of an empty list is an empty string, which decode_log reads as standard input.
        line.log = parser.positionalArguments().value(0);
    } else if (!parser.positionalArguments().isEmpty()) {
        line.run = Command_Line::Run::usage_error;
        line.error =
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
    } else if (parser.isSet(QStringLiteral("help"))) {
        line.run = Command_Line::Run::help;
    } else if (parser.isSet(QStringLiteral("version"))) {
        line.run = Command_Line::Run::version;
    } else if (parser.isSet(option_action)) {
        line.action = parser.value(option_action);
        line.run = Command_Line::Run::action;
        // The name must match an entry of action_names exactly, case included.
        if (!action_names().contains(line.action)) {
            line.run = Command_Line::Run::unknown_action;
            line.error = QStringLiteral("Unknown action \"%1\"; the actions are: %2")
                             .arg(line.action, action_names().join(QStringLiteral(", ")));
        }
    } else if (parser.isSet(option_show)) {
        line.run = Command_Line::Run::show;
    }
    return line;
}

// A fresh parser set up by describe, so the text matches what parse_command_line accepts, whenever
// this is called.
QString command_line_usage() {
    QCommandLineParser parser;
    describe(parser);
    // Without an application object the parser cannot know the program's name.
    return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tabrix"));
}
