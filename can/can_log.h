#pragma once

// The CAN log: can_log.txt in the log folder, one line per frame sent or received while the
// monitor's "Write Log" is on. Bounded, for the small disk of a car PC: at the bound the file
// becomes can_log.txt.1 (the one there is dropped) and a new can_log.txt starts with its
// header, so the log never takes more than two files.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringConverter>
#include <QStringView>

class Can_Log {
public:
    // A line is about 80 bytes: 8 MiB hold some 100 000 of them, hours of the few identifiers
    // one follows and still minutes of a whole busy bus, while the two files take 16 MiB at
    // most.
    static constexpr qint64 default_max_bytes = 8 * 1024 * 1024;

    explicit Can_Log(qint64 max_bytes = default_max_bytes) : max_bytes(max_bytes) {}

    // Opens can_log.txt in `directory` and writes its header "Log started at: <time>". The
    // previous run's log is kept as can_log.txt.1; where it cannot be moved aside, the new run
    // goes on at its end rather than replacing it. False when the file could not be opened:
    // nothing is written then.
    [[nodiscard]] bool open(const QString& directory);
    bool is_open() const { return file.isOpen(); }

    // Writes `prefix`, `text` and a line feed, on disk at once. A line that would take the file
    // past the bound goes to a new file; a line larger than the bound is written whole. A line
    // the file does not take (a full disk, the folder gone at a turn) closes the log.
    void write(QStringView prefix, QStringView text);

    // Why the log is closed: the file and the system's words; empty while it is written.
    const QString& failure() const { return why_closed; }

private:
    [[nodiscard]] bool start(QIODevice::OpenMode mode);
    void rotate();
    void close_failed();

    qint64 max_bytes;
    QFile file;
    qint64 size = 0;        // the file's size, counted as written: no stat per line
    bool has_lines = false; // a file holding only its header is never rotated
    QByteArray line;        // grown once, reused: a line costs no allocation
    QString why_closed;
    QStringEncoder utf8{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};
