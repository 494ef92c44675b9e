// The "CAN Buttons" page: the combination table and its delays, the timing of presses, the
// action texts they run, and the global hot keys that step the sound.
#include "buttons/buttons_page.h"

#include "ui_buttons_page.h"

#include <QBrush>
#include <QCheckBox>
#include <QEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cerrno>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QTreeWidget>

#include "buttons/global_hot_keys.h"
#include "buttons/gnome_key_sender.h"
#include "buttons/key_syntax.h"
#include "buttons/key_ways.h"
#include "buttons/portal_hot_keys.h"
#include "protocol/commands.h"

namespace {

constexpr std::array<int, 8> combination_column_widths{100, 60, 60, 60, 100, 100, 100, 50};

// While the desktop of the way to type is gone, a new one is tried this often.
constexpr int key_way_retry_ms = 1000;

const QString token_volume_up = QStringLiteral("{SndAmp_VOL_UP}");
const QString token_volume_down = QStringLiteral("{SndAmp_VOL_DOWN}");
const QString token_player_volume_up = QStringLiteral("{PL_VOL_UP}");
const QString token_player_volume_down = QStringLiteral("{PL_VOL_DOWN}");

// A whole-cell command rather than keys to type.
bool is_command_action(const QString& text) {
    return text == token_volume_up || text == token_volume_down || text == token_player_volume_up ||
           text == token_player_volume_down || player_command_from_action(text).has_value();
}

// The parts of an action cell that would not be typed, as written.
QStringList not_understood_in(const QString& text) {
    return text.isEmpty() || is_command_action(text) ? QStringList()
                                                     : parse_key_syntax(text).not_understood;
}

// What a hot key does, as the user reads it.
QString hot_key_name(int id) {
    switch (id) {
    case hot_key_volume_up:
        return QCoreApplication::translate("Global_Hot_Keys", "громкость +");
    case hot_key_volume_down:
        return QCoreApplication::translate("Global_Hot_Keys", "громкость −");
    case hot_key_subwoofer_up:
        return QCoreApplication::translate("Global_Hot_Keys", "сабвуфер +");
    case hot_key_subwoofer_down:
        return QCoreApplication::translate("Global_Hot_Keys", "сабвуфер −");
    default:
        break;
    }
    return QCoreApplication::translate("Global_Hot_Keys", "Hard Mute");
}

// What the status line says of a hot key that `refusal` kept from being registered.
QString hot_key_refusal_text(const Hot_Key& key, Global_Hot_Keys::Refusal refusal) {
    const QString name = hot_key_name(key.id);
    // Letters and digits are their own virtual-key codes.
    const bool printable = (key.key >= '0' && key.key <= '9') || (key.key >= 'A' && key.key <= 'Z');
    const QString code = printable ? QString(QChar(static_cast<char16_t>(key.key)))
                                   : QStringLiteral("0x%1").arg(key.key, 0, 16);
    const QString named = QStringLiteral("%1 (%2)").arg(name, code);
    switch (refusal) {
    case Global_Hot_Keys::Refusal::types_character:
        return QCoreApplication::translate(
                   "Global_Hot_Keys", "Горячая клавиша без модификатора не зарегистрирована: %1")
            .arg(named);
    case Global_Hot_Keys::Refusal::shift_types_character:
        return QCoreApplication::translate(
                   "Global_Hot_Keys",
                   "Горячая клавиша только с Shift набирает заглавную, не зарегистрирована: %1")
            .arg(named);
    case Global_Hot_Keys::Refusal::taken:
        return QCoreApplication::translate("Global_Hot_Keys",
                                           "Горячая клавиша занята другой программой: %1")
            .arg(named);
    case Global_Hot_Keys::Refusal::no_key:
    case Global_Hot_Keys::Refusal::none:
        break;
    }
    return QCoreApplication::translate("Global_Hot_Keys",
                                       "Горячая клавиша не найдена на клавиатуре: %1")
        .arg(named);
}

} // namespace

