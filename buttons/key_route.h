#pragma once

// Which way key actions go to the desktop, chosen once at start from what the session is and
// offers: XTest in an X11 session; a Wayland virtual keyboard where the compositor offers one
// (sway, labwc, wayfire, Hyprland, river); mutter's remote desktop in GNOME; the kernel's
// virtual keyboard (uinput) wherever /dev/uinput opens and nothing better is there.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

enum class Key_Route : std::uint8_t { none, x11, wlroots, gnome, uinput };

// What the session says of itself (its variables) and what answered when asked.
struct Session_Facts {
    QString session_type;          // XDG_SESSION_TYPE: "x11", "wayland", "tty" or empty
    QString wayland_display;       // WAYLAND_DISPLAY
    QString display;               // DISPLAY
    QString current_desktop;       // XDG_CURRENT_DESKTOP, names separated by ':'
    bool xtest = false;            // an X server with XTest answers on DISPLAY
    bool virtual_keyboard = false; // the compositor offers zwp_virtual_keyboard_manager_v1
    bool remote_desktop = false;   // org.gnome.Mutter.RemoteDesktop is on the session bus
    bool uinput = false;           // /dev/uinput opens for writing

    bool available(Key_Route route) const;
    bool wayland_session() const;
    bool desktop_is(QStringView name) const; // one of XDG_CURRENT_DESKTOP's names, any case
};

enum class Key_Route_Reason : std::uint8_t {
    forced,             // the settings file names this way
    forced_unavailable, // the settings file names a way the session does not have
    x11_session,
    wlroots_session, // a Wayland compositor that offers a virtual keyboard
    gnome_session,   // mutter's remote desktop
    uinput_fallback, // nothing of the session's own, the kernel's device opens
    xwayland_only,   // a Wayland session reached only through its X server
    nothing,         // no way at all
};

struct Key_Route_Choice {
    Key_Route route = Key_Route::none;
    Key_Route_Reason reason = Key_Route_Reason::nothing;
    friend bool operator==(const Key_Route_Choice&, const Key_Route_Choice&) = default;
};

// `forced`: the way the settings file names; nullopt chooses from the session.
Key_Route_Choice choose_key_route(const Session_Facts& facts, std::optional<Key_Route> forced);

// The settings file's names: "x11", "wlroots", "gnome", "uinput"; "auto" (and empty) choose
// from the session. Anything else is not a name.
inline constexpr const char* key_route_auto = "auto";
QString key_route_name(Key_Route route);
struct Key_Route_Setting {
    bool valid = true;              // false: a name the tool does not know
    std::optional<Key_Route> route; // nullopt: choose from the session
};
Key_Route_Setting key_route_from_name(QStringView name);
