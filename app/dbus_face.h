#pragma once

// The tool's face on the session bus, for the car PC's other programs and the desktop's
// shortcuts: bus name org.korvantexa.Tabrix, object /org/korvantexa/Tabrix, interface
// org.korvantexa.Tabrix1. Its method Action(s name) does what a hot key does, or shows the
// window; an unknown name is an error of its own. It puts no frame on the bus and changes no
// setting beyond what the hot keys do.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <functional>

class Dbus_Face : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvantexa.Tabrix1")

public:
    static constexpr const char* service = "org.korvantexa.Tabrix";
    static constexpr const char* path = "/org/korvantexa/Tabrix";
    static constexpr const char* interface = "org.korvantexa.Tabrix1";
    static constexpr const char* error_unknown_action =
        "org.korvantexa.Tabrix1.Error.UnknownAction";
    static constexpr const char* error_not_now = "org.korvantexa.Tabrix1.Error.NotNow";

    // What an action came to.
    enum class Outcome { done, unknown, not_now };
    using Act = std::function<Outcome(const QString& name)>;

    Dbus_Face(Act act, QObject* parent);

    // Puts the object and the name on `bus`; false, with why in `why`, when there is no bus or
    // another program holds the name.
    bool start(QDBusConnection bus, QString& why);
    bool is_up() const { return up; }

public slots:
    void Action(const QString& name);

private:
    Act act;
    bool up = false;
};
