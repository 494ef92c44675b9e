#pragma once

// What the pages could not do, on the window's status line until the same one does it without
// fault. The shell keeps the line; a page sets its notes through the function it is handed.

#include <QString>
#include <cstdint>
#include <functional>

#include "can/can_send_queue.h"

enum class Status_Note : std::uint8_t {
    // one for each Send_Origin first, in its order: see send_note
    send_group = static_cast<std::uint8_t>(Send_Origin::count), // the "Send Message" group
    display_refused,     // a display text with a line too long for a frame
    queue_full,          // the send queue could not take a text
    mass_send_waiting,   // Mass Send's lines that wait behind those going out
    keys_dropped,        // the key typist could not take an action
    keys_no_way,         // the session offers no way to type key actions
    keys_untypable,      // characters of an action the desktop's layout lacks
    keys_not_understood, // parts of an action the key syntax does not know
    hot_keys_refused,    // hot keys another program holds or the keyboard lacks
    player_missing,      // a media player action found no player, or the player refused it
    can_log_failed,      // the CAN log could not be opened or written
    board_not_answering, // the board is there but its replies do not come in time
    reading_settings,    // the connection's first cycle reads the board's settings
    frames_set_aside,    // frames from before the connection that ran no action
    // writes the board did not take, each until the same write goes through
    power_config_write,
    service_write,
    eeprom_reset_write,
    brightness_write,
    hw_triggers_write,
    hw_timers_write,
    filters_write,
    count
};

// A note that tells of a fault, which the debug channel hears of too; the others say what the
// program is doing.
constexpr bool status_note_is_fault(Status_Note note) {
    return note != Status_Note::reading_settings && note != Status_Note::mass_send_waiting &&
           note != Status_Note::frames_set_aside;
}

// The note of a frame text sender.
constexpr Status_Note send_note(Send_Origin origin) {
    return static_cast<Status_Note>(origin);
}

// An empty text clears the note.
using Status_Note_Setter = std::function<void(Status_Note note, const QString& text)>;
