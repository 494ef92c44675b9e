#pragma once

// A write the board did not take is said on the status line, once, until the same write goes
// through: the page's Apply stays enabled meanwhile, so the edit is not lost in silence.

#include <QString>

#include "protocol/status_notes.h"

class Write_Report {
public:
    Write_Report(Status_Note_Setter set_status_note, Status_Note note)
        : set_status_note(std::move(set_status_note)), note(note) {}

    // `what`: what the write carried ("настройки питания"). `connected`: whether a board is
    // there after the write: one unplugged meanwhile is closed by the exchange that found it
    // gone, and named as not connected rather than late. Returns `written`.
    bool operator()(const QString& what, bool connected, bool written) const;

private:
    Status_Note_Setter set_status_note;
    Status_Note note;
};
