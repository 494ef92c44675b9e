#include "buttons/gnome_key_sender.h"
#include "buttons/desktop_layout.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include "buttons/wayland_key_sender.h"
#include "buttons/xkb_layout.h"

namespace {

const QString remote_desktop_path = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString remote_desktop_interface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString session_interface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
// The session is asked for at start; a mutter that does not answer in this time is taken as
// none, so the window is not kept waiting.
constexpr int open_timeout_ms = 2000;

QDBusMessage method_call(const QString& path, const QString& interface, const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(Gnome_Key_Sender::service), path,
                                          interface, method);
}

QDBusMessage call(const QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method) {
    return bus.call(method_call(path, interface, method), QDBus::Block, open_timeout_ms);
}

// Calls `method` and hands its reply to `then` from the event loop, while `context` lives.
void call_later(const QDBusConnection& bus, const QString& path, const QString& interface,
                const QString& method, QObject* context,
                std::function<void(const QDBusMessage& reply)> then) {
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(method_call(path, interface, method), open_timeout_ms), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, then = std::move(then)] {
                         watcher->deleteLater();
                         then(watcher->reply());
                     });
}

} // namespace

std::unique_ptr<Gnome_Key_Sender> Gnome_Key_Sender::open(const QDBusConnection& bus,
                                                         std::unique_ptr<Desktop_Layout> layout) {
    // Without mutter's interface on the bus the first call fails at once.
    if (!bus.isConnected()) {
        return nullptr;
    }
    const QDBusMessage created =
        call(bus, remote_desktop_path, remote_desktop_interface, QStringLiteral("CreateSession"));
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        return nullptr;
    }
    const QString session = created.arguments().first().value<QDBusObjectPath>().path();
    if (session.isEmpty()) {
        return nullptr;
    }
    if (call(bus, session, session_interface, QStringLiteral("Start")).type() !=
        QDBusMessage::ReplyMessage) {
        return nullptr;
    }
    std::unique_ptr<Gnome_Key_Sender> sender(new Gnome_Key_Sender(bus, session, std::move(layout)));
    sender->wake_keyboard();
    return sender;
}

void Gnome_Key_Sender::open_later(const QDBusConnection& bus,
                                  std::function<std::unique_ptr<Desktop_Layout>()> layout,
                                  Opened done, QObject* context) {
    if (!bus.isConnected()) {
        done(nullptr);
        return;
    }
    call_later(bus, remote_desktop_path, remote_desktop_interface, QStringLiteral("CreateSession"),
               context,
               [bus, layout = std::move(layout), done = std::move(done),
                context](const QDBusMessage& created) mutable {
                   const QString session =
                       created.type() == QDBusMessage::ReplyMessage &&
                               !created.arguments().isEmpty()
                           ? created.arguments().first().value<QDBusObjectPath>().path()
                           : QString();
                   if (session.isEmpty()) {
                       done(nullptr);
                       return;
                   }
                   call_later(bus, session, session_interface, QStringLiteral("Start"), context,
                              [bus, session, layout = std::move(layout),
                               done = std::move(done)](const QDBusMessage& started) {
                                  if (started.type() != QDBusMessage::ReplyMessage) {
                                      done(nullptr);
                                      return;
                                  }
                                  std::unique_ptr<Gnome_Key_Sender> sender(
                                      new Gnome_Key_Sender(bus, session, layout()));
                                  sender->wake_keyboard();
                                  done(std::move(sender));
                              });
               });
}

Gnome_Key_Sender::Gnome_Key_Sender(const QDBusConnection& bus_, QString session_,
                                   std::unique_ptr<Desktop_Layout> layout_)
    : bus(bus_), session(std::move(session_)), layout(std::move(layout_)) {}

// Mutter ends a session whose client leaves the bus; a stop asked for is just earlier.
Gnome_Key_Sender::~Gnome_Key_Sender() {
    stop();
    bus.send(QDBusMessage::createMethodCall(QString::fromLatin1(service), session,
                                            session_interface, QStringLiteral("Stop")));
}

std::vector<std::uint32_t> Gnome_Key_Sender::ready(const std::vector<std::uint32_t>& keysyms) {
    const Xkb_Layout* now = layout ? layout->current() : nullptr;
    std::vector<std::uint32_t> missing;
    if (now != nullptr) {
        for (const std::uint32_t keysym : keysyms) {
            if (!now->has(keysym)) {
                missing.push_back(keysym);
            }
        }
    }
    return missing;
}

// Mutter makes its virtual keyboard at the first key, and a client may lose the first key of
// a keyboard that has just appeared: a key that types nothing (evdev's reserved code, which no
// layout maps) makes it now.
void Gnome_Key_Sender::wake_keyboard() {
    constexpr std::uint32_t reserved_key = 0;
    for (const bool pressed : {true, false}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString::fromLatin1(service), session, session_interface,
                                           QStringLiteral("NotifyKeyboardKeycode"));
        message << reserved_key << pressed;
        bus.send(message);
    }
}

// Sent without waiting for the answer; the bus keeps their order.
void Gnome_Key_Sender::key(std::uint32_t keysym, bool pressed) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), session, session_interface,
                                       QStringLiteral("NotifyKeyboardKeysym"));
    message << keysym << pressed;
    message.setAutoStartService(false);
    bus.send(message);
}
