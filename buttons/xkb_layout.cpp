/*
 * Compiles a keymap with libxkbcommon, either from keymap text or from rules, model, layout,
 * variant and options names, and indexes it once in the constructor. The index maps each keysym of
 * the first group to a key code and the cheapest modifier mask of its level, records the keysyms
 * of the other groups, and notes which key pressed alone sets each single modifier bit. A separate
 * xkb_state follows press() calls, so modifiers() reports what those presses left. The free
 * functions build the text of the own keymap from fixed base keys plus extras, say how much room
 * it has for extras, map characters to keysyms and read keyboard defaults from shell-style
 * assignments.
 */
#include "buttons/xkb_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <sstream>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace {

constexpr xkb_keycode_t first_own_keycode = 9;  // evdev code 1: code 0 is no key
constexpr xkb_keycode_t last_own_keycode = 255; // the last an X11 client can take
// Size of the buffer given to xkb_keymap_key_get_mods_for_level, so at most this many masks of a
// level are compared.
constexpr std::size_t most_masks = 8;

struct Own_Modifier {
    xkb_keysym_t keysym;
    const char* modifier; // the real modifier of its modifier_map
};
// own_base_keys puts these first, so they take key codes 9 to 12, and own_keymap_text writes a
// modifier_map line from each one's modifier.
constexpr std::array<Own_Modifier, 4> own_modifiers{{
    {XKB_KEY_Shift_L, "Shift"},
    {XKB_KEY_Control_L, "Control"},
    {XKB_KEY_Alt_L, "Mod1"},
    {XKB_KEY_Super_L, "Mod4"},
}};

// Key codes that evdev keymaps give a modifier only to complete the modifier map (<LVL3>,
// <MDSW>, <ALT>, <META>, <SUPR>, <HYPR>): no keyboard sends them, so the real key is taken.
bool placeholder_key(xkb_keycode_t code) {
    constexpr xkb_keycode_t level3 = 92;
    constexpr xkb_keycode_t first_virtual = 203;
    constexpr xkb_keycode_t last_virtual = 207;
    return code == level3 || (code >= first_virtual && code <= last_virtual);
}

// A key of the own keymap: one keysym, or a character with its shifted one.
struct Own_Key {
    // Level 1 of the key; `shifted` is level 2, and NoSymbol there makes a one-level key.
    xkb_keysym_t plain;
    xkb_keysym_t shifted = XKB_KEY_NoSymbol;
};

// What a US keyboard has besides its letters, each with its shifted character.
constexpr std::array<Own_Key, 26> us_keys{{
    {XKB_KEY_1, XKB_KEY_exclam},
    {XKB_KEY_2, XKB_KEY_at},
    {XKB_KEY_3, XKB_KEY_numbersign},
    {XKB_KEY_4, XKB_KEY_dollar},
    {XKB_KEY_5, XKB_KEY_percent},
    {XKB_KEY_6, XKB_KEY_asciicircum},
    {XKB_KEY_7, XKB_KEY_ampersand},
    {XKB_KEY_8, XKB_KEY_asterisk},
    {XKB_KEY_9, XKB_KEY_parenleft},
    {XKB_KEY_0, XKB_KEY_parenright},
    {XKB_KEY_minus, XKB_KEY_underscore},
    {XKB_KEY_equal, XKB_KEY_plus},
    {XKB_KEY_bracketleft, XKB_KEY_braceleft},
    {XKB_KEY_bracketright, XKB_KEY_braceright},
    {XKB_KEY_backslash, XKB_KEY_bar},
    {XKB_KEY_semicolon, XKB_KEY_colon},
    {XKB_KEY_apostrophe, XKB_KEY_quotedbl},
    {XKB_KEY_grave, XKB_KEY_asciitilde},
    {XKB_KEY_comma, XKB_KEY_less},
    {XKB_KEY_period, XKB_KEY_greater},
    {XKB_KEY_slash, XKB_KEY_question},
    {XKB_KEY_space},
    {XKB_KEY_Return},
    {XKB_KEY_Tab},
    {XKB_KEY_BackSpace},
    {XKB_KEY_Escape},
}};