Buttons_Page::Buttons_Page(Board_Commands& board, Can_Bus& bus, Head_Unit_Tools& head_unit,
                           Services services, Status_Note_Setter set_status_note, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Buttons_Page>()), board(board), bus(bus),
      head_unit(head_unit), services(std::move(services)),
      set_status_note(std::move(set_status_note)) {
    ui->setupUi(this);
    bus.add_listener({
        .received = [this](const CanFrame& frame, std::uint32_t id,
                           const QString& text) { vehicle_frame_reaction(frame, id, text); },
        .tick = [this] { button_press_step(); },
        .state = [this](bool active) { bus_state(active); },
    });
    for (int column = 0; column < static_cast<int>(combination_column_widths.size()); ++column) {
        ui->canButtons_combinations_treeWidget->setColumnWidth(
            column, combination_column_widths[static_cast<std::size_t>(column)]);
    }
    // The help on what an action cell may hold, on the three action columns' headers.
    const QString action_help =
        tr("Действие: клавиши для набора (текст, {ENTER}, ^{UP}, +{TAB}, !{F4}…) или команда "
           "целиком:\n"
           "{SndAmp_VOL_UP}, {SndAmp_VOL_DOWN} — громкость платы;\n"
           "{Player_PLAY_PAUSE}, {Player_NEXT}, {Player_PREVIOUS}, {Player_STOP} — "
           "медиапроигрыватель (MPRIS): играющий, иначе последний изменивший состояние");
    for (const Button_Column column :
         {button_cell::short_action, button_cell::double_action, button_cell::long_action}) {
        ui->canButtons_combinations_treeWidget->headerItem()->setToolTip(column, action_help);
    }
    create_button_controls();
    create_learn_controls();
}

Buttons_Page::~Buttons_Page() = default;

void Buttons_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
}

// Settings: the combination rows and delays, the profile, the hot keys, the start byte. The
// spin boxes clamp; the members take what they show, also when the value did not move.
void Buttons_Page::load_settings(const Settings& s) {
    vehicle.vehicle_mode = s.vehicle_mode;
    if (s.vehicle_mode == vehicle_volkswagen) {
        ui->can_head_unit_checkBox->setChecked(true);
    }
    show_button_rows(s.button_cells);
    ui->canButtons_dblPush_delay_spinBox->setValue(s.dbl_push_delay_ms);
    button_press.dbl_push_delay_ms = ui->canButtons_dblPush_delay_spinBox->value();
    ui->canButtons_longPush_delay_spinBox->setValue(s.long_push_delay_ms);
    button_press.long_push_delay_ms = ui->canButtons_longPush_delay_spinBox->value();
    hot_key_settings = s.hot_keys;
    ui->canButtons_start_byte_spinBox->setValue(s.buttons_start_byte);
    can_buttons_start_byte = ui->canButtons_start_byte_spinBox->value();
    key_typing_way_setting = s.key_typing_way;
    if (!key_way_opened) {
        open_key_way(s.key_typing_way);
    }
}

// Once a run, at the first load: the way holds a connection to the desktop (an X server, a
// compositor, mutter, the kernel's device), made early and kept, since a desktop may lose the
// first key of a keyboard that has just appeared.
void Buttons_Page::open_key_way(const QString& setting) {
    key_way_opened = true;
    const Key_Route_Setting forced = key_route_from_name(setting);
    Opened_Key_Way way = ::open_key_way(forced.route);
    key_way = way.choice;
    key_way_facts = way.facts;
    key_way_uinput_error = way.uinput_error;
    key_way_uinput_errno = way.uinput_errno;
    take_key_player(std::move(way.player));
    follow_key_way();

    // A name the tool does not know is said at once; a session with no way to type when an
    // action first has nothing to type it.
    set_status_note(Status_Note::keys_no_way,
                    forced.valid
                        ? QString()
                        : tr("config.ini: key_typing_way=%1 не известен, способ выбран по сеансу")
                              .arg(setting));
}

void Buttons_Page::take_key_player(std::unique_ptr<Key_Player> player) {
    key_typist.set_player(nullptr);
    key_player = std::move(player);
    if (key_player) {
        key_player->report_untypable = [this, untypable = QString()](const QString& what) mutable {
            untypable += (untypable.isEmpty() ? QString() : QStringLiteral(" ")) + what;
            set_status_note(Status_Note::keys_untypable,
                            tr("Раскладка рабочего стола не набирает: %1").arg(untypable));
        };
        // Told from inside the player's own reading: it is dropped once that has returned.
        key_player->lost = [this] {
            QMetaObject::invokeMethod(this, &Buttons_Page::key_way_gone, Qt::QueuedConnection);
        };
    }
    key_typist.set_player(key_player.get());
}

