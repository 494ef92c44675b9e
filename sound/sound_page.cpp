// The sound tab: every control edits one field of the sound processor's registers and
// recomposes the bytes that hold it in sound_image; the poll writes the whole image back on
// every pass, so nothing is sent from here. The image is read back once per connection.
#include "sound/sound_page.h"

#include "ui_sound_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "protocol/commands.h"

namespace {

constexpr std::size_t input_4_button = 3; // Input 4 in a row of source buttons

} // namespace

Sound_Page::Sound_Page(Board_Commands& board, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Sound_Page>()), board(board) {
    ui->setupUi(this);
    // setupUi has already connected the on_* slots by name, so inserting into each empty selector
    // moves it from index -1 to 0 and runs its currentIndexChanged handler with 0, through
    // edit_sound_index and edit_sound like a user's choice.
    fill_sound_combo_boxes(); // after the connections: the selectors take their first entry
}

Sound_Page::~Sound_Page() = default;

void Sound_Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The base class handles the event first; on a language switch the texts set by the form are
    // taken again in the new language.
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
}

void Sound_Page::present_connection(bool connected) {
    ui->snd_amp_frame->setEnabled(connected);
}

int Sound_Page::volume() const {
    return ui->volume_horizontalSlider->value();
}

bool Sound_Page::hard_mute() const {
    return ui->hard_mute_checkBox->isChecked();
}

void Sound_Page::fill_sound_combo_boxes() {
    // The position of each entry is the index edit_sound_index stores in the matching Sound_Fields
    // member and the index fill_sound_controls selects, so the entries must keep this order.
    ui->bass_cf_comboBox->insertItems(0, {tr("60 Hz"), tr("80 Hz"), tr("100 Hz"), tr("200 Hz")});
    ui->bass_qf_comboBox->insertItems(0, {tr("1.0"), tr("1.25"), tr("1.5"), tr("2.0")});
    ui->middle_cf_comboBox->insertItems(
        0, {tr("500 Hz"), tr("1000 Hz"), tr("1500 Hz"), tr("2500 Hz")});
    ui->middle_qf_comboBox->insertItems(0, {tr("0.5"), tr("0.75"), tr("1"), tr("1.25")});
    ui->treble_cf_comboBox->insertItems(
        0, {tr("10.0 kHz"), tr("12.5 kHz"), tr("15.0 kHz"), tr("17.5 kHz")});
    ui->sub_cut_off_comboBox->insertItems(0, {tr("flat"), tr("80 Hz"), tr("120 Hz"), tr("160 Hz")});
}

void Sound_Page::sound_read(Reply_Bytes reply) {
    // Copies exactly sound_image.size() bytes, so the reply must carry at least that many. The
    // fields are not decoded here; fill_sound_controls does that from the image.
    std::copy_n(reply.begin(), sound_image.size(), sound_image.begin());
    // Without this flag write_sound skips the exchange on every pass.
    sound_image_read = true;
}

// Every pass writes the whole image back, once it was read in this connection.
Task<Cycle_Step> Sound_Page::write_sound() {
    if (!sound_image_read) {
        co_return Cycle_Step::go_on;
    }
    const bool written =
        co_await board.tell(CMD_WRITE_SOUND, [this](std::span<std::uint8_t> request) {
            // The whole image fills the front of the request on each pass, unchanged bytes
            // together with edited ones.
            std::copy(sound_image.begin(), sound_image.end(), request.begin());
        });
    // A write the board did not take returns cut_short to the caller; the image stays as edited,
    // so the next pass sends it again.
    co_return written ? Cycle_Step::go_on : Cycle_Step::cut_short;
}