// Order fixes the key codes: 4 modifiers, 26 letters each with its capital from
// xkb_keysym_to_upper, then the 26 US keys, 56 keys in all. The letter loop relies on
// XKB_KEY_a..XKB_KEY_z being consecutive keysyms.
std::vector<Own_Key> own_base_keys() {
    std::vector<Own_Key> keys;
    for (const Own_Modifier& m : own_modifiers) {
        keys.push_back({m.keysym});
    }
    for (xkb_keysym_t letter = XKB_KEY_a; letter <= XKB_KEY_z; ++letter) {
        keys.push_back({letter, xkb_keysym_to_upper(letter)});
    }
    keys.insert(keys.end(), us_keys.begin(), us_keys.end());
    return keys;
}

std::string keysym_name(xkb_keysym_t keysym) {
    std::array<char, 64> name{};
    // A negative return, which libxkbcommon gives for a keysym it has no name for, falls back to
    // "NoSymbol".
    if (xkb_keysym_get_name(keysym, name.data(), name.size()) < 0) {
        return "NoSymbol";
    }
    return name.data();
}

// For example 9 gives "<K9>"; both the xkb_keycodes and xkb_symbols sections use this, so their
// names agree.
std::string key_name(xkb_keycode_t code) {
    return "<K" + std::to_string(code) + ">";
}

// The value of `name="value"` or `name=value` on a line of its own.
std::string shell_value(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    std::string line;
    std::string value;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        // Comparing `name=` with its '=' keeps XKBLAYOUT from matching a line that sets a longer
        // name starting with XKBLAYOUT.
        if (start == std::string::npos || line.compare(start, name.size() + 1, name + "=") != 0) {
            continue;
        }
        value = line.substr(start + name.size() + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
            value.pop_back();
        }
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
    }
    return value;
}

} // namespace

void Xkb_Layout::Context_Free::operator()(xkb_context* c) const {
    xkb_context_unref(c);
}
void Xkb_Layout::Keymap_Free::operator()(xkb_keymap* k) const {
    xkb_keymap_unref(k);
}
void Xkb_Layout::State_Free::operator()(xkb_state* s) const {
    xkb_state_unref(s);
}

// Empty text returns null before a context is made. A failed context or a failed compile also
// returns null; otherwise the context and keymap are handed to the layout.
std::unique_ptr<Xkb_Layout> Xkb_Layout::from_text(const std::string& text) {
    if (text.empty()) {
        return nullptr;
    }
    std::unique_ptr<xkb_context, Context_Free> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) {
        return nullptr;
    }
    std::unique_ptr<xkb_keymap, Keymap_Free> keymap(
        xkb_keymap_new_from_buffer(context.get(), text.data(), text.size(),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return nullptr;
    }
    return std::unique_ptr<Xkb_Layout>(new Xkb_Layout(std::move(context), std::move(keymap)));
}

std::unique_ptr<Xkb_Layout> Xkb_Layout::from_names(const Names& names) {
    std::unique_ptr<xkb_context, Context_Free> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) {
        return nullptr;
    }
    // An empty name becomes nullptr, which makes libxkbcommon use its default for that part. The
    // c_str pointers stay valid because `names` outlives the compile call.
    const auto or_default = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    const xkb_rule_names rmlvo{or_default(names.rules), or_default(names.model),
                               or_default(names.layout), or_default(names.variant),
                               or_default(names.options)};
    std::unique_ptr<xkb_keymap, Keymap_Free> keymap(
        xkb_keymap_new_from_names(context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return nullptr;
    }
    return std::unique_ptr<Xkb_Layout>(new Xkb_Layout(std::move(context), std::move(keymap)));
}

Xkb_Layout::Xkb_Layout(std::unique_ptr<xkb_context, Context_Free> context_,
                       std::unique_ptr<xkb_keymap, Keymap_Free> keymap_)
    : context(std::move(context_)), keymap(std::move(keymap_)), state(xkb_state_new(keymap.get())) {
    index();
}

Xkb_Layout::~Xkb_Layout() = default;

