/*
 * Serves the bus interface by hand as a QDBusVirtualObject. handleMessage routes each method call
 * on the object's path either to property_reply, for the standard Properties interface, or to
 * action, for Action(s). State comes in through publish, which keeps the last Face_State and sends
 * one PropertiesChanged built by face_change; the ButtonPressed signal is forwarded by
 * send_pressed. Nothing goes out until start has registered both the object and the name, and the
 * bus kept then is the one all signals use.
 */
#include "app/dbus_face.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include "app/command_line.h"

// Compares field by field and puts each new value into changed under its bus name; Connected,
// Volume and HardMute are compared whether or not a board is there.
Face_Change face_change(const Face_State& before, const Face_State& now) {
    Face_Change change;
    // `anew` forces a value into changed even when it equals the old one.
    const auto compare = [&change](const char* name, const auto& old_value, const auto& new_value,
                                   bool anew) {
        if (anew || !(old_value == new_value)) {
            change.changed.insert(QLatin1String(name), QVariant::fromValue(new_value));
        }
    };
    compare("Connected", before.connected, now.connected, false);
    compare("Volume", before.volume, now.volume, false);
    compare("HardMute", before.hard_mute, now.hard_mute, false);
    // Measured values are reported only while a board is there: all of them when it has just come,
    // named as invalidated when it has just gone, and not mentioned while it stays away. E.g.
    // before.connected false, now.connected true, temperature 0 both times: Temperature is still
    // sent, with 0.
    const auto measured = [&](const char* name, const auto& old_value, const auto& new_value) {
        if (now.connected) {
            compare(name, old_value, new_value, !before.connected);
        } else if (before.connected) {
            change.invalidated << QLatin1String(name);
        }
    };
    measured("PowerState", before.power_state, now.power_state);
    measured("BatteryVoltage", before.battery_voltage, now.battery_voltage);
    measured("OutputVoltage", before.output_voltage, now.output_voltage);
    measured("Temperature", before.temperature, now.temperature);
    measured("LightLevel", before.light_level, now.light_level);
    return change;
}

namespace {

const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

// The interface as introspection describes it; Qt adds the standard ones.
const char* const interface_xml = R"(<interface name="org.korvantexa.Tabrix1">
  <method name="Action"><arg name="name" type="s" direction="in"/></method>
  <signal name="ButtonPressed"><arg name="name" type="s"/><arg name="kind" type="s"/></signal>
  <property name="Connected" type="b" access="read"/>
  <property name="PowerState" type="s" access="read"/>
  <property name="BatteryVoltage" type="d" access="read"/>
  <property name="OutputVoltage" type="d" access="read"/>
  <property name="Temperature" type="d" access="read"/>
  <property name="LightLevel" type="i" access="read"/>
  <property name="Volume" type="i" access="read"/>
  <property name="HardMute" type="b" access="read"/>
</interface>
)";

// The properties that are the board's measurements, unknown while it is away.
bool is_measured(const QString& name) {
    return name == QLatin1String("PowerState") || name == QLatin1String("BatteryVoltage") ||
           name == QLatin1String("OutputVoltage") || name == QLatin1String("Temperature") ||
           name == QLatin1String("LightLevel");
}

} // namespace

Dbus_Face::Dbus_Face(Act act_, QObject* parent) : QDBusVirtualObject(parent), act(std::move(act_)) {
    // Emitting ButtonPressed thus puts it on the bus, but only once the face is up.
    connect(this, &Dbus_Face::ButtonPressed, this, &Dbus_Face::send_pressed);
}

void Dbus_Face::publish(const Face_State& now) {
    // An equal state ends here without touching `state`.
    if (now == state) {
        return;
    }
    const Face_Change change = face_change(state, now);
    // The state is stored even while the face is not up, so Get and GetAll answer the latest
    // values once it is, and the first signal after start compares against it.
    state = now;
    // A state that differs only in measured values while no board is connected gives an empty
    // change and sends nothing.
    if (!up || change.empty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(path), properties_interface, QStringLiteral("PropertiesChanged"));
    // The standard PropertiesChanged arguments in order: the interface name, the new values as
    // a{sv}, the invalidated names as as.
    signal << QString::fromLatin1(interface) << change.changed << change.invalidated;
    connection.send(signal);
}

void Dbus_Face::send_pressed(const QString& name, const QString& kind) {
    if (!up) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(path), QString::fromLatin1(interface), QStringLiteral("ButtonPressed"));
    signal << name << kind;
    connection.send(signal);
}

bool Dbus_Face::start(QDBusConnection bus, QString& why) {
    if (!bus.isConnected()) {
        why = bus.lastError().message();
        return false;
    }
    // The object goes on first; if the name then fails, the object is taken off again within that
    // branch, so a failed start leaves nothing registered.
    if (!bus.registerVirtualObject(QString::fromLatin1(path), this)) {
        why = bus.lastError().message();
        return false;
    }
    // The name is not taken from another holder: one copy answers, the first.
    if (!bus.registerService(QString::fromLatin1(service))) {
        // When the bus reports no error of its own, the failure is taken as the name being held by
        // another program, and the message is made here.
        why = bus.lastError().isValid()
                  ? bus.lastError().message()
                  : tr("имя %1 занято другой программой").arg(QLatin1String(service));
        bus.unregisterObject(QString::fromLatin1(path));
        return false;
    }
    // connection and up are set only on success; until then publish and send_pressed send nothing.
    connection = bus;
    up = true;
    return true;
}

