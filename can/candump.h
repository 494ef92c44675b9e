#pragma once

// candump's lines, as Linux CAN tools write them: the log form of `candump -l`
// ("(1.234567) can0 123#DEADBEEF", 3 hex digits for an 11-bit identifier and 8 for a 29-bit
// one, "R" for a remote frame) and the plain form ("can0  123   [4]  DE AD BE EF", with or
// without a "(time)" before it).

#include <QStringView>
#include <optional>

#include "can/can_frame.h"

struct Candump_Frame {
    std::optional<double> time_s; // the line's time stamp, when it has one
    CanFrame frame;
};

// One line's frame; nullopt for a line that is not one (CAN FD frames among them).
std::optional<Candump_Frame> read_candump_line(QStringView line);
