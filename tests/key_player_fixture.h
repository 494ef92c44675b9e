#pragma once

// Plays a whole key action on a player, as the typist does slice by slice.

#include <QString>

#include "buttons/key_syntax.h"
#include "buttons/key_typing.h"

inline void type_action(Key_Player& player, const QString& text) {
    const Key_Sequence sequence = parse_key_syntax(text);
    if (!player.begin(sequence)) {
        return;
    }
    for (Key_Cursor cursor(sequence); !cursor.at_end();) {
        player.play(cursor.next());
    }
    player.end();
}