// A user's change: the field changes and the registers that hold it are recomposed. While
// the program fills the controls itself, nothing changes.
void Sound_Page::edit_sound(const std::function<void(Sound_Fields&)>& change,
                            std::initializer_list<std::size_t> registers) {
    // During the program's own fill every slider and checkbox handler still runs; this return
    // keeps those calls from changing sound_fields and the image, while show_db, called before
    // edit_sound, still updates the texts.
    if (board.updating_controls()) {
        return;
    }
    change(sound_fields);
    // The field changes first; each listed byte is then rebuilt from the whole of sound_fields, so
    // a byte that holds several fields keeps their other values. A middle-gain edit, for example,
    // rebuilds both sound_byte::middle and sound_byte::frequencies.
    for (const std::size_t byte : registers) {
        recompose_sound_byte(sound_fields, byte, sound_image);
    }
}

void Sound_Page::edit_sound_index(std::uint8_t Sound_Fields::*field, int index,
                                  std::initializer_list<std::size_t> registers) {
    if (index < 0) {
        return; // an emptied selector selects nothing
    }
    // The selector's index itself is stored, narrowed to a byte; the selectors filled in this
    // class hold four entries, so 0 to 3.
    edit_sound([=](Sound_Fields& f) { f.*field = static_cast<std::uint8_t>(index); }, registers);
}

void Sound_Page::show_db(QLineEdit* field, int value) {
    // Shows the raw slider value with a translated suffix: -20 becomes "-20 db".
    field->setText(QString::number(value) + tr(" db"));
}

void Sound_Page::edit_output_level(Sound_Output output, QLineEdit* field, int db) {
    // The text follows the slider even during the program's fill, since it is set before
    // edit_sound's check.
    show_db(field, db);
    // An output's level and its mute flag go to the same register, looked up by the output's
    // position in output_register, so this and edit_output_mute rebuild that one byte.
    edit_sound([=](Sound_Fields& f) { f.output(output).code = encode_attenuation(db); },
               {output_register[static_cast<std::size_t>(output)]});
}

void Sound_Page::edit_output_mute(Sound_Output output, bool mute) {
    edit_sound([=](Sound_Fields& f) { f.output(output).mute = mute; },
               {output_register[static_cast<std::size_t>(output)]});
}

void Sound_Page::edit_main_input(std::uint8_t code) {
    // The main source byte also holds the input gain and the autozero flag, whose handlers rebuild
    // the same byte.
    edit_sound([=](Sound_Fields& f) { f.main_input_code = code; }, {sound_byte::main_source});
}

void Sound_Page::edit_second_input(std::uint8_t code) {
    edit_sound([=](Sound_Fields& f) { f.second_input_code = code; }, {sound_byte::second_source});
}

std::array<QRadioButton*, 4> Sound_Page::main_input_buttons() const {
    // Ordered input 1 to 4, the order of the index source_code::input_of returns, which
    // fill_sound_controls uses to pick a button.
    return {ui->input_1_radioButton, ui->input_2_radioButton, ui->input_3_radioButton,
            ui->input_4_radioButton};
}

std::array<QRadioButton*, 4> Sound_Page::second_input_buttons() const {
    return {ui->sec_input_1_radioButton, ui->sec_input_2_radioButton, ui->sec_input_3_radioButton,
            ui->sec_input_4_radioButton};
}

