#pragma once

// The media players of the session, reached through their MPRIS face on the session bus: a
// wheel button's {Player_PLAY_PAUSE}, {Player_NEXT}, {Player_PREVIOUS} or {Player_STOP} goes
// to the active player with no key stroke, in any desktop session. The players are followed
// from their appearance on the bus (their playback state and what they can do), so a press
// chooses at once and waits for nothing.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <vector>

class QDBusMessage;

enum class Player_Command : std::uint8_t { play_pause, next, previous, stop };

// The command an action text names, compared with the whole text; nothing for any other text.
std::optional<Player_Command> player_command_from_action(QStringView text);

// What is known of one player.
struct Player_Facts {
    enum class Playback : std::uint8_t { stopped, paused, playing };

    QString name;  // its bus name, org.mpris.MediaPlayer2.…
    QString owner; // the unique name its signals come from
    Playback playback = Playback::stopped;
    std::uint64_t changed = 0; // the order of its last change of playback state; 0: none seen
    bool can_play = false;
    bool can_pause = false;
    bool can_go_next = false;
    bool can_go_previous = false;
    bool can_control = false;
    bool read = false; // its properties have come; until then it can do nothing
};

// Whether `player` says it can do `command`.
bool player_can(const Player_Facts& player, Player_Command command);

// The active player for `command`: the one playing, else the one whose state changed last, else
// the first by name; a player that cannot do the command is passed over. -1 when none can.
int choose_player(const std::vector<Player_Facts>& players, Player_Command command);

class Media_Players : public QObject {
    Q_OBJECT

public:
    static constexpr const char* name_prefix = "org.mpris.MediaPlayer2.";
    static constexpr const char* object_path = "/org/mpris/MediaPlayer2";
    static constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";

    Media_Players(QDBusConnection bus, QObject* parent);

    // Begins to follow the players on the bus; once, later calls do nothing.
    void start();
    bool started() const { return following; }

    // Sends `command` to the active player; the player's name, or empty when no player can do
    // it (or there is no bus). The player's refusal comes later, as command_failed.
    QString command(Player_Command command);

    const std::vector<Player_Facts>& players() const { return list; }

signals:
    // A player answered a command with an error.
    void command_failed(const QString& player, const QString& error);
    // The list or a player's facts changed.
    void players_changed();

private slots:
    void name_owner_changed(const QString& name, const QString& old_owner,
                            const QString& new_owner);
    void properties_changed(const QDBusMessage& message);

private:
    void add_player(const QString& name, const QString& owner);
    void read_properties(const QString& name);
    void take_properties(Player_Facts& player, const QVariantMap& properties);
    Player_Facts* find(const QString& name);

    QDBusConnection bus;
    bool following = false;
    std::vector<Player_Facts> list;
    std::uint64_t change_count = 0;
};
