#pragma once

// What the head-unit emulation of the wheel buttons asks of the CAN tools: the display text it
// sends and counts, the preset of triggers and timers a profile puts in place, and the one-shot
// triggers armed again when its dialogue starts over. The tools page offers it; the shell hands
// it to the buttons page, which sees no page.

#include "can/display_text.h"

class Head_Unit_Tools {
public:
    virtual Display_Text& display_text() = 0;
    // Sends the next block of the queued display text; true while lines remain after it.
    [[nodiscard]] virtual bool can_text_queue_send() = 0;
    // The head unit's triggers and timers in place of the tools' own.
    virtual void load_head_unit_preset() = 0;
    // Switches every one-shot trigger on again.
    virtual void enable_all_one_shots() = 0;

protected:
    Head_Unit_Tools() = default;
    ~Head_Unit_Tools() = default;
    Head_Unit_Tools(const Head_Unit_Tools&) = default;
    Head_Unit_Tools& operator=(const Head_Unit_Tools&) = default;
};
