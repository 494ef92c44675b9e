#include "app/dbus_face.h"

#include <QDBusConnectionInterface>
#include <QDBusError>

#include "app/command_line.h"

Dbus_Face::Dbus_Face(Act act_, QObject* parent) : QObject(parent), act(std::move(act_)) {}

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
        why = bus.lastError().message();
        bus.unregisterObject(QString::fromLatin1(path));
        return false;
    }
    up = true;
    return true;
}

void Dbus_Face::Action(const QString& name) {
    switch (act(name)) {
    case Outcome::done:
        return;
    case Outcome::unknown:
        sendErrorReply(QString::fromLatin1(error_unknown_action),
                       QStringLiteral("Unknown action \"%1\"; the actions are: %2")
                           .arg(name, action_names().join(QStringLiteral(", "))));
        return;
    case Outcome::not_now:
        sendErrorReply(QString::fromLatin1(error_not_now),
                       QStringLiteral("Not done: no board is connected, or its settings are "
                                      "being read"));
        return;
    }
}