// The ways that live with the desktop are followed: mutter's remote desktop with mutter's name
// on the session bus, a compositor's virtual keyboard with its connection. While one is gone
// the Info page and the status line say so, and a new one is tried once a second.
void Buttons_Page::follow_key_way() {
    if (key_way.route != Key_Route::gnome && key_way.route != Key_Route::wlroots) {
        return;
    }
    key_way_timer = new QTimer(this);
    key_way_timer->setObjectName(QStringLiteral("key_way_timer"));
    key_way_timer->setInterval(key_way_retry_ms);
    connect(key_way_timer, &QTimer::timeout, this, &Buttons_Page::key_way_retry);
    if (key_way.route == Key_Route::gnome) {
        auto* watch = new QDBusServiceWatcher(QString::fromLatin1(Gnome_Key_Sender::service),
                                              QDBusConnection::sessionBus(),
                                              QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watch, &QDBusServiceWatcher::serviceUnregistered, this,
                &Buttons_Page::key_way_gone);
    }
}

void Buttons_Page::key_way_gone() {
    if (key_way_lost || key_way_timer == nullptr) {
        return; // only the ways that live with a compositor are followed
    }
    key_way_lost = true;
    take_key_player(nullptr);
    set_status_note(Status_Note::keys_no_way, no_key_way_text());
    emit key_way_changed();
    key_way_timer->start();
}

void Buttons_Page::key_way_retry() {
    if (!key_way_lost || key_way_reopening) {
        return;
    }
    key_way_reopening = true;
    reopen_key_way(key_way.route, this, [this](std::unique_ptr<Key_Player> player) {
        key_way_reopening = false;
        if (!player || !key_way_lost) {
            return; // tried again at the next tick
        }
        key_way_timer->stop();
        key_way_lost = false;
        take_key_player(std::move(player));
        no_key_way_said = false;
        set_status_note(Status_Note::keys_no_way, QString());
        emit key_way_changed();
    });
}

// Why a forced uinput has no device to open.
QString Buttons_Page::uinput_missing_text() const {
    return key_way_uinput_errno == ENOENT
               ? tr("устройства /dev/uinput нет (модуль ядра uinput не загружен)")
               : tr("/dev/uinput не открывается (%1)").arg(key_way_uinput_error);
}

QString Buttons_Page::no_key_way_text() const {
    if (key_way_lost) {
        return key_way.route == Key_Route::gnome
                   ? tr("Действия кнопок не набираются: Mutter ушёл с сессионной шины; набор "
                        "вернётся вместе с ним")
                   : tr("Действия кнопок не набираются: композитор Wayland закрыл соединение; "
                        "набор вернётся вместе с ним");
    }
    if (key_way.reason == Key_Route_Reason::forced_unavailable &&
        key_route_from_name(key_typing_way_setting).route == Key_Route::uinput) {
        return tr("Действия кнопок не набираются: %1").arg(uinput_missing_text());
    }
    if (key_way.reason == Key_Route_Reason::forced_unavailable) {
        return tr("Действия кнопок не набираются: способа «%1» из config.ini (key_typing_way) "
                  "в этом сеансе нет")
            .arg(key_typing_way_setting.trimmed());
    }
    if (key_way.reason == Key_Route_Reason::forced) {
        return {}; // typing is off by the user's own choice
    }
    return tr("Действия кнопок не набираются: в этом сеансе нечем нажимать клавиши. "
              "Установите правило udev для /dev/uinput (см. README)");
}

