#pragma once

// Opens the way key actions go to the desktop: asks the session what it is and offers, chooses
// (buttons/key_route.h) and opens that way's player; a way that will not open after all is
// taken as not offered, and the choice made again.

#include <QString>
#include <memory>

#include "buttons/key_route.h"
#include "buttons/key_typing.h"

struct Opened_Key_Way {
    std::unique_ptr<Key_Player> player; // null: actions type nothing
    Key_Route_Choice choice;
    Session_Facts facts;
    QString uinput_error; // why /dev/uinput did not open, when it did not
};

// `forced`: the settings file's way, nullopt to choose from the session. GUI thread: mutter's
// remote desktop and the layout watch read their sockets from the event loop.
Opened_Key_Way open_key_way(std::optional<Key_Route> forced);
