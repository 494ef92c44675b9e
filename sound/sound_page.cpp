// The sound tab: every control edits one field of the sound processor's registers and
// recomposes the bytes that hold it in sound_image; the poll writes the whole image back on
// every pass, so nothing is sent from here. The image is read back once per connection.
#include "sound/sound_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "protocol/commands.h"

namespace {

constexpr std::size_t input_4_button = 3; // Input 4 in a row of source buttons

} // namespace

Sound_Page::Sound_Page(const Form& form, Board_Commands& board, QObject* parent)
    : QObject(parent), form(form), board(board) {
    connect(form.volume_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_volume_horizontalSlider_valueChanged);
    connect(form.volume_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_volume_mute_checkBox_toggled);
    connect(form.hard_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_hard_mute_checkBox_toggled);
    connect(form.soft_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_soft_mute_checkBox_toggled);
    connect(form.input_gain_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_input_gain_horizontalSlider_valueChanged);
    connect(form.input_1_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_input_1_radioButton_clicked);
    connect(form.input_2_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_input_2_radioButton_clicked);
    connect(form.input_3_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_input_3_radioButton_clicked);
    connect(form.input_4_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_input_4_radioButton_clicked);
    connect(form.autozero_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_autozero_checkBox_toggled);
    connect(form.sec_input_1_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_sec_input_1_radioButton_clicked);
    connect(form.sec_input_2_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_sec_input_2_radioButton_clicked);
    connect(form.sec_input_3_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_sec_input_3_radioButton_clicked);
    connect(form.sec_input_4_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_sec_input_4_radioButton_clicked);
    connect(form.sec_input_mute_radioButton, &QRadioButton::clicked, this,
            &Sound_Page::on_sec_input_mute_radioButton_clicked);
    connect(form.sec_input_gain_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_sec_input_gain_horizontalSlider_valueChanged);
    connect(form.rear_speaker_source_comboBox, &QComboBox::currentIndexChanged, this,
            &Sound_Page::on_rear_speaker_source_comboBox_currentIndexChanged);
    connect(form.fl_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_fl_horizontalSlider_valueChanged);
    connect(form.fr_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_fr_horizontalSlider_valueChanged);
    connect(form.rl_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_rl_horizontalSlider_valueChanged);
    connect(form.rr_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_rr_horizontalSlider_valueChanged);
    connect(form.sub_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_sub_horizontalSlider_valueChanged);
    connect(form.fl_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_fl_mute_checkBox_toggled);
    connect(form.fr_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_fr_mute_checkBox_toggled);
    connect(form.rl_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_rl_mute_checkBox_toggled);
    connect(form.rr_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_rr_mute_checkBox_toggled);
    connect(form.sub_mute_checkBox, &QCheckBox::toggled, this,
            &Sound_Page::on_sub_mute_checkBox_toggled);
    connect(form.treble_gain_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_treble_gain_horizontalSlider_valueChanged);
    connect(form.middle_gain_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_middle_gain_horizontalSlider_valueChanged);
    connect(form.bass_gain_horizontalSlider, &QSlider::valueChanged, this,
            &Sound_Page::on_bass_gain_horizontalSlider_valueChanged);
    connect(form.treble_cf_comboBox, &QComboBox::currentIndexChanged, this,
            &Sound_Page::on_treble_cf_comboBox_currentIndexChanged);
    connect(form.middle_cf_comboBox, &QComboBox::currentIndexChanged, this,
            &Sound_Page::on_middle_cf_comboBox_currentIndexChanged);
    connect(form.middle_qf_comboBox, &QComboBox::currentIndexChanged, this,
            &Sound_Page::on_middle_qf_comboBox_currentIndexChanged);
    connect(form.bass_cf_comboBox, &QComboBox::currentIndexChanged, this,
            &Sound_Page::on_bass_cf_comboBox_currentIndexChanged);
    connect(form.bass_qf_comboBox, &QComboBox::currentIndexChanged, this,
            &Sound_Page::on_bass_qf_comboBox_currentIndexChanged);
    connect(form.sub_cut_off_comboBox, &QComboBox::currentIndexChanged, this,
            &Sound_Page::on_sub_cut_off_comboBox_currentIndexChanged);
    fill_sound_combo_boxes(); // after the connections: the selectors take their first entry
}

