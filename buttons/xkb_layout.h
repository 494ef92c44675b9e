#pragma once

// A keyboard layout as key codes and the modifiers of their levels (libxkbcommon): where a
// keysym sits, which keys give the modifiers its level needs, and the modifier state that a run
// of key presses leaves. Serves the ways that send key codes (a Wayland virtual keyboard with
// the tool's own keymap, the kernel's virtual keyboard with the desktop's layout).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class Xkb_Layout {
public:
    // The keymap text (XKB_V1, as a Wayland compositor gives it); null when it does not compile.
    static std::unique_ptr<Xkb_Layout> from_text(const std::string& text);
    // The layout of rules, model, layout, variant and options names; empty names take
    // libxkbcommon's defaults (the XKB_DEFAULT_* variables, else a US keyboard).
    struct Names {
        std::string rules, model, layout, variant, options;
    };
    static std::unique_ptr<Xkb_Layout> from_names(const Names& names);

    ~Xkb_Layout();
    Xkb_Layout(const Xkb_Layout&) = delete;
    Xkb_Layout& operator=(const Xkb_Layout&) = delete;

    // Where a keysym sits in the first group: its key code (XKB's, evdev + 8) and the modifier
    // mask of the level, the key with the fewest modifiers first.
    struct Place {
        std::uint32_t keycode = 0;
        std::uint32_t modifiers = 0;
    };
    std::optional<Place> find(std::uint32_t keysym) const;
    // Whether any group of the layout has the keysym.
    bool has(std::uint32_t keysym) const;
    // The key that sets exactly the modifier `mask_bit` (one bit) when pressed alone.
    std::optional<std::uint32_t> modifier_key(std::uint32_t mask_bit) const;

    // The state of the keys this layout has pressed, for the modifiers a client must be told.
    void press(std::uint32_t keycode, bool pressed);
    struct Modifiers {
        std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
        friend bool operator==(const Modifiers&, const Modifiers&) = default;
    };
    Modifiers modifiers() const;

    std::string text() const; // the keymap as XKB_V1 text

private:
    struct Context_Free {
        void operator()(xkb_context* c) const;
    };
    struct Keymap_Free {
        void operator()(xkb_keymap* k) const;
    };
    struct State_Free {
        void operator()(xkb_state* s) const;
    };
    Xkb_Layout(std::unique_ptr<xkb_context, Context_Free> context,
               std::unique_ptr<xkb_keymap, Keymap_Free> keymap);
    void index();

    std::unique_ptr<xkb_context, Context_Free> context;
    std::unique_ptr<xkb_keymap, Keymap_Free> keymap;
    std::unique_ptr<xkb_state, State_Free> state;
    std::unordered_map<std::uint32_t, Place> places; // keysym → its place, read once
    std::unordered_set<std::uint32_t> in_any_group;
    std::unordered_map<std::uint32_t, std::uint32_t> modifier_keys; // mask bit → key code
};

// The layout of /etc/default/keyboard's text (XKBMODEL, XKBLAYOUT, XKBVARIANT, XKBOPTIONS), the
// console's and the login screen's on Debian; names it lacks stay empty.
Xkb_Layout::Names keyboard_defaults(const std::string& text);

// The keymap text of the tool's own virtual keyboard: modifiers, Latin letters, the digits and
// punctuation of a US keyboard with their shifted characters, the editing keys, then a key for
// each of `extra` keysyms not already on it (a letter with its capital on one key). Key codes
// 9..255 are enough for an X11 client through Xwayland; extras beyond them are left off.
std::string own_keymap_text(const std::vector<std::uint32_t>& extra);
// How many extra keysyms the own keymap has room for.
std::size_t own_keymap_room();

// The keysym that types a character, as layouts name it: Cyrillic_zhe for ж, not U+0436.
std::uint32_t layout_keysym(char32_t c);
