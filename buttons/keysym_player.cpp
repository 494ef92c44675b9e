/*
 * Turns key units into presses and releases of keysyms. begin gathers every keysym an action can
 * need, asks the subclass through ready which it cannot type, and reports those once a run; play
 * and stroke then leave them out. A prefix's modifiers go down in table order before their key and
 * come up in reverse after it. Keys held by press events are remembered so that stop can let them
 * up. Keycode_Player finds each keysym's keycode on the action's layout, adds the modifier keys
 * its level needs, and keeps the layout's modifier state in step with every key it sends.
 */
#include "buttons/keysym_player.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>
#include <array>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "buttons/xkb_layout.h"

namespace {

// Pairs a prefix's modifier bit with the keysym pressed for it: stroke tests the bit, while begin
// and the untypable check use the keysym.
struct Modifier_Keysym {
    std::uint8_t modifier;
    std::uint32_t keysym;
};
// In the order they go down; they come up in the reverse order.
constexpr std::array<Modifier_Keysym, 4> modifier_keysyms{{
    {key_modifier::control, XKB_KEY_Control_L},
    {key_modifier::alt, XKB_KEY_Alt_L},
    {key_modifier::shift, XKB_KEY_Shift_L},
    {key_modifier::win, XKB_KEY_Super_L},
}};

// A high surrogate followed by a low one is joined into one code point and both are consumed; an
// unpaired half is passed on alone.
template <class F> void for_each_character(QStringView text, F&& f) {
    for (qsizetype at = 0; at < text.size(); ++at) {
        char32_t c = text[at].unicode();
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            ++at;
        }
        f(layout_keysym(c));
    }
}

} // namespace

bool Keysym_Player::begin(const Key_Sequence& sequence) {
    // Each text the syntax did not understand is logged only the first time in a run, however many
    // actions repeat it.
    for (const QString& written : sequence.not_understood) {
        if (!not_understood_said.contains(written)) {
            not_understood_said.insert(written);
            qDebug().noquote() << "Key action: not understood, typed nothing:" << written;
        }
    }
    std::vector<std::uint32_t> keysyms;
    // Keeps distinct keysyms in first-seen order and drops NoSymbol, so ready sees each once; the
    // text "aba" gives the keysyms of a and b.
    const auto add = [&keysyms](std::uint32_t keysym) {
        if (keysym != XKB_KEY_NoSymbol &&
            std::find(keysyms.begin(), keysyms.end(), keysym) == keysyms.end()) {
            keysyms.push_back(keysym);
        }
    };
    for (const Key_Event& event : sequence.events) {
        if (event.action == Key_Action::type_text) {
            for_each_character(event.text, add);
            continue;
        }
        // A tap, press or release also needs the keysyms of its prefix's modifiers.
        for (const Modifier_Keysym& m : modifier_keysyms) {
            if (event.modifiers & m.modifier) {
                add(m.keysym);
            }
        }
        add(event.keysym);
    }
    // untypable is replaced on each action, so a keysym missing from one layout is tried again on
    // the next; report still names each one once.
    const std::vector<std::uint32_t> missing = ready(keysyms);
    untypable = QSet<std::uint32_t>(missing.begin(), missing.end());
    report(missing);
    // An empty sequence returns false, and start_next then drops it without calling end.
    return !sequence.events.empty();
}

void Keysym_Player::play(const Key_Unit& unit) {
    const Key_Event& event = *unit.event;
    switch (event.action) {
    case Key_Action::type_text:
        // Each character is pressed and released on its own; characters without a keysym or that
        // ready could not place are skipped.
        for_each_character(unit.text, [this](std::uint32_t keysym) {
            if (keysym != XKB_KEY_NoSymbol && !untypable.contains(keysym)) {
                key(keysym, true);
                key(keysym, false);
            }
        });
        break;
    case Key_Action::tap:
        stroke(event.keysym, event.modifiers, true);
        stroke(event.keysym, event.modifiers, false);
        break;
    case Key_Action::press:
        stroke(event.keysym, event.modifiers, true);
        // Kept in press order for stop. A release removes every held entry with the same keysym
        // and modifiers.
        held.push_back({event.keysym, event.modifiers});
        break;
    case Key_Action::release:
        stroke(event.keysym, event.modifiers, false);
        std::erase_if(held, [&event](const Held& h) {
            return h.keysym == event.keysym && h.modifiers == event.modifiers;
        });
        break;
    }
    // Each unit goes out whole before the typist may yield the slice.
    flush();
}

void Keysym_Player::end() {
    flush();
}

void Keysym_Player::stop() {
    // Released latest first, each one's modifiers coming up after it as stroke does.
    for (auto h = held.rbegin(); h != held.rend(); ++h) {
        stroke(h->keysym, h->modifiers, false);
    }
    held.clear();
    flush();
}

// A press puts the modifiers down before the key; a release lets them up after it.
void Keysym_Player::stroke(std::uint32_t keysym, std::uint8_t modifiers, bool pressed) {
    // Modifiers that ready could not place are skipped while their key is still sent.
    const auto modifier = [&](const Modifier_Keysym& m) {
        if ((modifiers & m.modifier) && !untypable.contains(m.keysym)) {
            key(m.keysym, pressed);
        }
    };
    if (pressed) {
        std::for_each(modifier_keysyms.begin(), modifier_keysyms.end(), modifier);
    }
    if (!untypable.contains(keysym)) {
        key(keysym, pressed);
    }
    if (!pressed) {
        std::for_each(modifier_keysyms.rbegin(), modifier_keysyms.rend(), modifier);
    }
}

