/*
 * Picks the way key actions reach the desktop and turns route names into routes and back.
 * choose_key_route() looks at a forced setting first and only then at the session. A Wayland
 * session prefers the compositor's own ways, while an X11 session prefers XTest. Both name
 * functions use the same route_names table, so each name they accept is one they can give back.
 */
#include "buttons/key_route.h"

#include <QStringList>
#include <array>

namespace {

struct Route_Name {
    Key_Route route;
    const char* name;
};
// This one table serves both directions. "none" is in it, so the setting "none" reads as a forced
// none, which choose_key_route() turns into no route with reason forced.
constexpr std::array<Route_Name, 5> route_names{{
    {Key_Route::none, "none"},
    {Key_Route::x11, "x11"},
    {Key_Route::wlroots, "wlroots"},
    {Key_Route::gnome, "gnome"},
    {Key_Route::uinput, "uinput"},
}};

} // namespace

// Key_Route::none, and any value outside the enum, falls through to false.
bool Session_Facts::available(Key_Route route) const {
    switch (route) {
    case Key_Route::x11:
        return xtest;
    case Key_Route::wlroots:
        return virtual_keyboard;
    case Key_Route::gnome:
        return remote_desktop;
    case Key_Route::uinput:
        return uinput;
    case Key_Route::none:
        break;
    }
    return false;
}

// A session that says what it is is taken at its word; one that does not is Wayland when a
// compositor's socket is named.
bool Session_Facts::wayland_session() const {
    // For example, XDG_SESSION_TYPE "x11" with WAYLAND_DISPLAY set gives false. A type of "tty" or
    // empty leaves the answer to the socket check below.
    if (!session_type.isEmpty() && session_type != QLatin1String("tty")) {
        return session_type == QLatin1String("wayland");
    }
    return !wayland_display.isEmpty();
}

bool Session_Facts::desktop_is(QStringView name) const {
    // SkipEmptyParts drops the empty entries that "::" or a trailing ':' would make, so an empty
    // `name` never matches. For example, "ubuntu:GNOME" matches "gnome".
    const QStringList names = current_desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& n : names) {
        if (QStringView(n).compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

Key_Route_Choice choose_key_route(const Session_Facts& facts, std::optional<Key_Route> forced) {
    // A forced route the session lacks gives no route at all; there is no fallback to the
    // automatic choice.
    if (forced && *forced != Key_Route::none) {
        return facts.available(*forced)
                   ? Key_Route_Choice{*forced, Key_Route_Reason::forced}
                   : Key_Route_Choice{Key_Route::none, Key_Route_Reason::forced_unavailable};
    }
    // A forced none is taken as asked, with no way chosen.
    if (forced) {
        return {Key_Route::none, Key_Route_Reason::forced};
    }
    if (facts.wayland_session()) {
        // The compositor's own ways reach every window; its X server only the X11 ones.
        if (facts.virtual_keyboard) {
            return {Key_Route::wlroots, Key_Route_Reason::wlroots_session};
        }
        if (facts.remote_desktop) {
            return {Key_Route::gnome, Key_Route_Reason::gnome_session};
        }
        if (facts.uinput) {
            return {Key_Route::uinput, Key_Route_Reason::uinput_fallback};
        }
        if (facts.xtest) {
            return {Key_Route::x11, Key_Route_Reason::xwayland_only};
        }
        return {Key_Route::none, Key_Route_Reason::nothing};
    }
    // Outside Wayland, XTest comes first, and uinput is used only when no X server with XTest
    // answers.
    if (facts.xtest) {
        return {Key_Route::x11, Key_Route_Reason::x11_session};
    }
    if (facts.uinput) {
        return {Key_Route::uinput, Key_Route_Reason::uinput_fallback};
    }
    return {Key_Route::none, Key_Route_Reason::nothing};
}

QString key_route_name(Key_Route route) {
    for (const Route_Name& r : route_names) {
        if (r.route == route) {
            return QString::fromLatin1(r.name);
        }
    }
    return {};
}

// For example, " GNOME " gives {true, gnome}, "Auto" or blank gives {true, nullopt}, and "foo"
// gives {false, nullopt}. Callers must test `valid` to tell "foo" from auto, since both have no
// route.
Key_Route_Setting key_route_from_name(QStringView name) {
    const QStringView trimmed = name.trimmed();
    if (trimmed.isEmpty() ||
        trimmed.compare(QLatin1String(key_route_auto), Qt::CaseInsensitive) == 0) {
        return {};
    }
    for (const Route_Name& r : route_names) {
        if (trimmed.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) {
            return {true, r.route};
        }
    }
    return {false, std::nullopt};
}
