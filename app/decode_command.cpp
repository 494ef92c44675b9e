/*
 * Runs the --decode mode. It reads the whole DBC file, decodes it as text and parses it with
 * read_dbc, reporting each problem with its line on standard error. Then it reads the log line by
 * line and writes one JSON line per candump frame. Only a database or log that cannot be opened
 * ends early, with exit_no_input; problems in the database and unreadable log lines are reported,
 * reading goes on, and the code is 0.
 */
#include "app/decode_command.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextStream>
#include <cstdio>

#include "app/command_line.h"
#include "can/can_database.h"
#include "can/candump.h"

namespace {

// A database's text: UTF-8 where it is that, else Latin-1, as older tools wrote them.
QString database_text(const QByteArray& bytes) {
    // hasError is read after the whole buffer is decoded, so one invalid UTF-8 sequence anywhere
    // makes the whole file Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

int decode_log(const QString& database, const QString& log) {
    QTextStream err(stderr);
    QFile file(database);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "tabrix: " << database << ": " << file.errorString() << '\n';
        return exit_no_input;
    }
    const Can_Database db = read_dbc(database_text(file.readAll()));
    // Problems are reported but do not stop the decode; every frame still goes to frame_json with
    // the database as read.
    for (const Dbc_Problem& p : db.problems) {
        err << "tabrix: " << database << ':' << p.line << ": " << p.text << '\n';
    }
    QFile input;
    // The database is read before the log is opened, so a bad database path fails before standard
    // input is touched.
    const bool opened = log.isEmpty() ? input.open(stdin, QIODevice::ReadOnly)
                                      : (input.setFileName(log), input.open(QIODevice::ReadOnly));
    const QString log_name = log.isEmpty() ? QStringLiteral("<stdin>") : log;
    if (!opened) {
        err << "tabrix: " << log_name << ": " << input.errorString() << '\n';
        return exit_no_input;
    }
    QTextStream out(stdout);
    // Every line read is counted, blank ones included, so a bad third line after a blank second
    // one is reported as :3.
    int number = 0;
    while (!input.atEnd()) {
        // trimmed takes off the line end that readLine keeps, and surrounding spaces, before
        // read_candump_line sees the line.
        const QString line = QString::fromUtf8(input.readLine()).trimmed();
        ++number;
        if (line.isEmpty()) {
            continue;
        }
        if (const std::optional<Candump_Frame> f = read_candump_line(line)) {
            out << frame_json(db, f->time_s, f->frame) << '\n';
        } else {
            err << "tabrix: " << log_name << ':' << number << ": not a candump line\n";
        }
    }
    // Unreadable lines never change the exit code.
    return 0;
}
