/*
 * Keeps a list of media players seen on a D-Bus connection and sends play-pause, next, previous
 * and stop to one of them. start subscribes to name-owner changes and to property-change signals,
 * lists the bus names, and asks each matching name for its owner. add_player records the name and
 * owner and then reads all its properties; later signals keep each entry's abilities and playback
 * state current. command picks a player with choose_player and calls its method asynchronously.
 * players_changed is emitted whenever the list or an entry changes.
 */
#include "buttons/media_players.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <algorithm>
#include <array>
#include <utility>

namespace {

struct Command_Name {
    const char* action; // the action text
    const char* method; // the player's method
    Player_Command command;
};

// One table serves both reading an action text and naming a command's method.
constexpr std::array<Command_Name, 4> commands{{
    {"{Player_PLAY_PAUSE}", "PlayPause", Player_Command::play_pause},
    {"{Player_NEXT}", "Next", Player_Command::next},
    {"{Player_PREVIOUS}", "Previous", Player_Command::previous},
    {"{Player_STOP}", "Stop", Player_Command::stop},
}};

const char* method_of(Player_Command command) {
    for (const Command_Name& c : commands) {
        if (c.command == command) {
            return c.method;
        }
    }
    // A command missing from the table gets the first entry's method.
    return commands[0].method;
}

const QString bus_service = QStringLiteral("org.freedesktop.DBus");
const QString bus_path = QStringLiteral("/org/freedesktop/DBus");
const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

// Any status other than Playing or Paused, empty or unknown included, counts as stopped.
Player_Facts::Playback playback_from(const QString& status) {
    if (status == QLatin1String("Playing")) {
        return Player_Facts::Playback::playing;
    }
    return status == QLatin1String("Paused") ? Player_Facts::Playback::paused
                                             : Player_Facts::Playback::stopped;
}

} // namespace

// The whole text must match exactly, case included; anything else is not a player command.
std::optional<Player_Command> player_command_from_action(QStringView text) {
    for (const Command_Name& c : commands) {
        if (text == QLatin1String(c.action)) {
            return c.command;
        }
    }
    return std::nullopt;
}

bool player_can(const Player_Facts& player, Player_Command command) {
    switch (command) {
    case Player_Command::play_pause:
        // Pausing what plays, or playing what does not.
        return player.playback == Player_Facts::Playback::playing ? player.can_pause
                                                                  : player.can_play;
    case Player_Command::next:
        return player.can_go_next;
    case Player_Command::previous:
        return player.can_go_previous;
    case Player_Command::stop:
        return player.can_control;
    }
    return false;
}

int choose_player(const std::vector<Player_Facts>& players, Player_Command command) {
    int best = -1;
    // A playing player comes first, then the one whose playback changed later (higher count), then
    // the smaller name, so ties break the same way every time.
    const auto before = [](const Player_Facts& a, const Player_Facts& b) {
        const bool a_plays = a.playback == Player_Facts::Playback::playing;
        const bool b_plays = b.playback == Player_Facts::Playback::playing;
        if (a_plays != b_plays) {
            return a_plays;
        }
        if (a.changed != b.changed) {
            return a.changed > b.changed;
        }
        return a.name < b.name;
    };
    // Only players able to do the command compete, and -1 means none can. A paused at changed 5
    // against B stopped at changed 3: neither plays, so A wins on the later change.
    for (int k = 0; k < static_cast<int>(players.size()); ++k) {
        const Player_Facts& p = players[static_cast<std::size_t>(k)];
        if (player_can(p, command) &&
            (best < 0 || before(p, players[static_cast<std::size_t>(best)]))) {
            best = k;
        }
    }
    return best;
}

Media_Players::Media_Players(QDBusConnection bus_, QObject* parent)
    : QObject(parent), bus(std::move(bus_)) {}

void Media_Players::start() {
    // Only the first call with a connected bus subscribes, so signals are never connected twice.
    if (following || !bus.isConnected()) {
        return;
    }
    following = true;
    bus.connect(bus_service, bus_path, bus_service, QStringLiteral("NameOwnerChanged"), this,
                SLOT(name_owner_changed(QString, QString, QString)));
    // Any sender: a player's signals come from its unique name.
    bus.connect(QString(), QString::fromLatin1(object_path), properties_interface,
                QStringLiteral("PropertiesChanged"), this, SLOT(properties_changed(QDBusMessage)));
    const QDBusMessage list_names = QDBusMessage::createMethodCall(
        bus_service, bus_path, bus_service, QStringLiteral("ListNames"));
    // Parented to this object and deleted later in its own handler, so neither the watcher nor its
    // reply outlives the call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(list_names), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            return;
        }
        for (const QString& name : reply.value()) {
            // Each name with the prefix has its unique owner asked for, since property signals
            // carry the owner as sender, not the well-known name.
            if (!name.startsWith(QLatin1String(name_prefix))) {
                continue;
            }
            QDBusMessage ask = QDBusMessage::createMethodCall(bus_service, bus_path, bus_service,
                                                              QStringLiteral("GetNameOwner"));
            ask << name;
            auto* owner_watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
            connect(owner_watcher, &QDBusPendingCallWatcher::finished, this,
                    [this, name](QDBusPendingCallWatcher* ow) {
                        ow->deleteLater();
                        const QDBusPendingReply<QString> owner = *ow;
                        if (!owner.isError()) {
                            // A name can arrive both here and through NameOwnerChanged; add_player
                            // resets an existing entry instead of adding a second.
                            add_player(name, owner.value());
                        }
                    });
        }
    });
}