QString Buttons_Page::key_way_text() const {
    QString way;
    switch (key_way.route) {
    case Key_Route::x11:
        way = tr("X11 (XTest)");
        break;
    case Key_Route::wlroots:
        way = tr("виртуальная клавиатура Wayland");
        break;
    case Key_Route::gnome:
        way = tr("удалённый рабочий стол GNOME (Mutter)");
        break;
    case Key_Route::uinput:
        way = tr("виртуальная клавиатура ядра (uinput)");
        break;
    case Key_Route::none:
        way = tr("нет");
        break;
    }
    QString why;
    switch (key_way.reason) {
    case Key_Route_Reason::forced:
        why = tr("так задано в config.ini (key_typing_way)");
        break;
    case Key_Route_Reason::forced_unavailable:
        why = key_route_from_name(key_typing_way_setting).route == Key_Route::uinput
                  ? tr("способ из config.ini (key_typing_way): %1").arg(uinput_missing_text())
                  : tr("способа из config.ini (key_typing_way) в этом сеансе нет");
        break;
    case Key_Route_Reason::x11_session:
        why = tr("сеанс X11");
        break;
    case Key_Route_Reason::wlroots_session:
        why = tr("композитор Wayland предлагает виртуальную клавиатуру");
        break;
    case Key_Route_Reason::gnome_session:
        why = tr("сеанс GNOME на Wayland");
        break;
    case Key_Route_Reason::uinput_fallback:
        why = tr("у сеанса нет своего способа, /dev/uinput открывается");
        break;
    case Key_Route_Reason::xwayland_only:
        why = tr("только в окна X11 через Xwayland: композитор не предлагает виртуальную "
                 "клавиатуру, /dev/uinput не открывается (%1)")
                  .arg(key_way_uinput_error);
        break;
    case Key_Route_Reason::nothing:
        why = tr("нет X11, композитор не предлагает виртуальную клавиатуру, /dev/uinput не "
                 "открывается (%1)")
                  .arg(key_way_uinput_error);
        break;
    }
    if (key_way_lost) {
        why = key_way.route == Key_Route::gnome
                  ? tr("сейчас недоступно: Mutter ушёл с сессионной шины")
                  : tr("сейчас недоступно: композитор закрыл соединение");
    }
    return tr("Нажатия клавиш: %1 — %2").arg(way, why);
}

Buttons_Page::Settings Buttons_Page::settings() {
    can_buttons_start_byte = ui->canButtons_start_byte_spinBox->value();
    Settings s;
    s.vehicle_mode = vehicle.vehicle_mode;
    s.button_cells = can_buttons.to_list();
    s.dbl_push_delay_ms = button_press.dbl_push_delay_ms;
    s.long_push_delay_ms = button_press.long_push_delay_ms;
    s.hot_keys = hot_key_settings;
    s.buttons_start_byte = can_buttons_start_byte;
    s.key_typing_way = key_typing_way_setting;
    return s;
}

// Rows of 8 cells; a list that ends inside a row leaves the rest of that row empty.
void Buttons_Page::show_button_rows(const QStringList& cells) {
    QTreeWidget* tree = ui->canButtons_combinations_treeWidget;
    {
        const QSignalBlocker quiet(tree); // one rebuild, not one per cell
        tree->clear();
        for (const Button_Cells& row : Button_Table::rows_from_list(cells)) {
            auto* item = new QTreeWidgetItem(tree); // owned by the tree
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            for (int column = 0; column < button_column_count; ++column) {
                item->setText(column, row[static_cast<std::size_t>(column)]);
            }
        }
    }
    can_buttons_rebuild();
}

void Buttons_Page::create_button_controls() {
    button_press.dbl_push_delay_ms = ui->canButtons_dblPush_delay_spinBox->value();
    button_press.long_push_delay_ms = ui->canButtons_longPush_delay_spinBox->value();
    can_buttons_start_byte = ui->canButtons_start_byte_spinBox->value();
    can_buttons_rebuild();
    vehicle_effects.display_queue_send = [this] { return head_unit.can_text_queue_send(); };
    vehicle_effects.run_press = [this](const Press_Action& press) { run_press(press); };
    key_typing_timer = new QTimer(this);
    key_typing_timer->setObjectName(QStringLiteral("key_typing_timer"));
    key_typing_timer->setSingleShot(true);
    key_typing_timer->setInterval(0); // the next slice as soon as the window has had its turn
    connect(key_typing_timer, &QTimer::timeout, this, &Buttons_Page::key_typing_step);
    // Without a desktop to type into the typist has no player, and actions type nothing.
    send_keys = [this](QStringView text) { type_key_action(text); };
}