// Reads every key of the first group once. A level reached without a lock modifier is taken
// before one that needs Caps Lock or Num Lock, whose state the tool does not hold.
void Xkb_Layout::index() {
    xkb_keymap* km = keymap.get();
    // Collects the bits of Caps and Num Lock that this keymap defines; a keymap lacking one just
    // leaves its bit out.
    xkb_mod_mask_t locks = 0;
    for (const char* lock : {XKB_MOD_NAME_CAPS, XKB_MOD_NAME_NUM}) {
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(km, lock);
        if (i != XKB_MOD_INVALID) {
            locks |= 1U << i;
        }
    }
    // Cost is the number of modifiers, plus 16 when a lock is involved. For example Shift costs 1,
    // Shift+Mod5 costs 2 and Lock costs 17, so any level reachable without a lock wins.
    const auto cost = [locks](xkb_mod_mask_t mask) {
        return std::popcount(mask) + ((mask & locks) != 0 ? 16 : 0);
    };
    const xkb_keycode_t min = xkb_keymap_min_keycode(km);
    const xkb_keycode_t max = xkb_keymap_max_keycode(km);
    // The `code >= min` test ends the loop if ++code wraps past the largest keycode value to 0.
    for (xkb_keycode_t code = min; code <= max && code >= min; ++code) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(km, code, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            std::array<xkb_mod_mask_t, most_masks> masks{};
            const std::size_t mask_count =
                xkb_keymap_key_get_mods_for_level(km, code, 0, level, masks.data(), masks.size());
            if (mask_count == 0) {
                continue;
            }
            // Of the masks that reach this level, the cheapest is kept; on a tie min_element keeps
            // the first listed.
            const xkb_mod_mask_t mask = *std::min_element(
                masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(mask_count),
                [&cost](xkb_mod_mask_t a, xkb_mod_mask_t b) { return cost(a) < cost(b); });
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(km, code, 0, level, &syms);
            for (int s = 0; s < count; ++s) {
                const auto found = places.find(syms[s]);
                // Only a strictly cheaper mask replaces an earlier place, so on a tie the lower
                // key code stays. For example a keysym found first on key 10 with Shift (cost 1)
                // is moved to key 20 if that key has it with no modifier (cost 0).
                if (found == places.end() || cost(mask) < cost(found->second.modifiers)) {
                    places[syms[s]] = Place{code, mask};
                }
            }
        }
        // Groups after the first only feed in_any_group, so has() can be true for a keysym where
        // find() returns nothing.
        for (xkb_layout_index_t group = 1; group < xkb_keymap_num_layouts_for_key(km, code);
             ++group) {
            for (xkb_level_index_t level = 0;
                 level < xkb_keymap_num_levels_for_key(km, code, group); ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(km, code, group, level, &syms);
                // A negative count is clamped to 0, so nothing is inserted.
                in_any_group.insert(syms, syms + std::max(count, 0));
            }
        }
        // A fresh state for each key, so only this key is down when the depressed modifiers are
        // read.
        std::unique_ptr<xkb_state, State_Free> alone(xkb_state_new(km));
        xkb_state_update_key(alone.get(), code, XKB_KEY_DOWN);
        const xkb_mod_mask_t set = xkb_state_serialize_mods(alone.get(), XKB_STATE_MODS_DEPRESSED);
        // Keeps keys that set exactly one modifier bit, the first in key-code order for each bit,
        // skipping the placeholder codes. For example a Shift_L key that sets only the Shift bit
        // is stored under that bit.
        if (std::popcount(set) == 1 && !modifier_keys.contains(set) && !placeholder_key(code)) {
            modifier_keys[set] = code;
        }
    }
}

