#pragma once

// The sound page: every control edits one field of the sound processor's registers and
// recomposes the bytes that hold it in the image; the poll writes the whole image back on every
// pass. The image is read back once per connection. Also the volume steps that steering-wheel
// buttons and hot keys take.

#include <QWidget>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>

#include "protocol/board_commands.h"
#include "sound/sound_codec.h"

class QLineEdit;
class QRadioButton;

class QEvent;

namespace Ui {
class Sound_Page;
}

class Sound_Page : public QWidget {
    Q_OBJECT

public:
    Sound_Page(Board_Commands& board, QWidget* parent);
    ~Sound_Page() override;

    // Poll steps.
    void connection_began() { sound_image_read = false; }
    void sound_read(Reply_Bytes reply);
    void fill_sound_controls();
    [[nodiscard]] Task<Cycle_Step> write_sound();

    // One step of the master volume (or of the five outputs when the rear plays the secondary
    // source), of the subwoofer, and the hard mute's switch.
    void volume_step(int step);
    void subwoofer_step(int step);
    void toggle_hard_mute();
    // The master volume slider's value and the hard mute, as the page shows them.
    int volume() const;
    // The processor's controls take edits only while the board is connected.
    void present_connection(bool connected);
    bool hard_mute() const;

protected:
    // The form's texts again in the language now installed.
    void changeEvent(QEvent* event) override;

private slots:
    void on_volume_horizontalSlider_valueChanged(int value);
    void on_volume_mute_checkBox_toggled(bool checked);
    void on_hard_mute_checkBox_toggled(bool checked);
    void on_soft_mute_checkBox_toggled(bool checked);
    void on_input_gain_horizontalSlider_valueChanged(int value);
    void on_input_1_radioButton_clicked();
    void on_input_2_radioButton_clicked();
    void on_input_3_radioButton_clicked();
    void on_input_4_radioButton_clicked();
    void on_autozero_checkBox_toggled(bool checked);
    void on_sec_input_1_radioButton_clicked();
    void on_sec_input_2_radioButton_clicked();
    void on_sec_input_3_radioButton_clicked();
    void on_sec_input_4_radioButton_clicked();
    void on_sec_input_mute_radioButton_clicked();
    void on_sec_input_gain_horizontalSlider_valueChanged(int value);
    void on_rear_speaker_source_comboBox_currentIndexChanged(int index);
    void on_fl_horizontalSlider_valueChanged(int value);
    void on_fr_horizontalSlider_valueChanged(int value);
    void on_rl_horizontalSlider_valueChanged(int value);
    void on_rr_horizontalSlider_valueChanged(int value);
    void on_sub_horizontalSlider_valueChanged(int value);
    void on_fl_mute_checkBox_toggled(bool checked);
    void on_fr_mute_checkBox_toggled(bool checked);
    void on_rl_mute_checkBox_toggled(bool checked);
    void on_rr_mute_checkBox_toggled(bool checked);
    void on_sub_mute_checkBox_toggled(bool checked);
    void on_treble_gain_horizontalSlider_valueChanged(int value);
    void on_middle_gain_horizontalSlider_valueChanged(int value);
    void on_bass_gain_horizontalSlider_valueChanged(int value);
    void on_treble_cf_comboBox_currentIndexChanged(int index);
    void on_middle_cf_comboBox_currentIndexChanged(int index);
    void on_middle_qf_comboBox_currentIndexChanged(int index);
    void on_bass_cf_comboBox_currentIndexChanged(int index);
    void on_bass_qf_comboBox_currentIndexChanged(int index);
    void on_sub_cut_off_comboBox_currentIndexChanged(int index);

private:
    void fill_sound_combo_boxes();
    void edit_sound(const std::function<void(Sound_Fields&)>& change,
                    std::initializer_list<std::size_t> registers);
    void edit_sound_index(std::uint8_t Sound_Fields::*field, int index,
                          std::initializer_list<std::size_t> registers);
    void edit_output_level(Sound_Output output, QLineEdit* field, int db);
    void edit_output_mute(Sound_Output output, bool mute);
    void edit_main_input(std::uint8_t code);
    void edit_second_input(std::uint8_t code);
    void show_db(QLineEdit* field, int value);
    std::array<QRadioButton*, 4> main_input_buttons() const;
    std::array<QRadioButton*, 4> second_input_buttons() const;

    std::unique_ptr<Ui::Sound_Page> ui;
    Board_Commands& board;
    Sound_Fields sound_fields{}; // the one source of the bytes the page edits
    Sound_Image sound_image{};
    bool sound_image_read = false; // never write back an image not read in this connection
};