// Every path is answered with the same interface description; the argument is not used.
QString Dbus_Face::introspect(const QString&) const {
    return QString::fromLatin1(interface_xml);
}

bool Dbus_Face::handleMessage(const QDBusMessage& message, const QDBusConnection& bus) {
    // Signals, replies and calls on any other path are left to Qt.
    if (message.type() != QDBusMessage::MethodCallMessage ||
        message.path() != QLatin1String(path)) {
        return false;
    }
    const QString& member = message.member();
    // Every Properties call is answered here, with a value or an error, so Qt adds no answer of
    // its own.
    if (message.interface() == properties_interface) {
        bus.send(property_reply(message));
        return true;
    }
    // A call without an interface counts as ours. Action needs a signature of exactly one string,
    // so a call without an argument or with another type falls through to Qt's error, and action
    // can take the first argument unchecked.
    const bool ours =
        message.interface().isEmpty() || message.interface() == QLatin1String(interface);
    if (ours && member == QLatin1String("Action") && message.signature() == QLatin1String("s")) {
        action(message, bus);
        return true;
    }
    return false; // Qt answers that there is no such method
}

// Built from the stored state on each call; before any board the measured entries hold the
// defaults, 0 and an empty power state.
QVariantMap Dbus_Face::properties() const {
    return {{QStringLiteral("Connected"), state.connected},
            {QStringLiteral("PowerState"), state.power_state},
            {QStringLiteral("BatteryVoltage"), state.battery_voltage},
            {QStringLiteral("OutputVoltage"), state.output_voltage},
            {QStringLiteral("Temperature"), state.temperature},
            {QStringLiteral("LightLevel"), state.light_level},
            {QStringLiteral("Volume"), state.volume},
            {QStringLiteral("HardMute"), state.hard_mute}};
}

// Get, GetAll and Set of org.freedesktop.DBus.Properties. GetAll lists every property, the
// measured ones beside Connected false while the board is away.
QDBusMessage Dbus_Face::property_reply(const QDBusMessage& request) const {
    // Get and GetAll both take the interface as their first argument; any other interface, or
    // none, gives UnknownInterface before the method is looked at.
    const QVariantList args = request.arguments();
    const QString asked = args.isEmpty() ? QString() : args.first().toString();
    if (asked != QLatin1String(interface)) {
        return request.createErrorReply(QDBusError::UnknownInterface,
                                        QStringLiteral("No interface \"%1\" here").arg(asked));
    }
    const QString& member = request.member();
    if (member == QLatin1String("GetAll") && request.signature() == QLatin1String("s")) {
        return request.createReply(properties());
    }
    // Empty for GetAll, which has returned already, and for a call missing the second argument.
    const QString name = args.size() > 1 ? args[1].toString() : QString();
    const QVariantMap all = properties();
    if (member == QLatin1String("Get") && request.signature() == QLatin1String("ss")) {
        if (!all.contains(name)) {
            return request.createErrorReply(QDBusError::UnknownProperty,
                                            QStringLiteral("No property \"%1\"").arg(name));
        }
        // Only Get refuses measured values while the board is away; GetAll still lists them.
        if (!state.connected && is_measured(name)) {
            return request.createErrorReply(
                QString::fromLatin1(error_not_connected),
                QStringLiteral("No board is connected: its measured values are unknown"));
        }
        return request.createReply(QVariant::fromValue(QDBusVariant(all.value(name))));
    }
    // Set with the right signature is refused as read-only for any name, known or not.
    if (member == QLatin1String("Set") && request.signature() == QLatin1String("ssv")) {
        return request.createErrorReply(QDBusError::PropertyReadOnly,
                                        QStringLiteral("\"%1\" is read-only").arg(name));
    }
    return request.createErrorReply(QDBusError::UnknownMethod,
                                    QStringLiteral("No method \"%1\" here").arg(member));
}

// The reply waits for the action, which may wait for the board's settings; the caller may have
// gone meanwhile, and the bus drops the reply then.
void Dbus_Face::action(const QDBusMessage& request, const QDBusConnection& bus) {
    // The delayed reply keeps Qt from answering when handleMessage returns; the closure below
    // sends the one reply later, holding its own copies of the request and the bus.
    request.setDelayedReply(true);
    const QString name = request.arguments().first().toString();
    act(name,
        [bus, request, name](Outcome outcome) { bus.send(action_reply(request, name, outcome)); });
}

QDBusMessage Dbus_Face::action_reply(const QDBusMessage& request, const QString& name,
                                     Outcome outcome) {
    // done falls out of the switch to an empty reply; the other outcomes carry error names of
    // their own, which ask_running_copy in main.cpp maps to exit codes.
    switch (outcome) {
    case Outcome::done:
        break;
    case Outcome::unknown:
        return request.createErrorReply(QString::fromLatin1(error_unknown_action),
                                        QStringLiteral("Unknown action \"%1\"; the actions are: %2")
                                            .arg(name, action_names().join(QStringLiteral(", "))));
    case Outcome::not_now:
        return request.createErrorReply(
            QString::fromLatin1(error_not_now),
            QStringLiteral("Not done: no board is connected, or its settings could not be read"));
    }
    return request.createReply();
}
