// Vehicle profiles: the four mode buttons, the head-unit emulation's preset and start-up, and
// the profile's reading of every received frame.
#include "buttons/buttons_page.h"

#include "ui_buttons_page.h"

#include <QCheckBox>
#include <QPushButton>

void Buttons_Page::select_vehicle_mode(int mode, QPushButton* clicked) {
    apply_vehicle_mode(mode);
    clicked->setEnabled(false); // the poll tail enables the others
    vehicle_mode_shown.forget();
}

void Buttons_Page::on_canGenericMode_pushButton_clicked() {
    select_vehicle_mode(vehicle_generic, ui->canGenericMode_pushButton);
}

void Buttons_Page::on_canVolkswagenMode_pushButton_clicked() {
    select_vehicle_mode(vehicle_volkswagen, ui->canVolkswagenMode_pushButton);
}

void Buttons_Page::on_canOpelMode_pushButton_clicked() {
    select_vehicle_mode(vehicle_opel, ui->canOpelMode_pushButton);
}

void Buttons_Page::on_canVolvoMode_pushButton_clicked() {
    select_vehicle_mode(vehicle_volvo, ui->canVolvoMode_pushButton);
}

void Buttons_Page::on_can_head_unit_checkBox_toggled(bool checked) {
    if (board.updating_controls()) {
        return;
    }
    apply_vehicle_mode(checked ? vehicle_volkswagen : vehicle_generic);
}

// The bus's state, every cycle: the head unit starts each time the bus becomes active.
void Buttons_Page::bus_state(bool active) {
    bus_on = active;
    if (!active && learner.running()) {
        learn_interrupt(tr("Шина CAN остановлена: обучение прервано. Строка не добавлена."));
    }
    if (!active) {
        vehicle.head_unit_start_pending = true;
    } else if (vehicle.vehicle_mode == vehicle_volkswagen && vehicle.head_unit_start_pending) {
        head_unit_start_sequence();
    }
}

void Buttons_Page::show_vehicle_mode() {
    if (!vehicle_mode_shown.changed(vehicle.vehicle_mode)) {
        return;
    }
    const std::array<QPushButton*, 4> buttons{
        ui->canGenericMode_pushButton, ui->canVolkswagenMode_pushButton, ui->canOpelMode_pushButton,
        ui->canVolvoMode_pushButton};
    for (std::size_t mode = 0; mode < buttons.size(); ++mode) {
        buttons[mode]->setEnabled(static_cast<int>(mode) != vehicle.vehicle_mode);
    }
}

// Another profile leaves the triggers, timers and display queue as they are; Volkswagen puts its
// preset in their place.
void Buttons_Page::apply_vehicle_mode(int mode) {
    vehicle.vehicle_mode = mode;
    if (mode != vehicle_volkswagen) {
        vehicle.head_unit_start_pending = true;
        return;
    }
    head_unit.load_head_unit_preset();
    vehicle.head_unit_start_pending = true;
}

// Once each time the bus becomes active: the dialogue with the display starts over.
void Buttons_Page::head_unit_start_sequence() {
    head_unit.enable_all_one_shots();
    vehicle.vw_source_active = false;
    bus.send_text(head_unit_start_frame, Send_Origin::display_text);
    head_unit.display_text().set_counter(head_unit_start_counter);
    vehicle.head_unit_start_pending = false;
}

void Buttons_Page::vehicle_frame_reaction(const CanFrame& frame, std::uint32_t id,
                                          QStringView text) {
    if (learner.running()) {
        learner.take(frame, board.now_ms());
    }
    vehicle.frame_reaction(
        frame, id, text,
        {can_buttons, can_buttons_start_byte, button_press, head_unit.display_text()},
        vehicle_effects);
}