void Sound_Page::fill_sound_combo_boxes() {
    form.bass_cf_comboBox->insertItems(0, {tr("60 Hz"), tr("80 Hz"), tr("100 Hz"), tr("200 Hz")});
    form.bass_qf_comboBox->insertItems(0, {tr("1.0"), tr("1.25"), tr("1.5"), tr("2.0")});
    form.middle_cf_comboBox->insertItems(
        0, {tr("500 Hz"), tr("1000 Hz"), tr("1500 Hz"), tr("2500 Hz")});
    form.middle_qf_comboBox->insertItems(0, {tr("0.5"), tr("0.75"), tr("1"), tr("1.25")});
    form.treble_cf_comboBox->insertItems(
        0, {tr("10.0 kHz"), tr("12.5 kHz"), tr("15.0 kHz"), tr("17.5 kHz")});
    form.sub_cut_off_comboBox->insertItems(0,
                                           {tr("flat"), tr("80 Hz"), tr("120 Hz"), tr("160 Hz")});
}

void Sound_Page::sound_read(Reply_Bytes reply) {
    std::copy_n(reply.begin(), sound_image.size(), sound_image.begin());
    sound_image_read = true;
}

// Every pass writes the whole image back, once it was read in this connection.
Cycle_Step Sound_Page::write_sound() {
    if (!sound_image_read) {
        return Cycle_Step::go_on;
    }
    const bool written = board.tell(CMD_WRITE_SOUND, [this](std::span<std::uint8_t> request) {
        std::copy(sound_image.begin(), sound_image.end(), request.begin());
    });
    return written ? Cycle_Step::go_on : Cycle_Step::cut_short;
}

// A user's change: the field changes and the registers that hold it are recomposed. While
// the program fills the controls itself, nothing changes.
void Sound_Page::edit_sound(const std::function<void(Sound_Fields&)>& change,
                            std::initializer_list<std::size_t> registers) {
    if (board.updating_controls()) {
        return;
    }
    change(sound_fields);
    for (const std::size_t byte : registers) {
        recompose_sound_byte(sound_fields, byte, sound_image);
    }
}

void Sound_Page::edit_sound_index(std::uint8_t Sound_Fields::*field, int index,
                                  std::initializer_list<std::size_t> registers) {
    if (index < 0) {
        return; // an emptied selector selects nothing
    }
    edit_sound([=](Sound_Fields& f) { f.*field = static_cast<std::uint8_t>(index); }, registers);
}

void Sound_Page::show_db(QLineEdit* field, int value) {
    field->setText(QString::number(value) + tr(" db"));
}

void Sound_Page::edit_output_level(Sound_Output output, QLineEdit* field, int db) {
    show_db(field, db);
    edit_sound([=](Sound_Fields& f) { f.output(output).code = encode_attenuation(db); },
               {output_register[static_cast<std::size_t>(output)]});
}

void Sound_Page::edit_output_mute(Sound_Output output, bool mute) {
    edit_sound([=](Sound_Fields& f) { f.output(output).mute = mute; },
               {output_register[static_cast<std::size_t>(output)]});
}

void Sound_Page::edit_main_input(std::uint8_t code) {
    edit_sound([=](Sound_Fields& f) { f.main_input_code = code; }, {sound_byte::main_source});
}

void Sound_Page::edit_second_input(std::uint8_t code) {
    edit_sound([=](Sound_Fields& f) { f.second_input_code = code; }, {sound_byte::second_source});
}

std::array<QRadioButton*, 4> Sound_Page::main_input_buttons() const {
    return {form.input_1_radioButton, form.input_2_radioButton, form.input_3_radioButton,
            form.input_4_radioButton};
}

std::array<QRadioButton*, 4> Sound_Page::second_input_buttons() const {
    return {form.sec_input_1_radioButton, form.sec_input_2_radioButton,
            form.sec_input_3_radioButton, form.sec_input_4_radioButton};
}

