#include "can/can_log.h"

#include <QDateTime>

namespace {

const QString log_file_name = QStringLiteral("/can_log.txt");
const QString previous_suffix = QStringLiteral(".1");

} // namespace

bool Can_Log::open(const QString& directory) {
    file.close();
    const QString path = directory + log_file_name;
    file.setFileName(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (QFile::exists(path)) {
        const QString previous = path + previous_suffix;
        QFile::remove(previous);
        if (!QFile::rename(path, previous)) {
            mode = QIODevice::WriteOnly | QIODevice::Append;
        }
    }
    return start(mode);
}

bool Can_Log::start(QIODevice::OpenMode mode) {
    why_closed.clear();
    if (!file.open(mode)) {
        close_failed();
        return false;
    }
    size = file.size();
    has_lines = size > 0;
    const QByteArray header =
        "Log started at: " + QDateTime::currentDateTime().toString(Qt::TextDate).toUtf8() + "\n\n";
    if (file.write(header) != header.size() || !file.flush()) {
        close_failed();
        return false;
    }
    size += header.size();
    return true;
}

void Can_Log::close_failed() {
    why_closed = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    file.close();
}

// Where the full file cannot be moved aside, it starts again empty: the bound holds either way.
void Can_Log::rotate() {
    file.close();
    const QString path = file.fileName();
    const QString previous = path + previous_suffix;
    // A previous log that cannot go, or a full one that cannot move, leaves the new one to start
    // over the full one below.
    static_cast<void>(QFile::remove(previous));
    static_cast<void>(QFile::rename(path, previous));
    // A log that cannot start again stays closed: writing stops, the program goes on.
    static_cast<void>(start(QIODevice::WriteOnly | QIODevice::Truncate));
}

void Can_Log::write(QStringView prefix, QStringView text) {
    if (!file.isOpen()) {
        return;
    }
    const qsizetype most = utf8.requiredSpace(prefix.size() + text.size()) + 1;
    if (line.size() < most) {
        line.resize(most);
    }
    char* end = utf8.appendToBuffer(line.data(), prefix);
    end = utf8.appendToBuffer(end, text);
    *end++ = '\n';
    const qint64 bytes = end - line.constData();
    if (has_lines && size + bytes > max_bytes) {
        rotate();
        if (!file.isOpen()) {
            return;
        }
    }
    if (file.write(line.constData(), bytes) != bytes || !file.flush()) {
        close_failed();
        return;
    }
    size += bytes;
    has_lines = true;
}