// An action waits for the one under way; an idle typist starts on it at once.
void Buttons_Page::type_key_action(QStringView text) {
    if (!key_typist.has_player()) {
        if (!no_key_way_said) {
            no_key_way_said = true;
            set_status_note(Status_Note::keys_no_way, no_key_way_text());
        }
        return;
    }
    const bool idle = !key_typist.busy();
    if (!key_typist.queue(text)) {
        set_status_note(Status_Note::keys_dropped,
                        tr("Действия кнопок не набраны: %1 (рабочий стол не успевает)")
                            .arg(key_typist.dropped()));
        return;
    }
    if (idle) {
        key_typing_step();
    } else {
        key_typing_timer->start();
    }
}

void Buttons_Page::key_typing_step() {
    if (key_typist.type_some([this] { return !board.quit_pending(); }) && !board.quit_pending()) {
        key_typing_timer->start();
    }
}

// The tree is what the user edits; the table is what the receive path reads.
void Buttons_Page::can_buttons_rebuild() {
    const QTreeWidget* tree = ui->canButtons_combinations_treeWidget;
    std::vector<Button_Cells> rows;
    rows.reserve(static_cast<std::size_t>(tree->topLevelItemCount()));
    for (int index = 0; index < tree->topLevelItemCount(); ++index) {
        const QTreeWidgetItem* item = tree->topLevelItem(index);
        Button_Cells cells;
        for (int column = 0; column < button_column_count; ++column) {
            cells[static_cast<std::size_t>(column)] = item->text(column);
        }
        rows.push_back(cells);
    }
    can_buttons.set_rows(std::move(rows));
    mark_not_understood();
    // The players are followed from before the first press, so it finds the one playing.
    for (const Button_Row& row : can_buttons.all()) {
        for (const Button_Column column :
             {button_cell::short_action, button_cell::double_action, button_cell::long_action}) {
            if (player_command_from_action(row.cells[static_cast<std::size_t>(column)])) {
                follow_media_players();
                return;
            }
        }
    }
}

// An action cell with parts the syntax does not know is marked, its tool tip naming them; once
// no cell has any, the status line's note of them goes.
void Buttons_Page::mark_not_understood() {
    QTreeWidget* tree = ui->canButtons_combinations_treeWidget;
    const QSignalBlocker marks_are_no_edits(tree);
    bool any = false;
    for (int index = 0; index < tree->topLevelItemCount(); ++index) {
        QTreeWidgetItem* item = tree->topLevelItem(index);
        for (const Button_Column column :
             {button_cell::short_action, button_cell::double_action, button_cell::long_action}) {
            const QStringList unknown = not_understood_in(item->text(column));
            const QString tip = unknown.isEmpty()
                                    ? QString()
                                    : tr("Не понято, не будет набрано: %1").arg(unknown.join(u' '));
            any = any || !unknown.isEmpty();
            if (item->toolTip(column) != tip) {
                item->setToolTip(column, tip);
                item->setForeground(column, unknown.isEmpty() ? QBrush() : QBrush(Qt::red));
            }
        }
    }
    if (!any) {
        set_status_note(Status_Note::keys_not_understood, {});
    }
}

void Buttons_Page::follow_media_players() {
    if (media_players) {
        return;
    }
    media_players = new Media_Players(QDBusConnection::sessionBus(), this);
    connect(media_players, &Media_Players::command_failed, this,
            [this](const QString& player, const QString& error) {
                set_status_note(Status_Note::player_missing,
                                tr("Проигрыватель %1 не выполнил команду: %2").arg(player, error));
            });
    media_players->start();
}

// No key stroke and no permission: the player is called on the session bus. A press that
// finds no player says so once, until a later one finds one.
void Buttons_Page::player_action(Player_Command command, const QString& text) {
    follow_media_players();
    if (media_players->command(command).isEmpty()) {
        if (!no_player_said) {
            no_player_said = true;
            set_status_note(Status_Note::player_missing,
                            tr("Нет медиапроигрывателя, который выполнит %1").arg(text));
        }
        return;
    }
    no_player_said = false;
    set_status_note(Status_Note::player_missing, {});
}

