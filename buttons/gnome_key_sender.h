#pragma once

// Types key actions in GNOME on Wayland through mutter's remote desktop interface on the
// session bus (org.gnome.Mutter.RemoteDesktop): a session created once, when the sender
// opens, and kept until it ends. Mutter takes keysyms and finds them on the active layout; a
// character that layout lacks is reported once, not dropped in silence.

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>

#include "buttons/keysym_player.h"

class Desktop_Layout;

class Gnome_Key_Sender : public Keysym_Player {
public:
    static constexpr const char* service = "org.gnome.Mutter.RemoteDesktop";

    // `layout`: the desktop's, to tell what it cannot type; null tries every key. Null when
    // mutter's interface is not on `bus` or gives no session.
    static std::unique_ptr<Gnome_Key_Sender> open(const QDBusConnection& bus,
                                                  std::unique_ptr<Desktop_Layout> layout);
    // The same without waiting: `done` gets the sender, or null, from the event loop, unless
    // `context` is gone by then. `layout` is made once the session has started.
    using Opened = std::function<void(std::unique_ptr<Gnome_Key_Sender> sender)>;
    static void open_later(const QDBusConnection& bus,
                           std::function<std::unique_ptr<Desktop_Layout>()> layout, Opened done,
                           QObject* context);
    ~Gnome_Key_Sender() override;
    Gnome_Key_Sender(const Gnome_Key_Sender&) = delete;
    Gnome_Key_Sender& operator=(const Gnome_Key_Sender&) = delete;

protected:
    std::vector<std::uint32_t> ready(const std::vector<std::uint32_t>& keysyms) override;
    void key(std::uint32_t keysym, bool pressed) override;
    void flush() override {}

private:
    Gnome_Key_Sender(const QDBusConnection& bus, QString session,
                     std::unique_ptr<Desktop_Layout> layout);
    void wake_keyboard();

    QDBusConnection bus;
    QString session; // the remote desktop session's object path
    std::unique_ptr<Desktop_Layout> layout;
};
