/*
 * Probes the session for each way keys can reach the desktop, records what it finds in
 * Session_Facts, and repeats the route choice until the chosen way's player opens or the choice is
 * none. The X11 and wlroots senders are opened during probing and handed over as they are. The
 * GNOME remote desktop and uinput senders are opened only once chosen; if one fails, its fact is
 * cleared so the next choice passes it by. reopen_key_way rebuilds only the GNOME player
 * (asynchronously) and the wlroots player.
 */
#include "buttons/key_ways.h"
#include "buttons/desktop_layout.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "buttons/gnome_key_sender.h"
#include "buttons/uinput_key_sender.h"
#include "buttons/wayland_key_sender.h"
#include "buttons/x11_key_sender.h"
#include "buttons/xkb_layout.h"

namespace {

const QString keyboard_defaults_file = QStringLiteral("/etc/default/keyboard");

// Whether /dev/uinput may be opened for writing; why not in `error` and `error_number`.
bool uinput_opens(QString& error, int& error_number) {
    // Only whether the open succeeds is kept; the descriptor is closed at once. errno is copied
    // before strerror or close can run.
    const int fd = ::open(Uinput_Key_Sender::device_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_number = errno;
        error = QString::fromLocal8Bit(std::strerror(error_number));
        return false;
    }
    close(fd);
    return true;
}

// The layout the desktop types with: the compositor's in a Wayland session, else the one the
// system was set up with, else libxkbcommon's default (the XKB_DEFAULT_* variables, US).
std::unique_ptr<Desktop_Layout> desktop_layout(bool wayland) {
    std::unique_ptr<Wayland_Keymap_Watch> watch = wayland ? Wayland_Keymap_Watch::open() : nullptr;
    QFile defaults(keyboard_defaults_file);
    const std::string text =
        defaults.open(QIODevice::ReadOnly) ? defaults.readAll().toStdString() : std::string();
    // A missing or unreadable defaults file gives empty text. If those names build no layout,
    // empty names fall back to libxkbcommon's defaults.
    std::unique_ptr<Xkb_Layout> fixed = Xkb_Layout::from_names(keyboard_defaults(text));
    if (!fixed) {
        fixed = Xkb_Layout::from_names({});
    }
    return std::make_unique<Desktop_Layout>(std::move(watch), std::move(fixed));
}

} // namespace

Opened_Key_Way open_key_way(std::optional<Key_Route> forced) {
    Opened_Key_Way way;
    Session_Facts& f = way.facts;
    f.session_type = qEnvironmentVariable("XDG_SESSION_TYPE");
    f.wayland_display = qEnvironmentVariable("WAYLAND_DISPLAY");
    f.display = qEnvironmentVariable("DISPLAY");
    f.current_desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");

    // Without DISPLAY no X connection is tried, so xtest stays false.
    std::unique_ptr<X11_Key_Sender> x11 = f.display.isEmpty() ? nullptr : X11_Key_Sender::open();
    f.xtest = x11 != nullptr;
    // The virtual keyboard is its own probe, as the X11 sender is, made only where the choice
    // may take it: one connection and no keyboard made twice.
    std::unique_ptr<Wayland_Key_Sender> wlroots;
    // The virtual keyboard is tried only when a display socket is named and the session is Wayland
    // or the settings force wlroots.
    if (!f.wayland_display.isEmpty() && (f.wayland_session() || forced == Key_Route::wlroots)) {
        wlroots = Wayland_Key_Sender::open();
    }
    f.virtual_keyboard = wlroots != nullptr;
    if (f.wayland_session()) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        f.remote_desktop =
            bus.isConnected() && bus.interface() != nullptr &&
            bus.interface()->isServiceRegistered(QString::fromLatin1(Gnome_Key_Sender::service));
    }
    f.uinput = uinput_opens(way.uinput_error, way.uinput_errno);

    // GNOME and uinput clear their fact when their open fails, so choose_key_route is asked again
    // with that way no longer offered. x11 and wlroots return at once with the sender made by the
    // probe above.
    for (;;) {
        way.choice = choose_key_route(f, forced);
        switch (way.choice.route) {
        case Key_Route::none:
            return way;
        case Key_Route::x11:
            way.player = std::move(x11);
            return way;
        case Key_Route::wlroots:
            way.player = std::move(wlroots);
            return way;
        case Key_Route::gnome:
            way.player =
                Gnome_Key_Sender::open(QDBusConnection::sessionBus(), desktop_layout(true));
            f.remote_desktop = way.player != nullptr;
            break;
        case Key_Route::uinput:
            way.player =
                Uinput_Key_Sender::open(desktop_layout(f.wayland_session()), way.uinput_error);
            f.uinput = way.player != nullptr;
            break;
        }
        if (way.player) {
            return way;
        }
    }
}

void reopen_key_way(Key_Route route, QObject* context,
                    std::function<void(std::unique_ptr<Key_Player> player)> done) {
    switch (route) {
    case Key_Route::gnome:
        // The layout goes in as a function and is not built here; done is reached through the
        // sender's own callback, from the event loop while context lives.
        Gnome_Key_Sender::open_later(
            QDBusConnection::sessionBus(), [] { return desktop_layout(true); },
            [done = std::move(done)](std::unique_ptr<Gnome_Key_Sender> sender) {
                done(std::move(sender));
            },
            context);
        return;
    case Key_Route::wlroots:
        done(Wayland_Key_Sender::open());
        return;
    case Key_Route::none:
    case Key_Route::x11:
    case Key_Route::uinput:
        break;
    }
    // none, x11 and uinput are never reopened: done receives null at once.
    done(nullptr);
}
