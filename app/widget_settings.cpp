// The settings file and the autostart entry: what the user sets on this side survives a restart,
// and the program can start with the desktop session.
#include "app/widget.h"

#include "ui_widget.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QToolTip>
#include <cerrno>
#include <cstring>

#include "app/settings_file.h"
#include "app/status_line.h"
#include "buttons/buttons_page.h"
#include "can/can_monitor_page.h"
#include "can/can_tools_page.h"
#include "protocol/board_session.h"

namespace {

QString settings_fault_text(Settings_Fault fault) {
    switch (fault) {
    case Settings_Fault::none:
        break;
    case Settings_Fault::format_error:
        return Widget::tr("строка, которую нельзя прочитать");
    case Settings_Fault::lines_swallowed:
        return Widget::tr("незакрытая кавычка или \\ в конце строки поглотили следующие строки");
    case Settings_Fault::trigger_lists:
        return Widget::tr("списки триггеров разной длины");
    case Settings_Fault::not_regular_file:
        return Widget::tr("это не обычный файл");
    case Settings_Fault::too_large:
        return Widget::tr("больше %1 МиБ").arg(settings_file_max_bytes / (1024 * 1024));
    case Settings_Fault::no_access:
        return Widget::tr("нет прав на чтение");
    }
    return {};
}

} // namespace