// Runs inside the first-connect sequence with updating_controls set, right after the image
// was read: the slider handlers only refresh their texts, the soft-mute handler alone
// rewrites its byte.
void Sound_Page::fill_sound_controls() {
    for (QWidget* w :
         {static_cast<QWidget*>(form.pri_source_groupBox),
          static_cast<QWidget*>(form.sec_source_groupBox), static_cast<QWidget*>(form.sub_groupBox),
          static_cast<QWidget*>(form.sec_source_gain_groupBox),
          static_cast<QWidget*>(form.rear_speaker_source_comboBox)}) {
        w->setEnabled(true);
    }
    // Only inputs 2 and 3 are wired on the board; 1 and 4 stay out of reach for the run.
    for (const auto& buttons : {main_input_buttons(), second_input_buttons()}) {
        buttons.front()->setEnabled(false);
        buttons[input_4_button]->setEnabled(false);
    }

    sound_fields = decode_sound_image(sound_image);
    const Sound_Fields& f = sound_fields;
    if (const int input = source_code::input_of(f.main_input_code); input >= 0) {
        main_input_buttons()[static_cast<std::size_t>(input)]->setChecked(true);
    }
    form.autozero_checkBox->setChecked(!f.autozero_off);
    form.input_gain_horizontalSlider->setValue(f.main_input_gain);
    form.volume_mute_checkBox->setChecked(f.volume_mute);
    form.volume_horizontalSlider->setValue(decode_attenuation(f.volume_code));
    form.soft_mute_checkBox->setChecked(!f.soft_mute_off);
    form.hard_mute_checkBox->setChecked(f.hard_mute);

    const std::array<QSlider*, sound_output_count> levels{
        form.fl_horizontalSlider, form.fr_horizontalSlider, form.rl_horizontalSlider,
        form.rr_horizontalSlider, form.sub_horizontalSlider};
    const std::array<QCheckBox*, sound_output_count> mutes{
        form.fl_mute_checkBox, form.fr_mute_checkBox, form.rl_mute_checkBox, form.rr_mute_checkBox,
        form.sub_mute_checkBox};
    for (std::size_t k = 0; k < sound_output_count; ++k) {
        levels[k]->setValue(decode_attenuation(f.outputs[k].code));
        mutes[k]->setChecked(f.outputs[k].mute);
    }

    form.treble_gain_horizontalSlider->setValue(decode_tone_gain(f.treble_gain_code));
    form.treble_cf_comboBox->setCurrentIndex(f.treble_center_index);
    form.middle_gain_horizontalSlider->setValue(decode_tone_gain(f.middle_gain_code));
    form.middle_qf_comboBox->setCurrentIndex(f.middle_q_index);
    form.bass_gain_horizontalSlider->setValue(decode_tone_gain(f.bass_gain_code));
    form.bass_qf_comboBox->setCurrentIndex(f.bass_q_index);
    form.sub_cut_off_comboBox->setCurrentIndex(f.subwoofer_cutoff_index);
    form.middle_cf_comboBox->setCurrentIndex(f.middle_center_index);
    form.bass_cf_comboBox->setCurrentIndex(f.bass_center_index);

    form.rear_speaker_source_comboBox->setCurrentIndex(f.rear_source_index);
    form.sec_input_gain_horizontalSlider->setValue(f.second_input_gain);
    const int second = source_code::input_of(f.second_input_code);
    (second >= 0 ? second_input_buttons()[static_cast<std::size_t>(second)]
                 : form.sec_input_mute_radioButton)
        ->setChecked(true);
}

void Sound_Page::on_volume_horizontalSlider_valueChanged(int value) {
    show_db(form.volume_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.volume_code = encode_attenuation(value); },
               {sound_byte::volume});
}

void Sound_Page::on_volume_mute_checkBox_toggled(bool checked) {
    edit_sound([=](Sound_Fields& f) { f.volume_mute = checked; }, {sound_byte::volume});
}

void Sound_Page::on_hard_mute_checkBox_toggled(bool checked) {
    edit_sound([=](Sound_Fields& f) { f.hard_mute = checked; }, {sound_byte::hard_mute});
}

// Also while the image is read back: the byte is then rewritten whole, as 0xFE or 0xFF.
void Sound_Page::on_soft_mute_checkBox_toggled(bool checked) {
    sound_fields.soft_mute_off = !checked;
    recompose_sound_byte(sound_fields, sound_byte::soft_mute, sound_image);
}

void Sound_Page::on_input_gain_horizontalSlider_valueChanged(int value) {
    show_db(form.input_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.main_input_gain = static_cast<std::uint8_t>(value); },
               {sound_byte::main_source});
}

void Sound_Page::on_input_1_radioButton_clicked() {
    edit_main_input(source_code::input_1);
}
void Sound_Page::on_input_2_radioButton_clicked() {
    edit_main_input(source_code::input_2);
}
void Sound_Page::on_input_3_radioButton_clicked() {
    edit_main_input(source_code::input_3);
}
void Sound_Page::on_input_4_radioButton_clicked() {
    edit_main_input(source_code::input_4);
}

void Sound_Page::on_autozero_checkBox_toggled(bool checked) {
    edit_sound([=](Sound_Fields& f) { f.autozero_off = !checked; }, {sound_byte::main_source});
}

void Sound_Page::on_sec_input_1_radioButton_clicked() {
    edit_second_input(source_code::input_1);
}
void Sound_Page::on_sec_input_2_radioButton_clicked() {
    edit_second_input(source_code::input_2);
}
void Sound_Page::on_sec_input_3_radioButton_clicked() {
    edit_second_input(source_code::input_3);
}
void Sound_Page::on_sec_input_4_radioButton_clicked() {
    edit_second_input(source_code::input_4);
}
void Sound_Page::on_sec_input_mute_radioButton_clicked() {
    edit_second_input(source_code::muted);
}

void Sound_Page::on_sec_input_gain_horizontalSlider_valueChanged(int value) {
    show_db(form.sec_input_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.second_input_gain = static_cast<std::uint8_t>(value); },
               {sound_byte::second_source});
}