std::optional<Xkb_Layout::Place> Xkb_Layout::find(std::uint32_t keysym) const {
    const auto found = places.find(keysym);
    if (found == places.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool Xkb_Layout::has(std::uint32_t keysym) const {
    return places.contains(keysym) || in_any_group.contains(keysym);
}

// The lookup is by the exact mask, so a mask with two bits set never matches anything stored.
std::optional<std::uint32_t> Xkb_Layout::modifier_key(std::uint32_t mask_bit) const {
    const auto found = modifier_keys.find(mask_bit);
    if (found == modifier_keys.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Updates only this layout's own state, so modifiers() reflects exactly the sequence of press()
// calls made on it.
void Xkb_Layout::press(std::uint32_t keycode, bool pressed) {
    xkb_state_update_key(state.get(), keycode, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
}

Xkb_Layout::Modifiers Xkb_Layout::modifiers() const {
    xkb_state* s = state.get();
    return {xkb_state_serialize_mods(s, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(s, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(s, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(s, XKB_STATE_LAYOUT_EFFECTIVE)};
}

std::string Xkb_Layout::text() const {
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    // A null string from libxkbcommon gives an empty string; otherwise the text is copied and then
    // freed.
    if (text == nullptr) {
        return {};
    }
    std::string copy(text);
    free(text); // NOLINT: libxkbcommon's string is the caller's to free
    return copy;
}

std::size_t own_keymap_room() {
    // Key codes 9..255 are 247 codes; minus the 56 base keys this leaves 191.
    return last_own_keycode - first_own_keycode + 1 - own_base_keys().size();
}

// Skips NoSymbol, keysyms already present as either level, and repeats in `extra`. It stops once
// 247 keys exist. A cased keysym whose lower and upper forms are both absent gets one key with
// both; otherwise the keysym gets a key alone. For example Cyrillic_ZHE yields the key [
// Cyrillic_zhe, Cyrillic_ZHE ], while XKB_KEY_A is skipped because it is already the shifted level
// of a.
std::string own_keymap_text(const std::vector<std::uint32_t>& extra) {
    std::vector<Own_Key> keys = own_base_keys();
    const auto on_keymap = [&keys](xkb_keysym_t keysym) {
        return std::any_of(keys.begin(), keys.end(), [keysym](const Own_Key& k) {
            return k.plain == keysym || k.shifted == keysym;
        });
    };
    const std::size_t most_keys = last_own_keycode - first_own_keycode + 1;
    for (const std::uint32_t keysym : extra) {
        if (keys.size() >= most_keys) {
            break;
        }
        if (keysym == XKB_KEY_NoSymbol || on_keymap(keysym)) {
            continue;
        }
        const xkb_keysym_t lower = xkb_keysym_to_lower(keysym);
        const xkb_keysym_t upper = xkb_keysym_to_upper(keysym);
        keys.push_back(lower != upper && !on_keymap(lower) && !on_keymap(upper)
                           ? Own_Key{lower, upper}
                           : Own_Key{keysym});
    }

    // The declared range 8..255 contains the codes handed out from 9 upward.
    std::string codes = "xkb_keycodes \"tabrix\" {\n    minimum = 8;\n    maximum = 255;\n";
    std::string symbols = "xkb_symbols \"tabrix\" {\n";
    std::string modifier_maps;
    xkb_keycode_t code = first_own_keycode;
    for (const Own_Key& key : keys) {
        codes += "    " + key_name(code) + " = " + std::to_string(code) + ";\n";
        symbols += "    key " + key_name(code) + " { [ " + keysym_name(key.plain);
        if (key.shifted != XKB_KEY_NoSymbol) {
            symbols += ", " + keysym_name(key.shifted);
        }
        symbols += " ] };\n";
        // Only the four base modifier keys match. For example Shift_L at code 9 produces
        // "modifier_map Shift { <K9> };", which is placed inside the symbols section before its
        // closing brace.
        for (const Own_Modifier& m : own_modifiers) {
            if (m.keysym == key.plain) {
                modifier_maps += std::string("    modifier_map ") + m.modifier + " { " +
                                 key_name(code) + " };\n";
            }
        }
        ++code;
    }
    codes += "};\n";
    symbols += modifier_maps + "};\n";
    // Key types and compatibility are not written out; they are included from the stock "complete"
    // sets.
    return "xkb_keymap {\n" + codes +
           "xkb_types \"tabrix\" { include \"complete\" };\n"
           "xkb_compatibility \"tabrix\" { include \"complete\" };\n" +
           symbols + "};\n";
}

std::uint32_t layout_keysym(char32_t c) {
    // Characters without a named keysym get libxkbcommon's Unicode keysym instead.
    return xkb_utf32_to_keysym(c);
}

// Rules stay empty, so from_names uses libxkbcommon's default rules; each name follows
// shell_value's rule that the last assignment wins.
Xkb_Layout::Names keyboard_defaults(const std::string& text) {
    Xkb_Layout::Names names;
    names.model = shell_value(text, "XKBMODEL");
    names.layout = shell_value(text, "XKBLAYOUT");
    names.variant = shell_value(text, "XKBVARIANT");
    names.options = shell_value(text, "XKBOPTIONS");
    return names;
}
