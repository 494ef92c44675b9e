/*
 * Binds hot keys as global shortcuts through the desktop portal and turns its Activated signals
 * into pressed(id). bind() keeps the shortcuts, starts listening for Activated and calls
 * CreateSession through request(). That call's Response reaches session_created, which keeps the
 * session path and calls BindShortcuts, whose Response reaches shortcuts_bound. request()
 * subscribes to each call's own Response path before sending, and any error reply lands in
 * call_failed, so binding_done always follows bind(). The kept session path is what activated()
 * filters on; portal_trigger builds the trigger text offered for a key.
 */
#include "buttons/portal_hot_keys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <xkbcommon/xkbcommon.h>

#include "buttons/hot_key_table.h"

namespace {

const QString request_interface = QStringLiteral("org.freedesktop.portal.Request");

// One entry of BindShortcuts' a(sa{sv}).
struct Bound_Shortcut {
    QString id;
    QVariantMap properties;
};

} // namespace

// At global scope, as the macro requires, so that QVariant and the D-Bus type registration can
// carry the struct from the anonymous namespace.
Q_DECLARE_METATYPE(Bound_Shortcut)

namespace {

// Writes one (sa{sv}) structure: id before properties, the same order operator>> reads them in.
QDBusArgument& operator<<(QDBusArgument& argument, const Bound_Shortcut& s) {
    argument.beginStructure();
    argument << s.id << s.properties;
    argument.endStructure();
    return argument;
}

// Reads the structure back; qDBusRegisterMetaType needs both directions.
const QDBusArgument& operator>>(const QDBusArgument& argument, Bound_Shortcut& s) {
    argument.beginStructure();
    argument >> s.id >> s.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Empty when keysym is 0 or xkb has no name for it. Otherwise modifiers come in a fixed order,
// CTRL, ALT, SHIFT, LOGO, before the key name: control and shift with the keysym named "b" give
// "CTRL+SHIFT+b".
QString portal_trigger(unsigned windows_modifiers, std::uint32_t keysym) {
    char name[64] = {};
    if (keysym == 0 || xkb_keysym_get_name(keysym, name, sizeof name) <= 0) {
        return {};
    }
    QString trigger;
    if (windows_modifiers & hot_key_control) {
        trigger += QStringLiteral("CTRL+");
    }
    if (windows_modifiers & hot_key_alt) {
        trigger += QStringLiteral("ALT+");
    }
    if (windows_modifiers & hot_key_shift) {
        trigger += QStringLiteral("SHIFT+");
    }
    if (windows_modifiers & hot_key_win) {
        trigger += QStringLiteral("LOGO+");
    }
    return trigger + QString::fromLatin1(name);
}

Portal_Hot_Keys::Portal_Hot_Keys(const QDBusConnection& bus_, QObject* parent)
    : QObject(parent), bus(bus_) {
    // The slots' argument types must be known by name before a signal is connected to them.
    qRegisterMetaType<QDBusObjectPath>();
    qDBusRegisterMetaType<Bound_Shortcut>();
    qDBusRegisterMetaType<QList<Bound_Shortcut>>();
}

void Portal_Hot_Keys::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                              const char* slot) {
    // Numbered per call, so every request gets its own Response path: the second call uses
    // "tabrix2".
    const QString token = QStringLiteral("tabrix%1").arg(++requests);
    // The unique name ":1.42" becomes "1_42", giving the path
    // /org/freedesktop/portal/desktop/request/1_42/tabrix2 for the second call.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString handle =
        QString::fromLatin1(path) + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // Listened for before the call: the answer may come before the call returns. The handle
    // names this connection and the token.
    bus.connect(QString(), handle, request_interface, QStringLiteral("Response"), this, slot);
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                       QString::fromLatin1(interface), method);
    call.setArguments(arguments);
    // No portal, or one without GlobalShortcuts, answers with an error instead.
    if (!bus.callWithCallback(call, this, nullptr, SLOT(call_failed()))) {
        call_failed();
    }
}

// Reached for a failed CreateSession or BindShortcuts alike.
void Portal_Hot_Keys::call_failed() {
    is_bound = false;
    emit binding_done(false);
}

void Portal_Hot_Keys::bind(std::vector<Shortcut> wanted) {
    // Kept for session_created to bind and for activated to map names back to ids.
    shortcuts = std::move(wanted);
    // Any sender: the session's path, which names this connection, tells the signal apart.
    bus.connect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface),
                QStringLiteral("Activated"), this,
                SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("tabrix")}},
            SLOT(session_created(uint, QVariantMap)));
}

void Portal_Hot_Keys::session_created(uint response, const QVariantMap& results) {
    // A string, as the portal documents it; some portals give an object path.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The userType test keeps a plain string on toString(); only a real object path takes the
    // path() branch.
    session = handle.canConvert<QDBusObjectPath>() && handle.userType() != QMetaType::QString
                  ? handle.value<QDBusObjectPath>().path()
                  : handle.toString();
    // A nonzero response is a cancelled or otherwise ended request; without a session path nothing
    // can be bound.
    if (response != 0 || session.isEmpty()) {
        emit binding_done(false);
        return;
    }
    // Each Shortcut becomes (name, {description[, preferred_trigger]}); an empty trigger is left
    // out.
    QList<Bound_Shortcut> list;
    for (const Shortcut& s : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), s.description}};
        if (!s.trigger.isEmpty()) {
            properties.insert(QStringLiteral("preferred_trigger"), s.trigger);
        }
        list.push_back({s.name, properties});
    }
    // Session path, shortcut list and an empty parent window; request() appends the options with
    // the handle token.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(list), QString()},
            {}, SLOT(shortcuts_bound(uint, QVariantMap)));
}

// Only the response code counts; the results map is ignored.
void Portal_Hot_Keys::shortcuts_bound(uint response, const QVariantMap&) {
    is_bound = response == 0;
    emit binding_done(is_bound);
}

void Portal_Hot_Keys::activated(const QDBusObjectPath& from, const QString& shortcut, qulonglong,
                                const QVariantMap&) {
    // Drops Activated signals of any other session.
    if (from.path() != session) {
        return;
    }
    // No break: every shortcut with that name emits its own id.
    for (const Shortcut& s : shortcuts) {
        if (s.name == shortcut) {
            emit pressed(s.id);
        }
    }
}