// Runs inside the first-connect sequence with updating_controls set, right after the image
// was read: the slider handlers only refresh their texts, the soft-mute handler alone
// rewrites its byte.
void Sound_Page::fill_sound_controls() {
    for (QWidget* w :
         {static_cast<QWidget*>(ui->pri_source_groupBox),
          static_cast<QWidget*>(ui->sec_source_groupBox), static_cast<QWidget*>(ui->sub_groupBox),
          static_cast<QWidget*>(ui->sec_source_gain_groupBox),
          static_cast<QWidget*>(ui->rear_speaker_source_comboBox)}) {
        w->setEnabled(true);
    }
    // Only inputs 2 and 3 are wired on the board; 1 and 4 stay out of reach for the run.
    for (const auto& buttons : {main_input_buttons(), second_input_buttons()}) {
        buttons.front()->setEnabled(false);
        // front() is input 1 and index 3 is input 4; setChecked below still works on these
        // disabled buttons when the image selects one of them.
        buttons[input_4_button]->setEnabled(false);
    }

    sound_fields = decode_sound_image(sound_image);
    const Sound_Fields& f = sound_fields;
    // A code that is none of inputs 1 to 4 gives a negative result; then no main button is checked
    // and the one checked before stays checked.
    if (const int input = source_code::input_of(f.main_input_code); input >= 0) {
        main_input_buttons()[static_cast<std::size_t>(input)]->setChecked(true);
    }
    // The box shows autozero on while the field stores it off, hence the inversion; soft mute
    // below is stored the same way.
    ui->autozero_checkBox->setChecked(!f.autozero_off);
    ui->input_gain_horizontalSlider->setValue(f.main_input_gain);
    ui->volume_mute_checkBox->setChecked(f.volume_mute);
    ui->volume_horizontalSlider->setValue(decode_attenuation(f.volume_code));
    // toggled fires only when the check state really changes, so the soft-mute byte is rewritten
    // only when the image's value differs from the box's.
    ui->soft_mute_checkBox->setChecked(!f.soft_mute_off);
    ui->hard_mute_checkBox->setChecked(f.hard_mute);

    const std::array<QSlider*, sound_output_count> levels{
        ui->fl_horizontalSlider, ui->fr_horizontalSlider, ui->rl_horizontalSlider,
        ui->rr_horizontalSlider, ui->sub_horizontalSlider};
    const std::array<QCheckBox*, sound_output_count> mutes{
        ui->fl_mute_checkBox, ui->fr_mute_checkBox, ui->rl_mute_checkBox, ui->rr_mute_checkBox,
        ui->sub_mute_checkBox};
    for (std::size_t k = 0; k < sound_output_count; ++k) {
        levels[k]->setValue(decode_attenuation(f.outputs[k].code));
        mutes[k]->setChecked(f.outputs[k].mute);
    }

    ui->treble_gain_horizontalSlider->setValue(decode_tone_gain(f.treble_gain_code));
    ui->treble_cf_comboBox->setCurrentIndex(f.treble_center_index);
    ui->middle_gain_horizontalSlider->setValue(decode_tone_gain(f.middle_gain_code));
    ui->middle_qf_comboBox->setCurrentIndex(f.middle_q_index);
    ui->bass_gain_horizontalSlider->setValue(decode_tone_gain(f.bass_gain_code));
    ui->bass_qf_comboBox->setCurrentIndex(f.bass_q_index);
    ui->sub_cut_off_comboBox->setCurrentIndex(f.subwoofer_cutoff_index);
    ui->middle_cf_comboBox->setCurrentIndex(f.middle_center_index);
    ui->bass_cf_comboBox->setCurrentIndex(f.bass_center_index);

    ui->rear_speaker_source_comboBox->setCurrentIndex(f.rear_source_index);
    ui->sec_input_gain_horizontalSlider->setValue(f.second_input_gain);
    // A negative result, as for the muted code, checks the separate mute button instead of an
    // input.
    const int second = source_code::input_of(f.second_input_code);
    (second >= 0 ? second_input_buttons()[static_cast<std::size_t>(second)]
                 : ui->sec_input_mute_radioButton)
        ->setChecked(true);
}

void Sound_Page::on_volume_horizontalSlider_valueChanged(int value) {
    show_db(ui->volume_lineEdit, value);
    // The slider holds dB; encode_attenuation turns it into the code that shares the volume byte
    // with the mute flag.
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
    // This skips edit_sound and its updating_controls check, so the byte is rebuilt during the
    // fill as well.
    sound_fields.soft_mute_off = !checked;
    recompose_sound_byte(sound_fields, sound_byte::soft_mute, sound_image);
}