void Buttons_Page::on_canButtons_add_pushButton_clicked() {
    append_button_row(new_button_cells());
}

// An editable row at the end of the tree, and the table read anew once.
QTreeWidgetItem* Buttons_Page::append_button_row(const Button_Cells& cells) {
    QTreeWidget* tree = ui->canButtons_combinations_treeWidget;
    auto* item = new QTreeWidgetItem(); // owned by the tree from the next line on
    tree->addTopLevelItem(item);
    {
        const QSignalBlocker quiet(tree); // one rebuild, not one per cell
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        for (int column = 0; column < button_column_count; ++column) {
            item->setText(column, cells[static_cast<std::size_t>(column)]);
        }
    }
    can_buttons_rebuild();
    return item;
}

void Buttons_Page::on_canButtons_delete_pushButton_clicked() {
    const QList<QTreeWidgetItem*> selected =
        ui->canButtons_combinations_treeWidget->selectedItems();
    qDeleteAll(selected);
    can_buttons_rebuild();
}

void Buttons_Page::on_canButtons_combinations_treeWidget_itemChanged(QTreeWidgetItem*, int) {
    can_buttons_rebuild();
}

void Buttons_Page::on_canButtons_dblPush_delay_spinBox_valueChanged(int value) {
    button_press.dbl_push_delay_ms = value;
}

void Buttons_Page::on_canButtons_longPush_delay_spinBox_valueChanged(int value) {
    button_press.long_push_delay_ms = value;
}

// Runs after every received frame and once per receive step, while the bus is active.
void Buttons_Page::button_press_step() {
    // Presses made before the connection run nothing: their timing is forgotten after them, so
    // none completes with the frames that follow.
    if (bus.frame_waited()) {
        press_from_before = true;
        return;
    }
    if (press_from_before) {
        press_from_before = false;
        button_press.forget();
    }
    const Press_Timing::Actions actions = button_press.step(can_buttons, board.now_ms());
    for (int k = 0; k < actions.count; ++k) {
        run_press(actions.list[static_cast<std::size_t>(k)]);
    }
}

// Other programs hear of every recognised press, also of one whose action is empty.
void Buttons_Page::run_press(const Press_Action& press) {
    if (bus.frame_waited()) {
        return;
    }
    emit button_pressed(can_buttons.cell(press.row, button_cell::name),
                        QString::fromLatin1(press_kind_name(press.kind)));
    execute_key_action(can_buttons.cell(press.row, press.column));
}

void Buttons_Page::execute_key_action(const QString& text) {
    if (text.isEmpty() || text == token_player_volume_up || text == token_player_volume_down) {
        return;
    }
    if (const std::optional<Player_Command> command = player_command_from_action(text)) {
        player_action(*command, text);
    } else if (text == token_volume_up) {
        services.volume_step(+1);
    } else if (text == token_volume_down) {
        services.volume_step(-1);
    } else if (send_keys) {
        if (const QStringList unknown = not_understood_in(text); !unknown.isEmpty()) {
            set_status_note(Status_Note::keys_not_understood,
                            tr("В действии не понято и не набрано: %1").arg(unknown.join(u' ')));
        }
        send_keys(text);
    }
}

// Once per run. In an X11 session the keys are grabbed on the X server; a Wayland session's
// portal binds them where it offers GlobalShortcuts, else its X server grabs them for its X11
// windows.
void Buttons_Page::register_hot_keys() {
    if (hot_key_way != Hot_Key_Way::not_yet) {
        return;
    }
    if (key_way_facts.wayland_session()) {
        register_portal_hot_keys();
    } else {
        register_x11_hot_keys(Hot_Key_Way::x11);
    }
}

