#include "app/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF"; // UTF-8's, as some editors write

QByteArray without_byte_order_mark(const QByteArray& text) {
    return text.startsWith(QByteArrayView(byte_order_mark)) ? text.mid(byte_order_mark.size())
                                                            : text;
}

bool same_bytes(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) {
        return false;
    }
    constexpr qint64 chunk = 64 * 1024;
    while (!first.atEnd() || !second.atEnd()) {
        if (first.read(chunk) != second.read(chunk)) {
            return false;
        }
    }
    return true;
}

// The file's bytes on the disk before it takes the old one's name.
bool on_disk(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) && ::fsync(file.handle()) == 0;
}

// The keys in the order they are read and written.
const QString key_autoload = QStringLiteral("autoload");
const QString key_can_log_active = QStringLiteral("can_log_active");
const QString key_mass_send_text = QStringLiteral("can_mass_send_text");
const QString key_buttons_mode = QStringLiteral("canButtons_mode");
const QString key_write_to_log = QStringLiteral("can_write_to_log");
const QString key_button_cells = QStringLiteral("canButtons_str_list");
const QString key_dbl_push_delay = QStringLiteral("cB_dblPush_delay");
const QString key_long_push_delay = QStringLiteral("cB_longPush_delay");
const QString key_triggers_counter = QStringLiteral("can_triggers_counter");
const QString key_triggers_name = QStringLiteral("triggers_name");
const QString key_triggers_enabled = QStringLiteral("triggers_enabled");
const QString key_triggers_recv = QStringLiteral("triggers_recv");
const QString key_triggers_send = QStringLiteral("triggers_send");
const QString key_triggers_one_shot = QStringLiteral("triggers_one_shot");
const QString key_all_triggers_enabled = QStringLiteral("can_all_triggers_enabled_checkBox");
const QString key_volume_up_modifiers = QStringLiteral("HotKeys/volume_up_fsModifiers");
const QString key_volume_up_key = QStringLiteral("HotKeys/volume_up_global_hot_key");
const QString key_volume_down_modifiers = QStringLiteral("HotKeys/volume_down_fsModifiers");
const QString key_volume_down_key = QStringLiteral("HotKeys/volume_down_global_hot_key");
const QString key_udp_send = QStringLiteral("udpObdSend");
const QString key_start_byte = QStringLiteral("canButtons_start_byte");
const QString key_bridge_enabled = QStringLiteral("can_bridge_enabled");
const QString key_bridge_port = QStringLiteral("can_bridge_port");
const QString key_bridge_address = QStringLiteral("can_bridge_address");
const QString key_key_typing_way = QStringLiteral("key_typing_way");

QString timer_key(std::size_t timer, const char* what) {
    return QStringLiteral("can_timer_%1_%2").arg(timer + 1).arg(QLatin1String(what));
}

// The file keeps these numbers unsigned; the controls take an int.
int unsigned_value(const QSettings& file, const QString& key, int fallback) {
    const unsigned stored = file.value(key, static_cast<unsigned>(fallback)).toUInt();
    return static_cast<int>(std::min<unsigned>(stored, INT_MAX));
}

QVariant as_unsigned(int value) {
    return static_cast<unsigned>(std::max(value, 0));
}

} // namespace

Host_Settings read_host_settings(const QSettings& file) {
    const Host_Settings d; // the defaults
    Host_Settings s;
    s.autoload = file.value(key_autoload, d.autoload).toBool();
    s.can_log_active = file.value(key_can_log_active, d.can_log_active).toBool();
    s.can_mass_send_text = file.value(key_mass_send_text, d.can_mass_send_text).toString();
    s.vehicle_mode = file.value(key_buttons_mode, d.vehicle_mode).toInt();
    s.can_write_to_log = file.value(key_write_to_log, d.can_write_to_log).toBool();
    s.button_cells = file.value(key_button_cells).toStringList();
    s.dbl_push_delay_ms = unsigned_value(file, key_dbl_push_delay, d.dbl_push_delay_ms);
    s.long_push_delay_ms = unsigned_value(file, key_long_push_delay, d.long_push_delay_ms);
    s.trigger_name_counter = unsigned_value(file, key_triggers_counter, d.trigger_name_counter);
    s.triggers.names = file.value(key_triggers_name).toStringList();
    s.triggers.enabled = file.value(key_triggers_enabled).toStringList();
    s.triggers.recv = file.value(key_triggers_recv).toStringList();
    s.triggers.send = file.value(key_triggers_send).toStringList();
    const QStringList not_one_shot(s.triggers.names.size(), can_trigger_flag_text(false));
    s.triggers.one_shot = file.value(key_triggers_one_shot, not_one_shot).toStringList();
    s.all_triggers_enabled = file.value(key_all_triggers_enabled, d.all_triggers_enabled).toBool();
    for (std::size_t n = 0; n < s.timers.size(); ++n) {
        Software_Timer_Settings& t = s.timers[n];
        t.message = file.value(timer_key(n, "msg"), d.timers[n].message).toString();
        t.interval_ms = file.value(timer_key(n, "interval"), d.timers[n].interval_ms).toInt();
        t.enabled = file.value(timer_key(n, "enabled"), d.timers[n].enabled).toBool();
    }
    Hot_Key_Settings& h = s.hot_keys;
    h.volume_up_modifiers = file.value(key_volume_up_modifiers, h.volume_up_modifiers).toUInt();
    h.volume_up_key = file.value(key_volume_up_key, h.volume_up_key).toUInt();
    h.volume_down_modifiers =
        file.value(key_volume_down_modifiers, h.volume_down_modifiers).toUInt();
    h.volume_down_key = file.value(key_volume_down_key, h.volume_down_key).toUInt();
    s.udp_send = file.value(key_udp_send, d.udp_send).toBool();
    s.buttons_start_byte = unsigned_value(file, key_start_byte, d.buttons_start_byte);
    s.can_bridge_enabled = file.value(key_bridge_enabled, d.can_bridge_enabled).toBool();
    s.can_bridge_port = file.value(key_bridge_port, d.can_bridge_port).toInt();
    s.can_bridge_address = file.value(key_bridge_address, d.can_bridge_address).toString();
    s.key_typing_way = file.value(key_key_typing_way, d.key_typing_way).toString();
    return s;
}