void Sound_Page::on_rear_speaker_source_comboBox_currentIndexChanged(int index) {
    edit_sound_index(&Sound_Fields::rear_source_index, index, {sound_byte::second_source});
}

void Sound_Page::on_fl_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::front_left, form.fl_lineEdit, value);
}
void Sound_Page::on_fr_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::front_right, form.fr_lineEdit, value);
}
void Sound_Page::on_rl_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::rear_left, form.rl_lineEdit, value);
}
void Sound_Page::on_rr_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::rear_right, form.rr_lineEdit, value);
}
void Sound_Page::on_sub_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::subwoofer, form.sub_lineEdit, value);
}

void Sound_Page::on_fl_mute_checkBox_toggled(bool checked) {
    edit_output_mute(Sound_Output::front_left, checked);
}
void Sound_Page::on_fr_mute_checkBox_toggled(bool checked) {
    edit_output_mute(Sound_Output::front_right, checked);
}
void Sound_Page::on_rl_mute_checkBox_toggled(bool checked) {
    edit_output_mute(Sound_Output::rear_left, checked);
}
void Sound_Page::on_rr_mute_checkBox_toggled(bool checked) {
    edit_output_mute(Sound_Output::rear_right, checked);
}
void Sound_Page::on_sub_mute_checkBox_toggled(bool checked) {
    edit_output_mute(Sound_Output::subwoofer, checked);
}

void Sound_Page::on_treble_gain_horizontalSlider_valueChanged(int value) {
    show_db(form.treble_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.treble_gain_code = encode_tone_gain(value); },
               {sound_byte::treble});
}
void Sound_Page::on_middle_gain_horizontalSlider_valueChanged(int value) {
    show_db(form.middle_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.middle_gain_code = encode_tone_gain(value); },
               {sound_byte::middle, sound_byte::frequencies});
}
void Sound_Page::on_bass_gain_horizontalSlider_valueChanged(int value) {
    show_db(form.bass_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.bass_gain_code = encode_tone_gain(value); },
               {sound_byte::bass, sound_byte::frequencies});
}

void Sound_Page::on_treble_cf_comboBox_currentIndexChanged(int index) {
    edit_sound_index(&Sound_Fields::treble_center_index, index, {sound_byte::treble});
}
void Sound_Page::on_middle_cf_comboBox_currentIndexChanged(int index) {
    edit_sound_index(&Sound_Fields::middle_center_index, index,
                     {sound_byte::middle, sound_byte::frequencies});
}
void Sound_Page::on_middle_qf_comboBox_currentIndexChanged(int index) {
    edit_sound_index(&Sound_Fields::middle_q_index, index,
                     {sound_byte::middle, sound_byte::frequencies});
}
void Sound_Page::on_bass_cf_comboBox_currentIndexChanged(int index) {
    edit_sound_index(&Sound_Fields::bass_center_index, index,
                     {sound_byte::bass, sound_byte::frequencies});
}
void Sound_Page::on_bass_qf_comboBox_currentIndexChanged(int index) {
    edit_sound_index(&Sound_Fields::bass_q_index, index,
                     {sound_byte::bass, sound_byte::frequencies});
}
void Sound_Page::on_sub_cut_off_comboBox_currentIndexChanged(int index) {
    edit_sound_index(&Sound_Fields::subwoofer_cutoff_index, index,
                     {sound_byte::bass, sound_byte::frequencies});
}

// The rear outputs playing the secondary source move with the front ones instead of the master
// volume, all five together or none.
void Sound_Page::volume_step(int step) {
    constexpr std::uint8_t rear_plays_secondary = 1;
    constexpr std::uint8_t last_secondary_input = 4; // codes above it mute the secondary source
    if (sound_fields.rear_source_index != rear_plays_secondary ||
        sound_fields.second_input_code > last_secondary_input) {
        form.volume_horizontalSlider->setValue(form.volume_horizontalSlider->value() + step);
        return;
    }
    const std::array<QSlider*, 5> outputs{form.fl_horizontalSlider, form.fr_horizontalSlider,
                                          form.rl_horizontalSlider, form.rr_horizontalSlider,
                                          form.sub_horizontalSlider};
    for (const QSlider* slider : outputs) {
        if (slider->value() == (step > 0 ? slider->maximum() : slider->minimum())) {
            return;
        }
    }
    for (QSlider* slider : outputs) {
        slider->setValue(slider->value() + step);
    }
}

void Sound_Page::subwoofer_step(int step) {
    form.sub_horizontalSlider->setValue(form.sub_horizontalSlider->value() + step);
}

void Sound_Page::toggle_hard_mute() {
    form.hard_mute_checkBox->toggle();
}
