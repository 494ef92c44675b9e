#pragma once

// Opens the way key actions go to the desktop: asks the session what it is and offers, chooses
// (buttons/key_route.h) and opens that way's player; a way that will not open after all is
// taken as not offered, and the choice made again.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "buttons/key_route.h"
#include "buttons/key_typing.h"

struct Opened_Key_Way {
    std::unique_ptr<Key_Player> player; // null: actions type nothing
    Key_Route_Choice choice;
    Session_Facts facts;
    QString uinput_error; // why /dev/uinput did not open, when it did not
    int uinput_errno = 0;
};

// `forced`: the settings file's way, nullopt to choose from the session. GUI thread: mutter's
// remote desktop and the layout watch read their sockets from the event loop.
Opened_Key_Way open_key_way(std::optional<Key_Route> forced);

// The desktop of a way that went (mutter's remote desktop, a compositor's virtual keyboard) is
// back: its player made anew, handed to `done` (null when it would not open), from the event
// loop while `context` lives. Other ways are not reopened.
void reopen_key_way(Key_Route route, QObject* context,
                    std::function<void(std::unique_ptr<Key_Player> player)> done);
