#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "buttons/hot_key_table.h"

namespace {

const QString option_action = QStringLiteral("action");
const QString option_show = QStringLiteral("show");

// Built for each use: its texts are read when the parser is made.
void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Korvantexa Tabrix: the desktop tool of the Tabrix car controller board. Without "
        "options it starts, or brings up the copy that runs."));
    parser.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Prints this help.")});
    parser.addOption(
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Prints the version.")});
    parser.addOption({option_action,
                      QStringLiteral("Asks the running copy to do NAME: %1.")
                          .arg(action_names().join(QStringLiteral(", "))),
                      QStringLiteral("NAME")});
    parser.addOption({option_show, QStringLiteral("Brings the window up.")});
}

} // namespace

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
    if (!parser.parse(arguments)) {
        line.run = Command_Line::Run::usage_error;
        line.error = parser.errorText();
        return line;
    }
    if (!parser.positionalArguments().isEmpty()) {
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
        if (!action_names().contains(line.action)) {
            line.run = Command_Line::Run::usage_error;
            line.error = QStringLiteral("Unknown action \"%1\"; the actions are: %2")
                             .arg(line.action, action_names().join(QStringLiteral(", ")));
        }
    } else if (parser.isSet(option_show)) {
        line.run = Command_Line::Run::show;
    }
    return line;
}

QString command_line_usage() {
    QCommandLineParser parser;
    describe(parser);
    // Without an application object the parser cannot know the program's name.
    return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tabrix"));
}
