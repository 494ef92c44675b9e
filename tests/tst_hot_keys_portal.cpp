// Hot keys in a Wayland session through the desktop portal's GlobalShortcuts: a portal of the
// test's own on a session bus of the test's own takes the five shortcuts, and its Activated
// signal acts as the hot key does. Without a portal the Info page says where to bind them.
#include <QApplication>
#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QtTest>

#include "buttons_fixture.h"
#include "wayland_fixture.h"

namespace {

// Upper bound each QTRY check below waits for the bus or the window to catch up; a check passes as
// soon as its value matches, so this only costs time when something fails.
constexpr int arrive_ms = 5000;
// Where the test's portal object lives; request handles are built under it, and Activated is sent
// from it.
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcuts_interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// The one session handle this portal hands out from CreateSession; Activated carries it back, so
// the program is told of the same session it asked for.
const QString session_path = QStringLiteral("/org/freedesktop/portal/desktop/session/test/tabrix");

// Address returned by Session_Bus::start in main; empty when no bus could be started.
QString g_bus; // the test's own session bus
// Reason to skip, set in main when there is no bus; init turns it into a QSKIP for every case.
QString g_missing;

// The portal's GlobalShortcuts as the portal documents it: each call answers with its request
// handle, and the result comes as that request's Response signal.
class Portal : public QDBusVirtualObject {
public:
    // Appended in the order of BindShortcuts' array, and compared as a whole list, so order, count
    // and duplicates all matter.
    QStringList bound; // "id: description, trigger", as BindShortcuts gave them

    // No introspection data is offered; a caller must already know the interface.
    QString introspect(const QString&) const override { return {}; }

    // Other interfaces and calls without arguments return false, leaving the message unhandled.
    // The options map is the last argument of each call, including CreateSession and
    // BindShortcuts.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.interface() != shortcuts_interface || message.arguments().isEmpty()) {
            return false;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().last());
        // The handle is built from the caller's unique name: the leading colon dropped and dots
        // made underscores, so ":1.42" with token "t5" gives
        // "/org/freedesktop/portal/desktop/request/1_42/t5".
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = portal_path + QStringLiteral("/request/") + sender + u'/' +
                               options.value(QStringLiteral("handle_token")).toString();
        // The reply goes out before the Response signal on the same connection, so the caller has
        // the handle before its result arrives.
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        QVariantMap results;
        // Only CreateSession fills the results; BindShortcuts and any other member answer with an
        // empty map.
        if (message.member() == QLatin1String("CreateSession")) {
            results.insert(QStringLiteral("session_handle"), session_path);
        } else if (message.member() == QLatin1String("BindShortcuts")) {
            // The second argument arrives as a raw QDBusArgument of (id, properties) structures;
            // each begin must be paired with its end for the stream to read on.
            const QDBusArgument list = message.arguments().at(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                // A property the caller left out comes out as an empty string, so a missing
                // trigger still shows in the comparison.
                bound << QStringLiteral("%1: %2, %3")
                             .arg(id, properties.value(QStringLiteral("description")).toString(),
                                  properties.value(QStringLiteral("preferred_trigger")).toString());
            }
            list.endArray();
        }
        // Response code 0 with the results, sent on the request path the reply named.
        QDBusMessage response = QDBusMessage::createSignal(
            handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << 0U << results;
        bus.send(response);
        return true;
    }

    // Sent from portal_path with the session handle, the shortcut id, a zero timestamp and no
    // options, as a real portal would announce a pressed shortcut.
    static void activate(const QDBusConnection& bus, const QString& shortcut) {
        QDBusMessage signal = QDBusMessage::createSignal(portal_path, shortcuts_interface,
                                                         QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session_path)) << shortcut
               << QVariant::fromValue(qulonglong(0)) << QVariantMap();
        bus.send(signal);
    }
};

} // namespace

class Tst_Hot_Keys_Portal : public QObject {
    Q_OBJECT

private slots:
    void init();
    void shortcuts_bound_and_activated();
    void no_portal_says_where_to_bind();
};

