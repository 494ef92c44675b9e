#pragma once

// Plays key actions as strokes of keysyms, for the ways that take a desktop's keys one at a
// time (a Wayland virtual keyboard, mutter's remote desktop, the kernel's virtual keyboard).
// A character is its layout keysym (Cyrillic_zhe for ж); a prefix's modifier is pressed around
// its key as a key of its own; "{KEY down}" holds until its "{KEY up}" or the end.

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "buttons/key_typing.h"

class Keysym_Player : public Key_Player {
public:
    [[nodiscard]] bool begin(const Key_Sequence& sequence) override;
    void play(const Key_Unit& unit) override;
    void end() override;
    void stop() override;

protected:
    // Readies the desktop for these keysyms (each once, in order); returns the ones it cannot
    // type, which are then left out.
    virtual std::vector<std::uint32_t> ready(const std::vector<std::uint32_t>& keysyms) = 0;
    virtual void key(std::uint32_t keysym, bool pressed) = 0;
    // After each unit: what was sent goes out.
    virtual void flush() = 0;

private:
    void stroke(std::uint32_t keysym, std::uint8_t modifiers, bool pressed);
    void report(const std::vector<std::uint32_t>& keysyms);

    QSet<std::uint32_t> untypable; // of the action under way
    QSet<std::uint32_t> reported;
    QSet<QString> not_understood_said; // braces the syntax does not know, said once a run
    struct Held {
        std::uint32_t keysym;
        std::uint8_t modifiers;
    };
    std::vector<Held> held; // pressed by "{KEY down}", not yet released
};

class Xkb_Layout;

// A Keysym_Player for the ways that send key codes: each keysym is looked up on a layout, and
// the modifiers its level needs go down around it.
class Keycode_Player : public Keysym_Player {
protected:
    // The layout to type the next action with, asked once an action; null types nothing.
    virtual Xkb_Layout* layout() = 0;
    // A key of the layout (XKB's code, evdev + 8) goes down or up.
    virtual void send_key(std::uint32_t keycode, bool pressed) = 0;
    // The modifier state after a key changed it, for ways whose clients must be told.
    virtual void send_modifiers(std::uint32_t depressed, std::uint32_t latched,
                                std::uint32_t locked, std::uint32_t group);

    std::vector<std::uint32_t> ready(const std::vector<std::uint32_t>& keysyms) override;
    void key(std::uint32_t keysym, bool pressed) override;

private:
    void send(std::uint32_t keycode, bool pressed);
    void take_layout(Xkb_Layout* now);

    struct Pressed {
        std::uint32_t keysym;
        std::vector<std::uint32_t> modifier_keys; // put down for its level, in order
    };
    std::vector<Pressed> pressed_keys;
    Xkb_Layout* active = nullptr; // what layout() gave for the action under way
};
