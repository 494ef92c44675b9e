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
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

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

// One line a key: its name in the file and its place in Host_Settings, for reading and writing
// alike. The defaults are a Host_Settings' own values: a key the file lacks keeps them.
struct Setting_Key {
    std::function<void(const QSettings& file, Host_Settings& s)> read;
    std::function<void(QSettings& file, const Host_Settings& s)> write;
};

// A value kept as QVariant converts it (an unreadable number is 0).
template <typename Field> Setting_Key plain(QString key, Field field) {
    return {[key, field](const QSettings& file, Host_Settings& s) {
                auto& value = field(s);
                using Value = std::decay_t<decltype(value)>;
                value = file.value(key, QVariant::fromValue(value)).template value<Value>();
            },
            [key, field](QSettings& file, const Host_Settings& s) {
                file.setValue(key, QVariant::fromValue(field(const_cast<Host_Settings&>(s))));
            }};
}

// A number the file keeps unsigned, which the controls take as an int: above the range of int
// it is taken as its largest value.
template <typename Field> Setting_Key unsigned_number(QString key, Field field) {
    return {[key, field](const QSettings& file, Host_Settings& s) {
                int& value = field(s);
                const unsigned stored = file.value(key, static_cast<unsigned>(value)).toUInt();
                value = static_cast<int>(std::min<unsigned>(stored, INT_MAX));
            },
            [key, field](QSettings& file, const Host_Settings& s) {
                const int value = field(const_cast<Host_Settings&>(s));
                file.setValue(key, static_cast<unsigned>(std::max(value, 0)));
            }};
}

QString timer_key(std::size_t timer, const char* what) {
    return QStringLiteral("can_timer_%1_%2").arg(timer + 1).arg(QLatin1String(what));
}

// Every key of the file, in the order they are read.
const std::vector<Setting_Key>& setting_keys() {
    static const std::vector<Setting_Key> keys = [] {
        using S = Host_Settings;
        std::vector<Setting_Key> k{
            plain(
                QStringLiteral("autoload"), [](S & s) -> auto& { return s.autoload; }),
            plain(
                QStringLiteral("can_log_active"), [](S & s) -> auto& { return s.can_log_active; }),
            plain(
                QStringLiteral("can_mass_send_text"),
                [](S & s) -> auto& { return s.can_mass_send_text; }),
            plain(
                QStringLiteral("canButtons_mode"), [](S & s) -> auto& { return s.vehicle_mode; }),
            plain(
                QStringLiteral("can_write_to_log"),
                [](S & s) -> auto& { return s.can_write_to_log; }),
            plain(
                QStringLiteral("canButtons_str_list"),
                [](S & s) -> auto& { return s.button_cells; }),
            unsigned_number(
                QStringLiteral("cB_dblPush_delay"),
                [](S & s) -> auto& { return s.dbl_push_delay_ms; }),
            unsigned_number(
                QStringLiteral("cB_longPush_delay"),
                [](S & s) -> auto& { return s.long_push_delay_ms; }),
            unsigned_number(
                QStringLiteral("can_triggers_counter"),
                [](S & s) -> auto& { return s.trigger_name_counter; }),
            plain(
                QStringLiteral("triggers_name"), [](S & s) -> auto& { return s.triggers.names; }),
            plain(
                QStringLiteral("triggers_enabled"),
                [](S & s) -> auto& { return s.triggers.enabled; }),
            plain(
                QStringLiteral("triggers_recv"), [](S & s) -> auto& { return s.triggers.recv; }),
            plain(
                QStringLiteral("triggers_send"), [](S & s) -> auto& { return s.triggers.send; }),
            // Without a stored list every trigger of the names read is not one-shot.
            {[](const QSettings& file, S& s) {
                 const QStringList not_one_shot(s.triggers.names.size(),
                                                can_trigger_flag_text(false));
                 s.triggers.one_shot =
                     file.value(QStringLiteral("triggers_one_shot"), not_one_shot).toStringList();
             },
             [](QSettings& file, const S& s) {
                 file.setValue(QStringLiteral("triggers_one_shot"), s.triggers.one_shot);
             }},
            plain(
                QStringLiteral("can_all_triggers_enabled_checkBox"),
                [](S & s) -> auto& { return s.all_triggers_enabled; }),
            plain(
                QStringLiteral("HotKeys/volume_up_fsModifiers"),
                [](S & s) -> auto& { return s.hot_keys.volume_up_modifiers; }),
            plain(
                QStringLiteral("HotKeys/volume_up_global_hot_key"),
                [](S & s) -> auto& { return s.hot_keys.volume_up_key; }),
            plain(
                QStringLiteral("HotKeys/volume_down_fsModifiers"),
                [](S & s) -> auto& { return s.hot_keys.volume_down_modifiers; }),
            plain(
                QStringLiteral("HotKeys/volume_down_global_hot_key"),
                [](S & s) -> auto& { return s.hot_keys.volume_down_key; }),
            plain(
                QStringLiteral("udpObdSend"), [](S & s) -> auto& { return s.udp_send; }),
            unsigned_number(
                QStringLiteral("canButtons_start_byte"),
                [](S & s) -> auto& { return s.buttons_start_byte; }),
            plain(
                QStringLiteral("can_bridge_enabled"),
                [](S & s) -> auto& { return s.can_bridge_enabled; }),
            plain(
                QStringLiteral("can_bridge_port"),
                [](S & s) -> auto& { return s.can_bridge_port; }),
            plain(
                QStringLiteral("can_bridge_address"),
                [](S & s) -> auto& { return s.can_bridge_address; }),
            plain(
                QStringLiteral("key_typing_way"), [](S & s) -> auto& { return s.key_typing_way; }),
        };
        for (std::size_t n = 0; n < Host_Settings::software_timers; ++n) {
            k.push_back(plain(
                timer_key(n, "msg"), [n](S & s) -> auto& { return s.timers[n].message; }));
            k.push_back(plain(
                timer_key(n, "interval"), [n](S & s) -> auto& { return s.timers[n].interval_ms; }));
            k.push_back(plain(
                timer_key(n, "enabled"), [n](S & s) -> auto& { return s.timers[n].enabled; }));
        }
        return k;
    }();
    return keys;
}

} // namespace

Host_Settings read_host_settings(const QSettings& file) {
    Host_Settings s; // the defaults, until a key says otherwise
    for (const Setting_Key& key : setting_keys()) {
        key.read(file, s);
    }
    return s;
}

void write_host_settings(QSettings& file, const Host_Settings& s) {
    for (const Setting_Key& key : setting_keys()) {
        key.write(file, s);
    }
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