// Every case is skipped when main found no session bus.
void Tst_Hot_Keys_Portal::init() {
    if (!g_missing.isEmpty()) {
        QSKIP(qPrintable(g_missing));
    }
}

void Tst_Hot_Keys_Portal::shortcuts_bound_and_activated() {
    // A connection of its own, named "portal", so the portal is a separate peer from the program's
    // own connection to the same bus.
    QDBusConnection portal_bus = QDBusConnection::connectToBus(g_bus, QStringLiteral("portal"));
    Portal portal;
    // Object and name are both in place before the fixture starts, so the program's first
    // connection already finds a portal.
    QVERIFY(portal_bus.registerVirtualObject(portal_path, &portal));
    QVERIFY(portal_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // Releases the name and the object when the case ends, so no_portal_says_where_to_bind, which
    // runs next, finds no portal on the bus.
    const auto leave = qScopeGuard([&portal_bus] {
        portal_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        portal_bus.unregisterObject(portal_path);
    });

    Buttons_Fixture f; // its first connection registers the hot keys
    // All five shortcuts, in this order, each with its description and preferred trigger.
    QTRY_COMPARE_WITH_TIMEOUT(portal.bound,
                              (QStringList{QStringLiteral("volume-up: громкость +, CTRL+ALT+b"),
                                           QStringLiteral("volume-down: громкость −, CTRL+ALT+c"),
                                           QStringLiteral("subwoofer-up: сабвуфер +, CTRL+ALT+w"),
                                           QStringLiteral("subwoofer-down: сабвуфер −, CTRL+ALT+s"),
                                           QStringLiteral("hard-mute: Hard Mute, CTRL+ALT+v")}),
                              arrive_ms);
    QLabel* way = f.control<QLabel>("hot_key_way_label");
    QTRY_COMPARE_WITH_TIMEOUT(way->text(),
                              QStringLiteral("Горячие клавиши: портал GlobalShortcuts рабочего "
                                             "стола (клавиши меняются в его настройках)"),
                              arrive_ms);
    QCheckBox* mute = f.control<QCheckBox>("hard_mute_checkBox");
    // Compared against the state before, so the check holds whichever way the box started.
    const bool muted = mute->isChecked();
    Portal::activate(portal_bus, QStringLiteral("hard-mute"));
    QTRY_COMPARE_WITH_TIMEOUT(mute->isChecked(), !muted, arrive_ms);
    QSlider* volume = f.slider("volume_horizontalSlider");
    // A known start: one volume-down step must then give -21.
    volume->setValue(-20);
    Portal::activate(portal_bus, QStringLiteral("volume-down"));
    QTRY_COMPARE_WITH_TIMEOUT(volume->value(), -21, arrive_ms);
}

// Runs after the first case has released the portal's name, so the program finds no portal and the
// label names the commands to bind instead.
void Tst_Hot_Keys_Portal::no_portal_says_where_to_bind() {
    Buttons_Fixture f;
    QTRY_COMPARE_WITH_TIMEOUT(f.control<QLabel>("hot_key_way_label")->text(),
                              QStringLiteral("Горячие клавиши: нет; назначьте в настройках "
                                             "сочетаний клавиш рабочего стола команды tabrix "
                                             "--action volume-up, volume-down, subwoofer-up, "
                                             "subwoofer-down, hard-mute (см. README)"),
                              arrive_ms);
}

// Environment set before QApplication and the fixtures, so the program under test reads the test's
// bus and a Wayland session type with neither display variable set.
int main(int argc, char** argv) {
    // A Wayland session with no X server, its session bus the test's own.
    Session_Bus bus;
    g_bus = bus.start();
    if (g_bus.isEmpty()) {
        g_missing = QStringLiteral("no session bus of the test's own (dbus-daemon)");
    }
    // With an empty address every case is skipped in init anyway.
    qputenv("DBUS_SESSION_BUS_ADDRESS", g_bus.toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    Tst_Hot_Keys_Portal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hot_keys_portal.moc"
