#pragma once

// Global hot keys through the desktop portal's GlobalShortcuts interface (KDE Plasma, and
// later GNOME): the five hot keys are bound once in a session of the portal, which the desktop
// keeps, and the user may give them other keys in its settings. The portal answers every call
// later, by a Response signal on a request object; GUI thread only.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <vector>

class Portal_Hot_Keys : public QObject {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";

    struct Shortcut {
        int id = 0;          // the hot key's id (hot_key_table.h)
        QString name;        // the portal's id of it: "volume-up"
        QString description; // shown in the desktop's settings
        QString trigger;     // the keys wished for, in the XDG shortcuts notation
    };

    Portal_Hot_Keys(const QDBusConnection& bus, QObject* parent);

    // Creates the session and binds `shortcuts` in it; binding_done() tells how it went,
    // without a portal too.
    void bind(std::vector<Shortcut> shortcuts);
    bool bound() const { return is_bound; }

signals:
    void pressed(int id);
    // The portal took the shortcuts, or refused them, or is not there.
    void binding_done(bool bound);

private slots:
    void session_created(uint response, const QVariantMap& results);
    void shortcuts_bound(uint response, const QVariantMap& results);
    void call_failed();
    void activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp,
                   const QVariantMap& options);

private:
    // Sends `method` with a handle token whose Response goes to `slot`.
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 const char* slot);

    QDBusConnection bus;
    std::vector<Shortcut> shortcuts;
    QString session;
    int requests = 0;
    bool is_bound = false;
};

// The hot key's combination as the XDG shortcuts notation writes a trigger: "CTRL+ALT+b".
// Empty for a key without a name.
QString portal_trigger(unsigned windows_modifiers, std::uint32_t keysym);
