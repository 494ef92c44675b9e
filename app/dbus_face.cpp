#include "app/dbus_face.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include "app/command_line.h"

QVariantMap changed_properties(const Face_State& before, const Face_State& now) {
    QVariantMap changed;
    const auto compare = [&changed](const char* name, const auto& old_value,
                                    const auto& new_value) {
        if (!(old_value == new_value)) {
            changed.insert(QLatin1String(name), QVariant::fromValue(new_value));
        }
    };
    compare("Connected", before.connected, now.connected);
    compare("PowerState", before.power_state, now.power_state);
    compare("BatteryVoltage", before.battery_voltage, now.battery_voltage);
    compare("OutputVoltage", before.output_voltage, now.output_voltage);
    compare("Temperature", before.temperature, now.temperature);
    compare("LightLevel", before.light_level, now.light_level);
    compare("Volume", before.volume, now.volume);
    compare("HardMute", before.hard_mute, now.hard_mute);
    return changed;
}

Dbus_Face::Dbus_Face(Act act_, QObject* parent) : QObject(parent), act(std::move(act_)) {}

void Dbus_Face::publish(const Face_State& now) {
    if (now == state) {
        return;
    }
    const QVariantMap changed = changed_properties(state, now);
    state = now;
    if (!up) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(path), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(interface) << changed << QStringList();
    connection.send(signal);
}

bool Dbus_Face::start(QDBusConnection bus, QString& why) {
    if (!bus.isConnected()) {
        why = bus.lastError().message();
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(path), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties)) {
        why = bus.lastError().message();
        return false;
    }
    // The name is not taken from another holder: one copy answers, the first.
    if (!bus.registerService(QString::fromLatin1(service))) {
        why = bus.lastError().isValid()
                  ? bus.lastError().message()
                  : tr("имя %1 занято другой программой").arg(QLatin1String(service));
        bus.unregisterObject(QString::fromLatin1(path));
        return false;
    }
    connection = bus;
    up = true;
    return true;
}

// The reply waits for the action, which may wait for the board's settings; the caller may have
// gone meanwhile, and the bus drops the reply then.
void Dbus_Face::Action(const QString& name) {
    Answer answer;
    if (calledFromDBus()) {
        setDelayedReply(true);
        answer = [bus = QDBusContext::connection(), request = message(), name](Outcome outcome) {
            bus.send(action_reply(request, name, outcome));
        };
    } else {
        answer = [](Outcome) {};
    }
    act(name, std::move(answer));
}

QDBusMessage Dbus_Face::action_reply(const QDBusMessage& request, const QString& name,
                                     Outcome outcome) {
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
