#include "app/widget.h"

#include "ui_widget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTabBar>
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
    ui->invisible_groupBox->hide();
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
    // Builds every control, sets the texts, selects the first pages and binds the window's own
    // on_<object>_<signal> slots by name; the pages connect theirs themselves.
    ui->setupUi(this);
    // Eleven captions share the page's width: keep the tabs tight so every one stays in view.
    auto* tab_style = new Compact_Tab_Style();
    tab_style->setParent(ui->tabWidget->tabBar());
    ui->tabWidget->tabBar()->setStyle(tab_style);
    // The controls outside the tabs have fixed sizes; a wider font than the one they were
    // drawn for would cut their captions, so they grow to fit, keeping their places.
    for (QWidget* top : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (top != ui->tabWidget) {
            top->resize(std::max(top->width(), top->minimumSizeHint().width()), top->height());
        }
    }
}

// The session first: every page sends through it. Each page gets the controls it binds and the
// services it takes of the others; nothing else of the window.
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

    sound_page = new Sound_Page(
        {
            .autozero_checkBox = ui->autozero_checkBox,
            .bass_cf_comboBox = ui->bass_cf_comboBox,
            .bass_gain_horizontalSlider = ui->bass_gain_horizontalSlider,
            .bass_lineEdit = ui->bass_lineEdit,
            .bass_qf_comboBox = ui->bass_qf_comboBox,
            .fl_horizontalSlider = ui->fl_horizontalSlider,
            .fl_lineEdit = ui->fl_lineEdit,
            .fl_mute_checkBox = ui->fl_mute_checkBox,
            .fr_horizontalSlider = ui->fr_horizontalSlider,
            .fr_lineEdit = ui->fr_lineEdit,
            .fr_mute_checkBox = ui->fr_mute_checkBox,
            .hard_mute_checkBox = ui->hard_mute_checkBox,
            .input_1_radioButton = ui->input_1_radioButton,
            .input_2_radioButton = ui->input_2_radioButton,
            .input_3_radioButton = ui->input_3_radioButton,
            .input_4_radioButton = ui->input_4_radioButton,
            .input_gain_horizontalSlider = ui->input_gain_horizontalSlider,
            .input_lineEdit = ui->input_lineEdit,
            .middle_cf_comboBox = ui->middle_cf_comboBox,
            .middle_gain_horizontalSlider = ui->middle_gain_horizontalSlider,
            .middle_lineEdit = ui->middle_lineEdit,
            .middle_qf_comboBox = ui->middle_qf_comboBox,
            .pri_source_groupBox = ui->pri_source_groupBox,
            .rear_speaker_source_comboBox = ui->rear_speaker_source_comboBox,
            .rl_horizontalSlider = ui->rl_horizontalSlider,
            .rl_lineEdit = ui->rl_lineEdit,
            .rl_mute_checkBox = ui->rl_mute_checkBox,
            .rr_horizontalSlider = ui->rr_horizontalSlider,
            .rr_lineEdit = ui->rr_lineEdit,
            .rr_mute_checkBox = ui->rr_mute_checkBox,
            .sec_input_1_radioButton = ui->sec_input_1_radioButton,
            .sec_input_2_radioButton = ui->sec_input_2_radioButton,
            .sec_input_3_radioButton = ui->sec_input_3_radioButton,
            .sec_input_4_radioButton = ui->sec_input_4_radioButton,
            .sec_input_gain_horizontalSlider = ui->sec_input_gain_horizontalSlider,
            .sec_input_lineEdit = ui->sec_input_lineEdit,
            .sec_input_mute_radioButton = ui->sec_input_mute_radioButton,
            .sec_source_gain_groupBox = ui->sec_source_gain_groupBox,
            .sec_source_groupBox = ui->sec_source_groupBox,
            .soft_mute_checkBox = ui->soft_mute_checkBox,
            .sub_cut_off_comboBox = ui->sub_cut_off_comboBox,
            .sub_groupBox = ui->sub_groupBox,
            .sub_horizontalSlider = ui->sub_horizontalSlider,
            .sub_lineEdit = ui->sub_lineEdit,
            .sub_mute_checkBox = ui->sub_mute_checkBox,
            .treble_cf_comboBox = ui->treble_cf_comboBox,
            .treble_gain_horizontalSlider = ui->treble_gain_horizontalSlider,
            .treble_lineEdit = ui->treble_lineEdit,
            .volume_horizontalSlider = ui->volume_horizontalSlider,
            .volume_lineEdit = ui->volume_lineEdit,
            .volume_mute_checkBox = ui->volume_mute_checkBox,
        },
        board, this);
    brightness_page = new Brightness_Page(
        {
            .auto_1_light_spinBox = ui->auto_1_light_spinBox,
            .auto_1_lineEdit = ui->auto_1_lineEdit,
            .auto_1_verticalSlider = ui->auto_1_verticalSlider,
            .auto_2_light_spinBox = ui->auto_2_light_spinBox,
            .auto_2_lineEdit = ui->auto_2_lineEdit,
            .auto_2_verticalSlider = ui->auto_2_verticalSlider,
            .auto_3_light_spinBox = ui->auto_3_light_spinBox,
            .auto_3_lineEdit = ui->auto_3_lineEdit,
            .auto_3_verticalSlider = ui->auto_3_verticalSlider,
            .auto_4_light_spinBox = ui->auto_4_light_spinBox,
            .auto_4_lineEdit = ui->auto_4_lineEdit,
            .auto_4_verticalSlider = ui->auto_4_verticalSlider,
            .auto_5_light_spinBox = ui->auto_5_light_spinBox,
            .auto_5_lineEdit = ui->auto_5_lineEdit,
            .auto_5_verticalSlider = ui->auto_5_verticalSlider,
            .auto_6_light_spinBox = ui->auto_6_light_spinBox,
            .auto_6_lineEdit = ui->auto_6_lineEdit,
            .auto_6_verticalSlider = ui->auto_6_verticalSlider,
            .auto_7_light_spinBox = ui->auto_7_light_spinBox,
            .auto_7_lineEdit = ui->auto_7_lineEdit,
            .auto_7_verticalSlider = ui->auto_7_verticalSlider,
            .auto_groupBox = ui->auto_groupBox,
            .brightness_lineEdit = ui->brightness_lineEdit,
            .pwm_apply_pushButton = ui->pwm_apply_pushButton,
            .pwm_curve_gridLayout = ui->pwm_curve_gridLayout,
            .pwm_groupBox = ui->pwm_groupBox,
            .pwm_slide_delay_spinBox = ui->pwm_slide_delay_spinBox,
            .pwm_smooth_alg_checkBox = ui->pwm_smooth_alg_checkBox,
            .pwm_step_delay_spinBox = ui->pwm_step_delay_spinBox,
            .pwm_width_horizontalSlider = ui->pwm_width_horizontalSlider,
        },
        board, notes, this);
    power_page = new Power_Page(
        {
            .acc_off_delay_spinBox = ui->acc_off_delay_spinBox,
            .acc_on_delay_spinBox = ui->acc_on_delay_spinBox,
            .adc_voltage_reference_doubleSpinBox = ui->adc_voltage_reference_doubleSpinBox,
            .akb_min_doubleSpinBox = ui->akb_min_doubleSpinBox,
            .akb_off_delay_spinBox = ui->akb_off_delay_spinBox,
            .apply_pushButton = ui->apply_pushButton,
            .check_PC_ON_checkBox = ui->check_PC_ON_checkBox,
            .firmware_version_lineEdit = ui->firmware_version_lineEdit,
            .label_59 = ui->label_59,
            .label_60 = ui->label_60,
            .monitor_off_delay_spinBox = ui->monitor_off_delay_spinBox,
            .monitor_on_delay_spinBox = ui->monitor_on_delay_spinBox,
            .os_load_time_spinBox = ui->os_load_time_spinBox,
            .os_shutdown_time_delay_spinBox = ui->os_shutdown_time_delay_spinBox,
            .power_monitor_groupBox = ui->power_monitor_groupBox,
            .power_page_verticalLayout = ui->power_page_verticalLayout,
            .reset_eeprom_pushButton = ui->reset_eeprom_pushButton,
            .service_apply_pushButton = ui->service_apply_pushButton,
            .sleep_mode_checkBox = ui->sleep_mode_checkBox,
            .state_lineEdit = ui->state_lineEdit,
            .tab = ui->tab,
            .tabrix_hardware_version_lineEdit = ui->tabrix_hardware_version_lineEdit,
            .temperature_label = ui->temperature_label,
            .temperature_lineEdit = ui->temperature_lineEdit,
            .uout_volt_lineEdit = ui->uout_volt_lineEdit,
            .vAKB_lineEdit = ui->vAKB_lineEdit,
            .vLIGHT_lineEdit = ui->vLIGHT_lineEdit,
            .vkl_akb_min_doubleSpinBox = ui->vkl_akb_min_doubleSpinBox,
            .vkl_pc_delay_spinBox = ui->vkl_pc_delay_spinBox,
        },
        board, [this] { return brightness_page->light_value(); }, notes, this);
    can_analysis_page = new Can_Analysis_Page(
        {
            .can_analysis_changes_only_checkBox = ui->can_analysis_changes_only_checkBox,
            .can_analysis_clear_pushButton = ui->can_analysis_clear_pushButton,
            .can_analysis_mark_noise_pushButton = ui->can_analysis_mark_noise_pushButton,
            .can_analysis_notes_label = ui->can_analysis_notes_label,
            .can_analysis_reset_marks_pushButton = ui->can_analysis_reset_marks_pushButton,
            .can_analysis_tableView = ui->can_analysis_tableView,
        },
        *can_bus, this);
    can_monitor_page = new Can_Monitor_Page(
        {
            .canScanTime_spinBox = ui->canScanTime_spinBox,
            .canScan_pushButton = ui->canScan_pushButton,
            .can_activate_pushButton = ui->can_activate_pushButton,
            .can_bridge_checkBox = ui->can_bridge_checkBox,
            .can_bridge_port_spinBox = ui->can_bridge_port_spinBox,
            .can_bridge_status_label = ui->can_bridge_status_label,
            .can_clear_pushButton = ui->can_clear_pushButton,
            .can_id_add_all_to_blocked_pushButton = ui->can_id_add_all_to_blocked_pushButton,
            .can_id_add_all_to_known_pushButton = ui->can_id_add_all_to_known_pushButton,
            .can_id_add_to_blocked_pushButton = ui->can_id_add_to_blocked_pushButton,
            .can_id_add_to_known_pushButton = ui->can_id_add_to_known_pushButton,
            .can_id_blocked_listWidget = ui->can_id_blocked_listWidget,
            .can_id_known_listWidget = ui->can_id_known_listWidget,
            .can_log_groupBox = ui->can_log_groupBox,
            .can_mass_send_plainTextEdit = ui->can_mass_send_plainTextEdit,
            .can_mass_send_pushButton = ui->can_mass_send_pushButton,
            .can_max_messages_lineEdit = ui->can_max_messages_lineEdit,
            .can_mode_comboBox = ui->can_mode_comboBox,
            .can_monitor_notes_label = ui->can_monitor_notes_label,
            .can_one_line_checkBox = ui->can_one_line_checkBox,
            .can_prescaler_spinBox = ui->can_prescaler_spinBox,
            .can_recieved_plainTextEdit = ui->can_recieved_plainTextEdit,
            .can_send_DataRTR_radioButton = ui->can_send_DataRTR_radioButton,
            .can_send_ExtID_radioButton = ui->can_send_ExtID_radioButton,
            .can_send_RemoteRTR_radioButton = ui->can_send_RemoteRTR_radioButton,
            .can_send_StdID_radioButton = ui->can_send_StdID_radioButton,
            .can_send_data0_lineEdit = ui->can_send_data0_lineEdit,
            .can_send_data1_lineEdit = ui->can_send_data1_lineEdit,
            .can_send_data2_lineEdit = ui->can_send_data2_lineEdit,
            .can_send_data3_lineEdit = ui->can_send_data3_lineEdit,
            .can_send_data4_lineEdit = ui->can_send_data4_lineEdit,
            .can_send_data5_lineEdit = ui->can_send_data5_lineEdit,
            .can_send_data6_lineEdit = ui->can_send_data6_lineEdit,
            .can_send_data7_lineEdit = ui->can_send_data7_lineEdit,
            .can_send_dlc_spinBox = ui->can_send_dlc_spinBox,
            .can_send_groupBox = ui->can_send_groupBox,
            .can_send_id_lineEdit = ui->can_send_id_lineEdit,
            .can_send_pushButton = ui->can_send_pushButton,
            .can_setup_groupBox = ui->can_setup_groupBox,
            .can_speed_lineEdit = ui->can_speed_lineEdit,
            .can_status_lineEdit = ui->can_status_lineEdit,
            .can_write_log_checkBox = ui->can_write_log_checkBox,
            .udpObdSend_checkBox = ui->udpObdSend_checkBox,
        },
        board, *can_bus, notes, this);
    can_hardware_page = new Can_Hardware_Page(
        {
            .can_filt_page_verticalLayout = ui->can_filt_page_verticalLayout,
            .can_filters_apply_pushButton = ui->can_filters_apply_pushButton,
            .can_filters_enabled_checkBox = ui->can_filters_enabled_checkBox,
            .can_filters_frame = ui->can_filters_frame,
            .can_filters_id_lineEdit = ui->can_filters_id_lineEdit,
            .can_filters_listWidget = ui->can_filters_listWidget,
            .can_filters_mask_lineEdit = ui->can_filters_mask_lineEdit,
            .can_hw_timer_1_enabled_checkBox = ui->can_hw_timer_1_enabled_checkBox,
            .can_hw_timer_1_interval_spinBox = ui->can_hw_timer_1_interval_spinBox,
            .can_hw_timer_1_note_label = ui->can_hw_timer_1_note_label,
            .can_hw_timer_1_send_msg_plainTextEdit = ui->can_hw_timer_1_send_msg_plainTextEdit,
            .can_hw_timer_2_enabled_checkBox = ui->can_hw_timer_2_enabled_checkBox,
            .can_hw_timer_2_interval_spinBox = ui->can_hw_timer_2_interval_spinBox,
            .can_hw_timer_2_note_label = ui->can_hw_timer_2_note_label,
            .can_hw_timer_2_send_msg_plainTextEdit = ui->can_hw_timer_2_send_msg_plainTextEdit,
            .can_hw_timers_apply_pushButton = ui->can_hw_timers_apply_pushButton,
            .can_hw_trgger_1_recv_msg_lineEdit = ui->can_hw_trgger_1_recv_msg_lineEdit,
            .can_hw_trgger_2_recv_msg_lineEdit = ui->can_hw_trgger_2_recv_msg_lineEdit,
            .can_hw_trigger_1_enabled_checkBox = ui->can_hw_trigger_1_enabled_checkBox,
            .can_hw_trigger_1_note_label = ui->can_hw_trigger_1_note_label,
            .can_hw_trigger_1_send_msg_lineEdit = ui->can_hw_trigger_1_send_msg_lineEdit,
            .can_hw_trigger_2_enabled_checkBox = ui->can_hw_trigger_2_enabled_checkBox,
            .can_hw_trigger_2_note_label = ui->can_hw_trigger_2_note_label,
            .can_hw_trigger_2_send_msg_lineEdit = ui->can_hw_trigger_2_send_msg_lineEdit,
            .can_hw_triggers_apply_pushButton = ui->can_hw_triggers_apply_pushButton,
        },
        board, notes, this);
    can_tools_page = new Can_Tools_Page(
        {
            .can_all_triggers_enabled_checkBox = ui->can_all_triggers_enabled_checkBox,
            .can_text_1_plainTextEdit = ui->can_text_1_plainTextEdit,
            .can_text_1_send_pushButton = ui->can_text_1_send_pushButton,
            .can_text_2_plainTextEdit = ui->can_text_2_plainTextEdit,
            .can_text_2_send_pushButton = ui->can_text_2_send_pushButton,
            .can_text_double_send_pushButton = ui->can_text_double_send_pushButton,
            .can_text_lay_text_1_label = ui->can_text_lay_text_1_label,
            .can_text_lay_text_2_label = ui->can_text_lay_text_2_label,
            .can_text_lay_uni_label = ui->can_text_lay_uni_label,
            .can_text_uni_plainTextEdit = ui->can_text_uni_plainTextEdit,
            .can_text_uni_send_pushButton = ui->can_text_uni_send_pushButton,
            .can_timer_1_enabled_checkBox = ui->can_timer_1_enabled_checkBox,
            .can_timer_1_interval_spinBox = ui->can_timer_1_interval_spinBox,
            .can_timer_1_send_msg_plainTextEdit = ui->can_timer_1_send_msg_plainTextEdit,
            .can_timer_2_enabled_checkBox = ui->can_timer_2_enabled_checkBox,
            .can_timer_2_interval_spinBox = ui->can_timer_2_interval_spinBox,
            .can_timer_2_send_msg_plainTextEdit = ui->can_timer_2_send_msg_plainTextEdit,
            .can_timer_3_enabled_checkBox = ui->can_timer_3_enabled_checkBox,
            .can_timer_3_interval_spinBox = ui->can_timer_3_interval_spinBox,
            .can_timer_3_send_msg_plainTextEdit = ui->can_timer_3_send_msg_plainTextEdit,
            .can_trgger_recv_msg_lineEdit = ui->can_trgger_recv_msg_lineEdit,
            .can_trigger_add_pushButton = ui->can_trigger_add_pushButton,
            .can_trigger_del_pushButton = ui->can_trigger_del_pushButton,
            .can_trigger_enable_all_one_shots_pushButton =
                ui->can_trigger_enable_all_one_shots_pushButton,
            .can_trigger_enabled_checkBox = ui->can_trigger_enabled_checkBox,
            .can_trigger_listWidget = ui->can_trigger_listWidget,
            .can_trigger_one_shot_checkBox = ui->can_trigger_one_shot_checkBox,
            .can_trigger_send_msg_plainTextEdit = ui->can_trigger_send_msg_plainTextEdit,
        },
        board, *can_bus, notes, this);
    buttons_page = new Buttons_Page(
        {
            .canButtons_add_pushButton = ui->canButtons_add_pushButton,
            .canButtons_combinations_treeWidget = ui->canButtons_combinations_treeWidget,
            .canButtons_dblPush_delay_spinBox = ui->canButtons_dblPush_delay_spinBox,
            .canButtons_delete_pushButton = ui->canButtons_delete_pushButton,
            .canButtons_learn_accept_pushButton = ui->canButtons_learn_accept_pushButton,
            .canButtons_learn_cancel_pushButton = ui->canButtons_learn_cancel_pushButton,
            .canButtons_learn_groupBox = ui->canButtons_learn_groupBox,
            .canButtons_learn_label = ui->canButtons_learn_label,
            .canButtons_learn_listWidget = ui->canButtons_learn_listWidget,
            .canButtons_learn_pushButton = ui->canButtons_learn_pushButton,
            .canButtons_longPush_delay_spinBox = ui->canButtons_longPush_delay_spinBox,
            .canButtons_start_byte_spinBox = ui->canButtons_start_byte_spinBox,
            .canGenericMode_pushButton = ui->canGenericMode_pushButton,
            .canOpelMode_pushButton = ui->canOpelMode_pushButton,
            .canVolkswagenMode_pushButton = ui->canVolkswagenMode_pushButton,
            .canVolvoMode_pushButton = ui->canVolvoMode_pushButton,
            .can_head_unit_checkBox = ui->can_head_unit_checkBox,
        },
        board, *can_bus, can_tools_page->display_text(),
        {
            .volume_step = [this](int step) { sound_page->volume_step(step); },
            .subwoofer_step = [this](int step) { sound_page->subwoofer_step(step); },
            .toggle_hard_mute = [this] { sound_page->toggle_hard_mute(); },
            .display_queue_send = [this] { return can_tools_page->can_text_queue_send(); },
            .load_head_unit_preset =
                [this] {
                    can_tools_page->load_preset(volkswagen_preset_triggers(),
                                                volkswagen_preset_timers());
                },
            .enable_all_one_shots = [this] { can_tools_page->enable_all_one_shots(); },
        },
        notes, this);

    steps = make_steps(*this);
    board.set_steps(*steps);
}

void Widget::on_usb_pollTime_spinBox_valueChanged(int value) {
    board_session->set_poll_interval(value);
}

// The sniffer variant keeps its power configuration only when it is saved with the
// program's settings.
void Widget::on_save_settings_pushButton_clicked() {
    ui->save_settings_pushButton->setEnabled(false);
    save_settings();
    if (board_session->hardware_version() == sniffer_hardware_version) {
        board_session->when_free([this] { power_page->apply_power_config(); });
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
    hide_window();
    event->ignore();
}

void Widget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && ui) {
        ui->retranslateUi(this);
    }
}
