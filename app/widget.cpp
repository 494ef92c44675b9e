#include "app/widget.h"

#include "ui_widget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/compact_tab_style.h"
#include "app/settings_file.h"
#include "brightness/brightness_page.h"
#include "buttons/buttons_page.h"
#include "can/can_analysis_page.h"
#include "can/can_bus.h"
#include "can/can_hardware_page.h"
#include "can/can_monitor_page.h"
#include "can/can_tools_page.h"
#include "protocol/board_session.h"
#include "protocol/poll_steps.h"
#include "protocol/power_page.h"
#include "protocol/status_text.h"
#include "sound/sound_page.h"

// The images are compiled into a static library; make sure they are registered. Must stand
// outside any namespace, as the resource's initialiser does.
static void init_images() {
    Q_INIT_RESOURCE(images);
}

namespace {

// The controls outside the tabs have fixed sizes; a wider font than the one they were drawn for
// would cut their captions, so they grow to fit, keeping their places.
void fit_caption(QWidget* top) {
    top->resize(std::max(top->width(), top->minimumSizeHint().width()), top->height());
}

// A page's sheet fills its place in the window's tab widget.
void place(QWidget* tab, QWidget* sheet) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet);
}

// A part of a page the window shows in its own frame, where the page's form puts it.
void place_in_frame(QWidget* window, QWidget* part) {
    const QPoint at = part->pos();
    part->setParent(window);
    part->move(at);
    fit_caption(part);
    part->show();
}

} // namespace

Widget::Widget(QWidget* parent) : Widget(program_storage_places(), parent) {}

Widget::Widget(const Storage_Places& places, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Widget>()) {
    // First: the identity names the per-user folders of the settings and the log.
    set_program_identity();
    storage = places;
    autostart.directory = autostart_directory();
    autostart.program = QCoreApplication::applicationFilePath();
    show_error = &Widget::show_identification_error;
    exit_application = [](int code) { QCoreApplication::exit(code); };
    init_images();
    setup_form();
    create_actions();
    create_tray_icon();
    quit_requested = false;
    connect(tray_icon, &QSystemTrayIcon::activated, this, &Widget::tray_icon_Activated);
    tray_icon->setVisible(true);
    setWindowIcon(app_icon);
    // Only minimise and close in the title bar; the window can still be resized.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowCloseButtonHint) &
                   ~Qt::WindowMaximizeButtonHint);
    ui->settings_status_label->hide();
    ui->settings_status_label->installEventFilter(this);
    red_pixmap.load(QStringLiteral(":/images/red-button.png"));
    green_pixmap.load(QStringLiteral(":/images/green-button.png"));
    indicator_connected = false;

    create_pages();
    if (!storage.log_directory.isEmpty()) {
        can_bus->log_open(storage.log_directory);
    }
    load_settings();
    start_autosave();
    board_session->start();
}

Widget::~Widget() {
    // Every end of a run comes here: the tray's quit entry, a termination signal, a failed
    // identification.
    board_session->request_threads_stop();
    save_settings();
    ui.reset();
    board_session->wait_for_threads();
}

void Widget::setup_form() {
    // Builds the window's frame (the tabs, the indicator, the Info page), sets its texts,
    // selects the first pages and binds the window's own on_<object>_<signal> slots by name;
    // each page builds and binds its own form.
    ui->setupUi(this);
    // Eleven captions share the page's width: keep the tabs tight so every one stays in view.
    auto* tab_style = new Compact_Tab_Style();
    tab_style->setParent(ui->tabWidget->tabBar());
    ui->tabWidget->tabBar()->setStyle(tab_style);
    for (QWidget* top : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (top != ui->tabWidget) {
            fit_caption(top);
        }
    }
}

// The session first: every page sends through it. Each page builds its own form and binds its
// controls; the window puts the pages in their tabs and hands each the services it takes of
// the others.
void Widget::create_pages() {
    board_session = new Board_Session(this);
    board_session->show_error = [this](const QString& text) { show_error(text); };
    board_session->exit_application = [this](int code) { exit_application(code); };
    board_session->quit_asked = [this] { return quit_requested || termination_signalled(); };
    Board_Session& board = *board_session;
    const Status_Note_Setter notes = [this](Status_Note note, const QString& text) {
        set_status_note(note, text);
    };
    can_bus = new Can_Bus(board, notes, this);

    power_page = new Power_Page(board, notes, this);
    sound_page = new Sound_Page(board, this);
    brightness_page = new Brightness_Page(board, notes, this);
    can_monitor_page = new Can_Monitor_Page(board, *can_bus, notes, this);
    can_analysis_page = new Can_Analysis_Page(*can_bus, this);
    can_hardware_page = new Can_Hardware_Page(board, notes, this);
    can_tools_page = new Can_Tools_Page(board, *can_bus, notes, this);
    buttons_page = new Buttons_Page(
        board, *can_bus, *can_tools_page,
        {
            .volume_step = [this](int step) { sound_page->volume_step(step); },
            .subwoofer_step = [this](int step) { sound_page->subwoofer_step(step); },
            .toggle_hard_mute = [this] { sound_page->toggle_hard_mute(); },
            .hot_key = [this](int id) { run_hot_key(id, [](Dbus_Face::Outcome) {}); },
        },
        notes, this);

    place(ui->tab, power_page);
    place(ui->tab_2, sound_page);
    place(ui->tab_3, brightness_page);
    place(ui->tab_5, buttons_page);
    place(ui->tab_4, can_monitor_page);
    place(ui->can_analysis_tab, can_analysis_page);
    place(ui->tab_11, can_hardware_page->timers_sheet());
    place(ui->tab_12, can_tools_page->timers_sheet());
    place(ui->tab_13, can_hardware_page->triggers_sheet());
    place(ui->tab_14, can_tools_page->triggers_sheet());
    place(ui->tab_8, can_tools_page);
    place(ui->tab_9, can_hardware_page);
    place_in_frame(this, power_page->temperature_box());
    place_in_frame(this, power_page->service_group());
    place_in_frame(this, can_monitor_page->send_group());
    connect(can_monitor_page, &Can_Monitor_Page::poll_interval_changed, board_session,
            &Board_Session::set_poll_interval);

    steps = make_steps(*this);
    board.set_steps(*steps);
}

// The sniffer variant keeps its power configuration only when it is saved with the
// program's settings.
void Widget::on_save_settings_pushButton_clicked() {
    ui->save_settings_pushButton->setEnabled(false);
    save_settings();
    if (board_session->hardware_version() == sniffer_hardware_version) {
        power_page->apply_power_config();
    }
    ui->save_settings_pushButton->setEnabled(true);
}

void Widget::show_identification_error(const QString& text) {
    QMessageBox box;
    box.setText(tr("Ошибка!"));
    box.setInformativeText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void Widget::closeEvent(QCloseEvent* event) {
    if (quit_requested) {
        event->accept();
        // The tray keeps the program alive without a visible window, so the event loop is
        // ended here rather than by the last window closing.
        QCoreApplication::exit(0);
        return;
    }
    // Without a tray a hidden window could not be brought back: it goes to the task bar.
    if (tray_available()) {
        hide_window();
    } else {
        showMinimized();
    }
    event->ignore();
}

void Widget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && ui) {
        ui->retranslateUi(this);
    }
}
