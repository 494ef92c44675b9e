#pragma once

// A software CAN timer as the user sets it and the settings file keeps it.

#include <QString>

struct Software_Timer_Settings {
    QString message;       // frame text sent on every tick
    int interval_ms = 100; // as stored: the spin box clamps it
    bool enabled = false;

    friend bool operator==(const Software_Timer_Settings&,
                           const Software_Timer_Settings&) = default;
};