void write_host_settings(QSettings& file, const Host_Settings& s) {
    file.setValue(key_autoload, s.autoload);
    file.setValue(key_can_log_active, s.can_log_active);
    file.setValue(key_mass_send_text, s.can_mass_send_text);
    file.setValue(key_buttons_mode, s.vehicle_mode);
    file.setValue(key_write_to_log, s.can_write_to_log);
    file.setValue(key_button_cells, s.button_cells);
    file.setValue(key_dbl_push_delay, as_unsigned(s.dbl_push_delay_ms));
    file.setValue(key_long_push_delay, as_unsigned(s.long_push_delay_ms));
    file.setValue(key_triggers_counter, as_unsigned(s.trigger_name_counter));
    file.setValue(key_triggers_name, s.triggers.names);
    file.setValue(key_triggers_enabled, s.triggers.enabled);
    file.setValue(key_triggers_recv, s.triggers.recv);
    file.setValue(key_triggers_send, s.triggers.send);
    file.setValue(key_triggers_one_shot, s.triggers.one_shot);
    file.setValue(key_all_triggers_enabled, s.all_triggers_enabled);
    for (std::size_t n = 0; n < s.timers.size(); ++n) {
        file.setValue(timer_key(n, "msg"), s.timers[n].message);
        file.setValue(timer_key(n, "interval"), s.timers[n].interval_ms);
        file.setValue(timer_key(n, "enabled"), s.timers[n].enabled);
    }
    file.setValue(key_volume_up_modifiers, s.hot_keys.volume_up_modifiers);
    file.setValue(key_volume_up_key, s.hot_keys.volume_up_key);
    file.setValue(key_volume_down_modifiers, s.hot_keys.volume_down_modifiers);
    file.setValue(key_volume_down_key, s.hot_keys.volume_down_key);
    file.setValue(key_udp_send, s.udp_send);
    file.setValue(key_start_byte, as_unsigned(s.buttons_start_byte));
    file.setValue(key_bridge_enabled, s.can_bridge_enabled);
    file.setValue(key_bridge_port, s.can_bridge_port);
    file.setValue(key_bridge_address, s.can_bridge_address);
    file.setValue(key_key_typing_way, s.key_typing_way);
}

namespace {

bool is_line_break(char c) {
    return c == '\n' || c == '\r';
}

// The physical line that starts at `at` (after blanks and empty lines) is a section or a key
// line: `[`, or an `=` with a name before it.
bool key_line_at(QByteArrayView text, qsizetype at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || is_line_break(text[at]))) {
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    if (text[at] == '[') {
        return true;
    }
    for (qsizetype i = at; i < text.size() && !is_line_break(text[i]); ++i) {
        if (text[i] == '=') {
            return !text.sliced(at, i - at).trimmed().isEmpty();
        }
        if (text[i] == '"') {
            return false;
        }
    }
    return false;
}

bool trigger_lists_agree(const Trigger_Lists& t) {
    const qsizetype n = t.names.size();
    return t.enabled.size() == n && t.recv.size() == n && t.send.size() == n &&
           t.one_shot.size() == n;
}

} // namespace

bool ini_lines_swallowed(QByteArrayView text) {
    bool in_quotes = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '\\') {
            // The next character belongs to the value, a line break too (with its pair: \r\n).
            if (i == text.size()) {
                break;
            }
            const char next = text[i++];
            if (is_line_break(next)) {
                if (i < text.size() && is_line_break(text[i]) && text[i] != next) {
                    ++i;
                }
                if (key_line_at(text, i)) {
                    return true;
                }
            }
        } else if (c == '"') {
            in_quotes = !in_quotes;
        } else if (is_line_break(c)) {
            if (in_quotes && key_line_at(text, i)) {
                return true;
            }
        } else if (c == ';' && !in_quotes) {
            // The rest of the physical line is a comment, quotes and all.
            while (i < text.size() && !is_line_break(text[i])) {
                ++i;
            }
        }
    }
    return false;
}

