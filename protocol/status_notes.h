#pragma once

// What the pages could not do, on the window's status line until the same one does it without
// fault. The shell keeps the line; a page sets its notes through the function it is handed.

#include <QString>
#include <cstdint>
#include <functional>

enum class Status_Note : std::uint8_t {
    // The frame text senders, in the order of Send_Origin.
    mass_send,
    timer_1,
    timer_2,
    timer_3,
    trigger,
    display_text,
    send_group,      // the "Send Message" group
    display_refused, // a display text with a line too long for a frame
    queue_full,      // the send queue could not take a text
    keys_dropped,    // the key typist could not take an action
    hot_keys_refused,
    count
};

// An empty text clears the note.
using Status_Note_Setter = std::function<void(Status_Note note, const QString& text)>;