void Keysym_Player::report(const std::vector<std::uint32_t>& keysyms) {
    QStringList fresh;
    for (const std::uint32_t keysym : keysyms) {
        if (reported.contains(keysym)) {
            continue;
        }
        reported.insert(keysym);
        const char32_t c = xkb_keysym_to_utf32(keysym);
        // Printable characters are named as themselves; keysyms with a control code or no code
        // point at all (utf32 0) are named in braces, such as {F5}.
        if (c >= U' ') {
            fresh << QString::fromUcs4(&c, 1);
        } else {
            std::array<char, 64> name{};
            xkb_keysym_get_name(keysym, name.data(), name.size());
            fresh << QStringLiteral("{%1}").arg(QString::fromLatin1(name.data()));
        }
    }
    if (!fresh.isEmpty() && report_untypable) {
        report_untypable(fresh.join(QLatin1Char(' ')));
    }
}

// Does nothing by default, for ways whose clients need not be told the modifier state.
void Keycode_Player::send_modifiers(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

std::vector<std::uint32_t> Keycode_Player::ready(const std::vector<std::uint32_t>& keysyms) {
    // The layout is taken once an action, before checking, so every key of the action is placed on
    // that same layout.
    take_layout(layout());
    std::vector<std::uint32_t> missing;
    Xkb_Layout* l = active;
    for (const std::uint32_t keysym : keysyms) {
        const std::optional<Xkb_Layout::Place> place = l ? l->find(keysym) : std::nullopt;
        bool typable = place.has_value();
        // Typable only if the keysym has a place and every modifier bit its level needs has a key.
        // mods & (~mods + 1) isolates the lowest set bit and mods &= mods - 1 clears it: for
        // 0b0101 the loop checks 0b0001, then 0b0100.
        for (std::uint32_t mods = place ? place->modifiers : 0; typable && mods != 0;
             mods &= mods - 1) {
            typable = l->modifier_key(mods & (~mods + 1)).has_value();
        }
        if (!typable) {
            missing.push_back(keysym);
        }
    }
    return missing;
}

void Keycode_Player::key(std::uint32_t keysym, bool pressed) {
    Xkb_Layout* l = active;
    const std::optional<Xkb_Layout::Place> place = l ? l->find(keysym) : std::nullopt;
    if (!place) {
        return;
    }
    if (pressed) {
        Pressed down{keysym, {}};
        // Modifiers already down are not pressed again. Shift held by a prefix (itself sent
        // through key and send) already shows in depressed, so a shifted character adds no second
        // Shift.
        const std::uint32_t depressed = l->modifiers().depressed;
        for (std::uint32_t mods = place->modifiers & ~depressed; mods != 0; mods &= mods - 1) {
            if (const std::optional<std::uint32_t> m = l->modifier_key(mods & (~mods + 1))) {
                send(*m, true);
                down.modifier_keys.push_back(*m);
            }
        }
        send(place->keycode, true);
        // Recorded so that the release lets up exactly the modifier keys this press put down.
        pressed_keys.push_back(std::move(down));
        return;
    }
    // The key goes up even without a recorded press. The latest press of that keysym is matched,
    // and its modifier keys go up in reverse order.
    send(place->keycode, false);
    const auto down = std::find_if(pressed_keys.rbegin(), pressed_keys.rend(),
                                   [keysym](const Pressed& p) { return p.keysym == keysym; });
    if (down != pressed_keys.rend()) {
        for (auto m = down->modifier_keys.rbegin(); m != down->modifier_keys.rend(); ++m) {
            send(*m, false);
        }
        // std::next(down).base() is the forward iterator at the same element that the reverse
        // iterator down points to.
        pressed_keys.erase(std::next(down).base());
    }
}

void Keycode_Player::send(std::uint32_t keycode, bool pressed) {
    Xkb_Layout* l = active;
    // The layout is pressed alongside the desktop so its modifier state follows what was sent;
    // send_modifiers runs only when that state moved.
    const Xkb_Layout::Modifiers before = l->modifiers();
    l->press(keycode, pressed);
    send_key(keycode, pressed);
    const Xkb_Layout::Modifiers after = l->modifiers();
    if (after != before) {
        send_modifiers(after.depressed, after.latched, after.locked, after.group);
    }
}

// A new layout is told what is down. The own keymap only grows at its end, so a key held
// across the change keeps its code.
void Keycode_Player::take_layout(Xkb_Layout* now) {
    // A changed layout is pressed with every held modifier key and each held key's place on it, so
    // its modifier state matches what is down. A null layout forgets the held keys.
    if (now == active) {
        return;
    }
    active = now;
    Xkb_Layout* l = active;
    if (l == nullptr) {
        pressed_keys.clear();
        return;
    }
    for (const Pressed& p : pressed_keys) {
        for (const std::uint32_t m : p.modifier_keys) {
            l->press(m, true);
        }
        if (const std::optional<Xkb_Layout::Place> place = l->find(p.keysym)) {
            l->press(place->keycode, true);
        }
    }
}
