#pragma once

// The tool's face on the session bus, for the car PC's other programs and the desktop's
// shortcuts: bus name org.korvantexa.Tabrix, object /org/korvantexa/Tabrix, interface
// org.korvantexa.Tabrix1. Its method Action(s name) does what a hot key does, or shows the
// window; an unknown name is an error of its own. Its read-only properties are the board's
// state as the window shows it, announced by PropertiesChanged when they change; its signal
// ButtonPressed names each recognised wheel press. It puts no frame on the bus and changes no
// setting beyond what the hot keys do.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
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

// The properties of `now` that differ from `before`, by their names on the bus.
QVariantMap changed_properties(const Face_State& before, const Face_State& now);

class Dbus_Face : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvantexa.Tabrix1")
    Q_PROPERTY(bool Connected READ connected)
    Q_PROPERTY(QString PowerState READ power_state)
    Q_PROPERTY(double BatteryVoltage READ battery_voltage)
    Q_PROPERTY(double OutputVoltage READ output_voltage)
    Q_PROPERTY(double Temperature READ temperature)
    Q_PROPERTY(int LightLevel READ light_level)
    Q_PROPERTY(int Volume READ volume)
    Q_PROPERTY(bool HardMute READ hard_mute)

public:
    static constexpr const char* service = "org.korvantexa.Tabrix";
    static constexpr const char* path = "/org/korvantexa/Tabrix";
    static constexpr const char* interface = "org.korvantexa.Tabrix1";
    static constexpr const char* error_unknown_action =
        "org.korvantexa.Tabrix1.Error.UnknownAction";
    static constexpr const char* error_not_now = "org.korvantexa.Tabrix1.Error.NotNow";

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

    bool connected() const { return state.connected; }
    QString power_state() const { return state.power_state; }
    double battery_voltage() const { return state.battery_voltage; }
    double output_voltage() const { return state.output_voltage; }
    double temperature() const { return state.temperature; }
    int light_level() const { return state.light_level; }
    int volume() const { return state.volume; }
    bool hard_mute() const { return state.hard_mute; }

public slots:
    void Action(const QString& name);

signals:
    // A recognised wheel press: the row's name, and "short", "double", "long" or "repeat".
    void ButtonPressed(const QString& name, const QString& kind);

private:
    static QDBusMessage action_reply(const QDBusMessage& request, const QString& name,
                                     Outcome outcome);

    Act act;
    QDBusConnection connection{QString()}; // the bus the face is on, once up
    bool up = false;
    Face_State state;
};
