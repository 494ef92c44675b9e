#pragma once

// The tool's face on the session bus, for the car PC's other programs and the desktop's
// shortcuts: bus name org.korvantexa.Tabrix, object /org/korvantexa/Tabrix, interface
// org.korvantexa.Tabrix1. Its method Action(s name) does what a hot key does, or shows the
// window; an unknown name is an error of its own. Its read-only properties are the board's
// state as the window shows it, announced by PropertiesChanged when they change; its signal
// ButtonPressed names each recognised wheel press. It puts no frame on the bus and changes no
// setting beyond what the hot keys do.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

// The board's state as the window shows it, once a poll cycle.
struct Face_State {
    bool connected = false;
    QString power_state;        // the name the NetPower page shows
    double battery_voltage = 0; // volts, as shown
    double output_voltage = 0;
    double temperature = 0; // degrees
    int light_level = 0;
    int volume = 0; // the master volume slider's value
    bool hard_mute = false;

    friend bool operator==(const Face_State&, const Face_State&) = default;
};

// What a PropertiesChanged says between two states, by the properties' names on the bus: the
// values that differ, and the measured ones (power state, voltages, temperature, light) that
// became unknown as the board went. A board that comes back gives them all anew.
struct Face_Change {
    QVariantMap changed;
    QStringList invalidated;
    bool empty() const { return changed.isEmpty() && invalidated.isEmpty(); }
};
Face_Change face_change(const Face_State& before, const Face_State& now);

// The object on the bus, answered message by message: a measured property's Get while no
// board is connected answers an error of its own, which Qt's exported properties cannot.
class Dbus_Face : public QDBusVirtualObject {
    Q_OBJECT

public:
    static constexpr const char* service = "org.korvantexa.Tabrix";
    static constexpr const char* path = "/org/korvantexa/Tabrix";
    static constexpr const char* interface = "org.korvantexa.Tabrix1";
    static constexpr const char* error_unknown_action =
        "org.korvantexa.Tabrix1.Error.UnknownAction";
    static constexpr const char* error_not_now = "org.korvantexa.Tabrix1.Error.NotNow";
    // Get of a measured property while no board is connected.
    static constexpr const char* error_not_connected = "org.korvantexa.Tabrix1.Error.NotConnected";

    // What an action came to.
    enum class Outcome { done, unknown, not_now };
    using Answer = std::function<void(Outcome outcome)>;
    // Does the action, and answers with what it came to, at once or later.
    using Act = std::function<void(const QString& name, Answer answer)>;

    Dbus_Face(Act act, QObject* parent);

    // Puts the object and the name on `bus`; false, with why in `why`, when there is no bus or
    // another program holds the name.
    bool start(QDBusConnection bus, QString& why);
    bool is_up() const { return up; }

    // The state after a poll cycle: what changed is announced in one PropertiesChanged.
    void publish(const Face_State& now);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

signals:
    // A recognised wheel press: the row's name, and "short", "double", "long" or "repeat".
    void ButtonPressed(const QString& name, const QString& kind);

private:
    void action(const QDBusMessage& request, const QDBusConnection& bus);
    QDBusMessage property_reply(const QDBusMessage& request) const;
    // The properties by their names on the bus, as GetAll gives them.
    QVariantMap properties() const;
    static QDBusMessage action_reply(const QDBusMessage& request, const QString& name,
                                     Outcome outcome);
    void send_pressed(const QString& name, const QString& kind);

    Act act;
    QDBusConnection connection{QString()}; // the bus the face is on, once up
    bool up = false;
    Face_State state;
};
