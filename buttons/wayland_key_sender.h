#pragma once

// Types key actions through a Wayland compositor's virtual keyboard
// (zwp_virtual_keyboard_manager_v1: sway, labwc, wayfire, Hyprland, river), with a keymap the
// tool builds and uploads itself, so that any character types whatever the user's layout is.
//
// The keyboard is made once, when the sender opens, and kept: a client may lose the first key
// of a keyboard that has just appeared. The keymap grows by the keys an action needs and is
// uploaded again before that action. The connection is read only when the compositor writes
// to it; GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buttons/keysym_player.h"
#include "buttons/xkb_layout.h"

class QSocketNotifier;
struct Wayland_Connection;

// The seat keyboard's keymap, kept as the compositor changes it (a layout chosen, a keyboard
// that appears later). Reads the connection only when the compositor writes to it.
class Wayland_Keymap_Watch {
public:
    // Null when no compositor answers.
    static std::unique_ptr<Wayland_Keymap_Watch> open(const char* socket = nullptr);
    ~Wayland_Keymap_Watch();
    Wayland_Keymap_Watch(const Wayland_Keymap_Watch&) = delete;
    Wayland_Keymap_Watch& operator=(const Wayland_Keymap_Watch&) = delete;

    // The last keymap given (XKB_V1 text); empty while the seat has no keyboard.
    const std::string& keymap() const;
    // Counts the keymaps given, so a reader can tell a new one.
    std::uint64_t generation() const;
    // Reads what the compositor has sent; the socket notifier calls it too.
    void read_events();

private:
    explicit Wayland_Keymap_Watch(std::unique_ptr<Wayland_Connection> connection);
    std::unique_ptr<Wayland_Connection> connection;
    std::unique_ptr<QSocketNotifier> notifier;
};

class Wayland_Key_Sender : public Keycode_Player {
public:
    // Null when no compositor answers, it offers no virtual keyboard, or it refuses one.
    static std::unique_ptr<Wayland_Key_Sender> open(const char* socket = nullptr);
    ~Wayland_Key_Sender() override;
    Wayland_Key_Sender(const Wayland_Key_Sender&) = delete;
    Wayland_Key_Sender& operator=(const Wayland_Key_Sender&) = delete;

    // False once the compositor has closed the connection.
    bool working() const;

protected:
    std::vector<std::uint32_t> ready(const std::vector<std::uint32_t>& keysyms) override;
    Xkb_Layout* layout() override { return keymap.get(); }
    void send_key(std::uint32_t keycode, bool pressed) override;
    void send_modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                        std::uint32_t group) override;
    void flush() override;

private:
    explicit Wayland_Key_Sender(std::unique_ptr<Wayland_Connection> connection);
    [[nodiscard]] bool upload_keymap();
    void read_events();

    std::unique_ptr<Wayland_Connection> connection;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::uint32_t> extra_keysyms; // beyond the own keymap's base, in order added
    std::unique_ptr<Xkb_Layout> keymap;       // the one last uploaded
};