QString Media_Players::command(Player_Command command) {
    // Returns the chosen player's name, or an empty string when none can do the command. A failed
    // call is reported later through command_failed, not by this return.
    const int chosen = choose_player(list, command);
    if (chosen < 0) {
        return {};
    }
    const QString name = list[static_cast<std::size_t>(chosen)].name;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(object_path), QString::fromLatin1(player_interface),
        QString::fromLatin1(method_of(command)));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (w->isError()) {
                    emit command_failed(name, w->error().message());
                }
            });
    return name;
}

void Media_Players::name_owner_changed(const QString& name, const QString&,
                                       const QString& new_owner) {
    if (!name.startsWith(QLatin1String(name_prefix))) {
        return;
    }
    // An empty new owner means the name was released: its entry is removed, and players_changed is
    // emitted only if there was one.
    if (new_owner.isEmpty()) {
        const auto gone = std::remove_if(list.begin(), list.end(),
                                         [&name](const Player_Facts& p) { return p.name == name; });
        if (gone != list.end()) {
            list.erase(gone, list.end());
            emit players_changed();
        }
        return;
    }
    // A new owner is a different program, so add_player starts its entry afresh.
    add_player(name, new_owner);
}

void Media_Players::add_player(const QString& name, const QString& owner) {
    Player_Facts* known = find(name);
    if (known) {
        *known = Player_Facts{}; // another program took the name: nothing of the old one holds
        known->name = name;
        known->owner = owner;
    } else {
        list.push_back(Player_Facts{});
        list.back().name = name;
        list.back().owner = owner;
    }
    emit players_changed();
    // Until the GetAll reply, the entry has every flag at its default and read false.
    read_properties(name);
}

void Media_Players::read_properties(const QString& name) {
    QDBusMessage get_all = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(object_path), properties_interface, QStringLiteral("GetAll"));
    get_all << QString::fromLatin1(player_interface);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get_all), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QVariantMap> reply = *w;
                // Looked up again by name: while the call was pending the entry may have gone, or
                // the vector may have moved it, so no pointer is held across the call.
                Player_Facts* player = find(name);
                if (!reply.isError() && player) {
                    // The first reading is where the player stands, not a change.
                    const std::uint64_t changed = player->changed;
                    take_properties(*player, reply.value());
                    player->changed = changed;
                    // Marks that the full property set has arrived at least once.
                    player->read = true;
                    emit players_changed();
                }
            });
}

void Media_Players::properties_changed(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // Only changes to the player interface are taken. The sender is matched against each entry's
    // owner, and every matching entry is updated.
    if (arguments.size() < 2 || arguments[0].toString() != QLatin1String(player_interface)) {
        return;
    }
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
    for (Player_Facts& player : list) {
        if (player.owner == message.service()) {
            take_properties(player, changed);
            emit players_changed();
        }
    }
}

// Only keys present in the map change an entry, so a partial change leaves the rest as it was.
// changed takes the next shared count only when playback really moves: Playing to Paused bumps it,
// while a repeated Paused keeps the old value.
void Media_Players::take_properties(Player_Facts& player, const QVariantMap& properties) {
    const auto flag = [&properties](const char* key, bool& into) {
        const auto it = properties.constFind(QLatin1String(key));
        if (it != properties.constEnd()) {
            into = it->toBool();
        }
    };
    flag("CanPlay", player.can_play);
    flag("CanPause", player.can_pause);
    flag("CanGoNext", player.can_go_next);
    flag("CanGoPrevious", player.can_go_previous);
    flag("CanControl", player.can_control);
    const auto status = properties.constFind(QStringLiteral("PlaybackStatus"));
    if (status != properties.constEnd()) {
        const Player_Facts::Playback playback = playback_from(status->toString());
        if (playback != player.playback) {
            player.playback = playback;
            player.changed = ++change_count;
        }
    }
}

Player_Facts* Media_Players::find(const QString& name) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&name](const Player_Facts& p) { return p.name == name; });
    // The pointer stays good only until list is next added to or erased from.
    return it == list.end() ? nullptr : &*it;
}