namespace {

// The user's hand on the window: a key or a button let go, a wheel turned, a touch ended. What it
// changed is what the settings file may have to keep.
class Input_Watch : public QObject {
public:
    Input_Watch(std::function<void()> on_input, QObject* parent)
        : QObject(parent), on_input(std::move(on_input)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::TouchEnd:
        case QEvent::InputMethod:
            on_input();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_input;
};

constexpr int autosave_ms = 2000;

} // namespace

// The user's input arms the timer, and more of it does not restart it: an edit reaches the file
// within 2 s. Without a settings file there is nothing to keep.
void Widget::start_autosave() {
    if (storage.settings_file.isEmpty()) {
        return;
    }
    autosave_timer = new QTimer(this);
    autosave_timer->setObjectName(QStringLiteral("autosave_timer"));
    autosave_timer->setSingleShot(true);
    autosave_timer->setInterval(autosave_ms);
    connect(autosave_timer, &QTimer::timeout, this, &Widget::autosave);
    qApp->installEventFilter(new Input_Watch(
        [this] {
            if (!autosave_timer->isActive()) {
                autosave_timer->start();
            }
        },
        this));
}

// Only what changed is written: the flash of a small car PC wears with every write.
void Widget::autosave() {
    if (saved_settings && *saved_settings == host_settings_from_controls()) {
        return;
    }
    save_settings();
}

// Restores the controls and members; the slots that act on a change (autostart, head unit)
// ignore what loading does.
void Widget::load_settings() {
    const QString source = storage.settings_read_file();
    const Settings_Read read = read_settings_file(source);
    const Host_Settings& s = read.values;
    // A file read from elsewhere is never replaced: nothing to keep aside before the first save.
    const bool replaced = source == storage.settings_file;
    settings_fault = replaced ? read.fault : Settings_Fault::none;
    if (read.fault != Settings_Fault::none) {
        const QString problem =
            replaced ? tr("Файл настроек %1 прочитан не полностью (%2): перед записью он "
                          "будет сохранён рядом")
                     : tr("Файл настроек %1 прочитан не полностью (%2)");
        report_file_problem(&File_Problems::settings, problem.arg(QDir::toNativeSeparators(source),
                                                                  settings_fault_text(read.fault)));
    }
    show_settings_place();
    board_session->set_updating_controls(true);

    autostart.enabled = s.autoload;
    ui->autoload_checkBox->setChecked(s.autoload);
    can_monitor_page->load_settings({
        .log_active = s.can_log_active,
        .mass_send_text = s.can_mass_send_text,
        .write_to_log = s.can_write_to_log,
        .udp_send = s.udp_send,
        .bridge_enabled = s.can_bridge_enabled,
        .bridge_port = s.can_bridge_port,
        .bridge_address = s.can_bridge_address,
    });
    buttons_page->load_settings({
        .vehicle_mode = s.vehicle_mode,
        .button_cells = s.button_cells,
        .dbl_push_delay_ms = s.dbl_push_delay_ms,
        .long_push_delay_ms = s.long_push_delay_ms,
        .hot_keys = s.hot_keys,
        .buttons_start_byte = s.buttons_start_byte,
        .key_typing_way = s.key_typing_way,
    });
    show_key_way();
    can_tools_page->load_settings({
        .trigger_name_counter = s.trigger_name_counter,
        .triggers = s.triggers,
        .all_triggers_enabled = s.all_triggers_enabled,
        .timers = s.timers,
    });

    board_session->set_updating_controls(false);
    // What the controls show now is what the file holds; from here the user's edits are kept.
    saved_settings = std::make_unique<Host_Settings>(host_settings_from_controls());
}

// The file in use, on the Info page: a copy that may not write beside itself says where its
// settings go instead.
void Widget::show_settings_place() {
    if (!settings_place_label) {
        settings_place_label = add_info_line(QStringLiteral("settings_place_label"));
    }
    const QString source = QDir::toNativeSeparators(storage.settings_read_file());
    const QString written = QDir::toNativeSeparators(storage.settings_file);
    settings_place_label->setText(
        source == written ? tr("Файл настроек: %1").arg(source)
                          : tr("Файл настроек: %1 (папка только для чтения: сохраняются в %2)")
                                .arg(source, written));
    settings_place_label->setVisible(!written.isEmpty());
}

// The way key actions go, on the Info page.
void Widget::show_key_way() {
    if (!key_way_label) {
        key_way_label = add_info_line(QStringLiteral("key_way_label"));
        connect(buttons_page, &Buttons_Page::key_way_changed, this,
                [this] { key_way_label->setText(buttons_page->key_way_text()); });
    }
    key_way_label->setText(buttons_page->key_way_text());
    if (!hot_key_way_label) {
        hot_key_way_label = add_info_line(QStringLiteral("hot_key_way_label"));
        connect(buttons_page, &Buttons_Page::hot_key_way_changed, this,
                [this] { hot_key_way_label->setText(buttons_page->hot_key_way_text()); });
    }
    hot_key_way_label->setText(buttons_page->hot_key_way_text());
}

Host_Settings Widget::host_settings_from_controls() {
    const Can_Monitor_Page::Settings monitor = can_monitor_page->settings();
    const Buttons_Page::Settings buttons = buttons_page->settings();
    const Can_Tools_Page::Settings tools = can_tools_page->settings();
    Host_Settings s;
    s.autoload = autostart.enabled;
    s.can_log_active = monitor.log_active;
    s.can_mass_send_text = monitor.mass_send_text;
    s.vehicle_mode = buttons.vehicle_mode;
    s.can_write_to_log = monitor.write_to_log;
    s.button_cells = buttons.button_cells;
    s.dbl_push_delay_ms = buttons.dbl_push_delay_ms;
    s.long_push_delay_ms = buttons.long_push_delay_ms;
    s.trigger_name_counter = tools.trigger_name_counter;
    s.triggers = tools.triggers;
    s.all_triggers_enabled = tools.all_triggers_enabled;
    s.timers = tools.timers;
    s.hot_keys = buttons.hot_keys;
    s.udp_send = monitor.udp_send;
    s.buttons_start_byte = buttons.buttons_start_byte;
    s.key_typing_way = buttons.key_typing_way;
    s.can_bridge_enabled = monitor.bridge_enabled;
    s.can_bridge_port = monitor.bridge_port;
    s.can_bridge_address = monitor.bridge_address;
    return s;
}

void Widget::save_settings() {
    if (storage.settings_file.isEmpty()) {
        return;
    }
    // The file that was not read whole is moved aside once, right before the first write.
    QString kept_note;
    if (settings_fault != Settings_Fault::none) {
        const Kept_Aside aside = keep_settings_file_aside(storage.settings_file);
        if (aside.kept.isEmpty() && aside.error != ENOENT) {
            report_file_problem(&File_Problems::settings,
                                tr("Настройки не сохранены: файл %1 прочитан не полностью и не "
                                   "сохранён рядом (%2)")
                                    .arg(QDir::toNativeSeparators(storage.settings_file),
                                         QString::fromLocal8Bit(std::strerror(aside.error))));
            return;
        }
        if (!aside.kept.isEmpty()) {
            kept_note =
                tr("Файл настроек прочитан не полностью (%1): сохранён как %2")
                    .arg(settings_fault_text(settings_fault), QDir::toNativeSeparators(aside.kept));
        }
        settings_fault = Settings_Fault::none;
    }
    Host_Settings values = host_settings_from_controls();
    const Settings_Saved saved = save_settings_file(storage.settings_file, values);
    if (saved == Settings_Saved::written || saved == Settings_Saved::old_lines_dropped) {
        saved_settings = std::make_unique<Host_Settings>(std::move(values));
    }
    QStringList problems{kept_note};
    if (saved == Settings_Saved::no_access) {
        problems << tr("Настройки не сохранены: нет доступа к %1")
                        .arg(QDir::toNativeSeparators(storage.settings_file));
    } else if (saved == Settings_Saved::too_large) {
        problems << tr("Настройки не сохранены: файл %1 вышел бы больше %2 МиБ (слишком длинные "
                       "тексты кадров); прежний файл не тронут")
                        .arg(QDir::toNativeSeparators(storage.settings_file))
                        .arg(settings_file_max_bytes / (1024 * 1024));
    }
    problems.removeAll(QString());
    report_file_problem(&File_Problems::settings, problems.join(QStringLiteral("; ")));
}

void Widget::on_autoload_checkBox_toggled(bool checked) {
    if (board_session->updating_controls()) {
        return;
    }
    autoload_set(checked);
}

// The user's choice stands even when the entry could not be changed; the status line says so.
void Widget::autoload_set(bool on) {
    const QString problem = on ? autostart.write_entry() : autostart.remove_entry();
    autostart.enabled = on;
    report_file_problem(&File_Problems::autostart,
                        problem.isEmpty() ? QString()
                                          : tr("Автозагрузка не изменена: %1").arg(problem));
}

// A problem is said once on the debug channel and stays on the status line until the same
// file is written again without one.
void Widget::report_file_problem(QString File_Problems::*which, const QString& problem) {
    QString& current = file_problems.*which;
    if (current == problem) {
        return;
    }
    current = problem;
    if (!problem.isEmpty()) {
        qWarning().noquote() << problem;
    }
    show_status_line();
}

// The debug channel hears of a fault when its note appears, not at every change of it.
void Widget::set_status_note(Status_Note note, const QString& text) {
    QString& current = status_notes[static_cast<std::size_t>(note)];
    if (current == text) {
        return;
    }
    if (current.isEmpty() && status_note_is_fault(note)) {
        qWarning().noquote() << text;
    }
    current = text;
    show_status_line();
}

// The files' problems first, then what the pages could not do; whole notes as the line's width
// takes them, all of them in its tip, which a tap on the line shows too.
void Widget::show_status_line() {
    QStringList shown;
    for (const QString* text : {&file_problems.settings, &file_problems.autostart}) {
        if (!text->isEmpty()) {
            shown << *text;
        }
    }
    for (const QString& note : status_notes) {
        if (!note.isEmpty()) {
            shown << note;
        }
    }
    QLabel* line = ui->settings_status_label;
    line->setToolTip(shown.join(QStringLiteral("; ")));
    line->setText(status_line_text(shown, line->fontMetrics(), line->contentsRect().width()));
    line->setVisible(!shown.isEmpty());
}

bool Widget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->settings_status_label && event->type() == QEvent::MouseButtonRelease) {
        QLabel* line = ui->settings_status_label;
        QToolTip::showText(line->mapToGlobal(QPoint(0, line->height())), line->toolTip(), line);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