void Sound_Page::on_input_gain_horizontalSlider_valueChanged(int value) {
    show_db(ui->input_lineEdit, value);
    // The slider value is stored as it is, narrowed to a byte, with no encoding step.
    edit_sound([=](Sound_Fields& f) { f.main_input_gain = static_cast<std::uint8_t>(value); },
               {sound_byte::main_source});
}

void Sound_Page::on_input_1_radioButton_clicked() {
    // clicked comes only from the user, not from setChecked during the fill, so the main source
    // changes only on a real click.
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
    show_db(ui->sec_input_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.second_input_gain = static_cast<std::uint8_t>(value); },
               {sound_byte::second_source});
}

void Sound_Page::on_rear_speaker_source_comboBox_currentIndexChanged(int index) {
    // The selector's index is stored as it is; index 1 is the value volume_step reads as the rear
    // outputs playing the secondary source.
    edit_sound_index(&Sound_Fields::rear_source_index, index, {sound_byte::second_source});
}

void Sound_Page::on_fl_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::front_left, ui->fl_lineEdit, value);
}
void Sound_Page::on_fr_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::front_right, ui->fr_lineEdit, value);
}
void Sound_Page::on_rl_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::rear_left, ui->rl_lineEdit, value);
}
void Sound_Page::on_rr_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::rear_right, ui->rr_lineEdit, value);
}
void Sound_Page::on_sub_horizontalSlider_valueChanged(int value) {
    edit_output_level(Sound_Output::subwoofer, ui->sub_lineEdit, value);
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
    show_db(ui->treble_lineEdit, value);
    edit_sound([=](Sound_Fields& f) { f.treble_gain_code = encode_tone_gain(value); },
               {sound_byte::treble});
}
void Sound_Page::on_middle_gain_horizontalSlider_valueChanged(int value) {
    show_db(ui->middle_lineEdit, value);
    // Every middle, bass and subwoofer edit also rebuilds the frequencies byte, so both bytes are
    // recomposed here.
    edit_sound([=](Sound_Fields& f) { f.middle_gain_code = encode_tone_gain(value); },
               {sound_byte::middle, sound_byte::frequencies});
}
void Sound_Page::on_bass_gain_horizontalSlider_valueChanged(int value) {
    show_db(ui->bass_lineEdit, value);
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
    // The master volume moves unless the rear plays the secondary source and that source is not
    // muted: rear index 0, or a secondary code above 4, takes this branch.
    if (sound_fields.rear_source_index != rear_plays_secondary ||
        sound_fields.second_input_code > last_secondary_input) {
        // QSlider clamps the value to its range, so a step past either end leaves the slider at
        // that end.
        ui->volume_horizontalSlider->setValue(ui->volume_horizontalSlider->value() + step);
        return;
    }
    const std::array<QSlider*, 5> outputs{ui->fl_horizontalSlider, ui->fr_horizontalSlider,
                                          ui->rl_horizontalSlider, ui->rr_horizontalSlider,
                                          ui->sub_horizontalSlider};
    for (const QSlider* slider : outputs) {
        // If any of the five already sits at the end the step heads for, none of them moves, so
        // their differences stay as they were.
        if (slider->value() == (step > 0 ? slider->maximum() : slider->minimum())) {
            return;
        }
    }
    for (QSlider* slider : outputs) {
        // Each setValue runs that slider's handler, which rebuilds the output's register through
        // edit_output_level.
        slider->setValue(slider->value() + step);
    }
}

void Sound_Page::subwoofer_step(int step) {
    // Clamped to the slider's range; the slider's handler rebuilds the subwoofer register.
    ui->sub_horizontalSlider->setValue(ui->sub_horizontalSlider->value() + step);
}

void Sound_Page::toggle_hard_mute() {
    // toggle emits toggled, so this goes through on_hard_mute_checkBox_toggled and edit_sound like
    // a click.
    ui->hard_mute_checkBox->toggle();
}