// A key another program holds is left to it, the others still work. The status line names
// those not registered and why, also when a new keyboard map takes a key away or gives it back.
void Buttons_Page::register_x11_hot_keys(Hot_Key_Way way) {
    const auto show_refusals = [this] {
        QStringList refused;
        for (const Hot_Key& key : hot_key_table(hot_key_settings)) {
            if (!hot_keys->registered(key.id)) {
                refused << hot_key_refusal_text(key, hot_keys->refusal(key.id));
            }
        }
        set_status_note(Status_Note::hot_keys_refused, refused.join(QStringLiteral("; ")));
    };
    hot_keys = new Global_Hot_Keys(this);
    connect(hot_keys, &Global_Hot_Keys::pressed, this, &Buttons_Page::hot_key_pressed);
    connect(hot_keys, &Global_Hot_Keys::refusals_changed, this, show_refusals);
    hot_key_way = hot_keys->open() ? way : Hot_Key_Way::none;
    emit hot_key_way_changed();
    if (hot_key_way == Hot_Key_Way::none) {
        return; // no X server: no hot keys here, the Info page says so
    }
    for (const Hot_Key& key : hot_key_table(hot_key_settings)) {
        // A key not registered is named on the status line, with why, just below.
        static_cast<void>(hot_keys->register_hot_key(key.id, key.modifiers, key.key));
    }
    show_refusals();
}

void Buttons_Page::register_portal_hot_keys() {
    hot_key_way = Hot_Key_Way::asking;
    emit hot_key_way_changed();
    portal_hot_keys = new Portal_Hot_Keys(QDBusConnection::sessionBus(), this);
    connect(portal_hot_keys, &Portal_Hot_Keys::pressed, this, &Buttons_Page::hot_key_pressed);
    connect(portal_hot_keys, &Portal_Hot_Keys::binding_done, this, [this](bool bound) {
        if (hot_key_way != Hot_Key_Way::asking) {
            return;
        }
        if (bound) {
            hot_key_way = Hot_Key_Way::portal;
            emit hot_key_way_changed();
        } else {
            register_x11_hot_keys(Hot_Key_Way::xwayland);
        }
    });
    std::vector<Portal_Hot_Keys::Shortcut> shortcuts;
    for (const Hot_Key& key : hot_key_table(hot_key_settings)) {
        shortcuts.push_back({key.id, QString::fromLatin1(hot_key_action_name(key.id)),
                             hot_key_name(key.id),
                             portal_trigger(key.modifiers, virtual_key_keysym(key.key))});
    }
    portal_hot_keys->bind(std::move(shortcuts));
}

QString Buttons_Page::hot_key_way_text() const {
    switch (hot_key_way) {
    case Hot_Key_Way::not_yet:
        return tr("Горячие клавиши: регистрируются при первом подключении платы");
    case Hot_Key_Way::x11:
        return tr("Горячие клавиши: X11");
    case Hot_Key_Way::asking:
        return tr("Горячие клавиши: запрос к порталу рабочего стола");
    case Hot_Key_Way::portal:
        return tr("Горячие клавиши: портал GlobalShortcuts рабочего стола (клавиши меняются в "
                  "его настройках)");
    case Hot_Key_Way::xwayland:
        return tr("Горячие клавиши: только пока в фокусе окно X11 (Xwayland); назначьте в "
                  "настройках сочетаний клавиш рабочего стола команды tabrix --action "
                  "volume-up, volume-down, subwoofer-up, subwoofer-down, hard-mute (см. README)");
    case Hot_Key_Way::none:
        break;
    }
    return tr("Горячие клавиши: нет; назначьте в настройках сочетаний клавиш рабочего стола "
              "команды tabrix --action volume-up, volume-down, subwoofer-up, subwoofer-down, "
              "hard-mute (см. README)");
}

void Buttons_Page::hot_key_pressed(int id) {
    if (services.hot_key) {
        services.hot_key(id);
        return;
    }
    static_cast<void>(hot_key_action(id));
}

bool Buttons_Page::hot_key_action(int id) {
    if (!board.connected() || board.updating_controls()) {
        return false;
    }
    switch (id) {
    case hot_key_volume_up:
        services.volume_step(+1);
        break;
    case hot_key_volume_down:
        services.volume_step(-1);
        break;
    case hot_key_subwoofer_up:
        services.subwoofer_step(+1);
        break;
    case hot_key_subwoofer_down:
        services.subwoofer_step(-1);
        break;
    case hot_key_hard_mute:
        services.toggle_hard_mute();
        break;
    default:
        return false;
    }
    return true;
}