Settings_Read read_settings_file(const QString& path, qint64 max_bytes) {
    Settings_Read read;
    if (path.isEmpty()) {
        return read;
    }
    const QFileInfo info(path); // stat only: a FIFO is never opened
    if (!info.exists()) {
        return read;
    }
    if (!info.isFile()) {
        read.fault = Settings_Fault::not_regular_file;
        return read;
    }
    if (info.size() > max_bytes) {
        read.fault = Settings_Fault::too_large;
        return read;
    }
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly)) {
        read.fault = Settings_Fault::no_access;
        return read;
    }
    const QByteArray text = raw.read(max_bytes + 1); // bounded, should the file grow meanwhile
    if (text.size() > max_bytes) {
        read.fault = Settings_Fault::too_large;
        return read;
    }
    // The reader takes a byte order mark for part of the first line: a section named there
    // would be lost. It reads a copy without one.
    QTemporaryFile plain;
    QString source = path;
    if (text.startsWith(QByteArrayView(byte_order_mark))) {
        const QByteArray without = without_byte_order_mark(text);
        if (plain.open() && plain.write(without) == without.size() && plain.flush()) {
            plain.close();
            source = plain.fileName();
        }
    }
    const QSettings file(source, QSettings::IniFormat);
    read.values = read_host_settings(file);
    if (file.status() == QSettings::FormatError) {
        read.fault = Settings_Fault::format_error;
    } else if (ini_lines_swallowed(text)) {
        read.fault = Settings_Fault::lines_swallowed;
    } else if (!trigger_lists_agree(read.values.triggers)) {
        read.fault = Settings_Fault::trigger_lists;
    }
    return read;
}

Host_Settings load_settings_file(const QString& path) {
    return read_settings_file(path).values;
}

Kept_Aside keep_settings_file_aside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    struct stat there {};
    if (::lstat(from.constData(), &there) != 0) {
        return {{}, errno};
    }
    const QString base = path + QStringLiteral(".unreadable");
    const auto kept_name = [&base](int n) {
        return n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
    };
    // A bad file put back before every start is kept once: the copy already kept stands for it.
    if (S_ISREG(there.st_mode) && there.st_size <= settings_file_max_bytes) {
        for (int n = 0;; ++n) {
            const QString name = kept_name(n);
            struct stat kept {};
            if (::lstat(QFile::encodeName(name).constData(), &kept) != 0) {
                break;
            }
            if (S_ISREG(kept.st_mode) && kept.st_size == there.st_size && same_bytes(path, name)) {
                return {name, 0};
            }
        }
    }
    for (int n = 0;; ++n) {
        const QString name = kept_name(n);
        const QByteArray to = QFile::encodeName(name);
        // Renamed, not copied: a FIFO or a directory moves as it is, and nothing is opened.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0) {
            return {name, 0};
        }
        if (errno == EINVAL) { // a file system that cannot refuse to replace: look first
            if (::lstat(to.constData(), &there) == 0) {
                continue;
            }
            if (::rename(from.constData(), to.constData()) == 0) {
                return {name, 0};
            }
        }
        if (errno != EEXIST) {
            return {{}, errno};
        }
    }
}

Settings_Saved save_settings_file(const QString& path, const Host_Settings& values,
                                  qint64 max_bytes) {
    const QFileInfo there(path);
    if (there.exists() && !there.isFile()) {
        return Settings_Saved::no_access; // reading the old file would block on a FIFO
    }
    if (!QDir().mkpath(there.absolutePath())) {
        return Settings_Saved::no_access;
    }
    // Beside the file, so that putting it in place is a rename within one file system.
    QTemporaryFile draft(there.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!draft.open()) {
        return Settings_Saved::no_access;
    }
    if (there.exists()) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly)) {
            return Settings_Saved::no_access;
        }
        const QByteArray text = old.read(max_bytes + 1);
        // A file beyond the bound is no settings file of ours: nothing of it is carried over.
        if (text.size() <= max_bytes) {
            const QByteArray plain = without_byte_order_mark(text);
            if (draft.write(plain) != plain.size() || !draft.flush()) {
                return Settings_Saved::no_access;
            }
        }
        draft.setPermissions(old.permissions());
    }
    draft.close();
    QSettings::Status status = QSettings::NoError;
    {
        QSettings file(draft.fileName(), QSettings::IniFormat);
        write_host_settings(file, values);
        file.sync();
        status = file.status();
    }
    if (status == QSettings::AccessError) {
        return Settings_Saved::no_access;
    }
    if (QFileInfo(draft.fileName()).size() > max_bytes) {
        return Settings_Saved::too_large; // the draft goes with its object
    }
    if (!on_disk(draft.fileName())) {
        return Settings_Saved::no_access;
    }
    draft.setAutoRemove(false);
    if (::rename(QFile::encodeName(draft.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        QFile::remove(draft.fileName());
        return Settings_Saved::no_access;
    }
    return status == QSettings::FormatError ? Settings_Saved::old_lines_dropped
                                            : Settings_Saved::written;
}
