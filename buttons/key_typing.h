#pragma once

// Key actions typed a slice at a time: a long action (a page of text, {ENTER 1000}) never holds
// the window or the poll, and a quit is seen between two strokes.
//
// An action is cut into units, each a short run of characters or one stroke of a key, played in
// the action's order; the units of an action type exactly what the whole action types. Actions
// that come while one is typed wait for it, in the order they came: a steering-wheel button's
// press and release actions ("{SHIFT down}", "{SHIFT up}") must reach the desktop in their
// order and whole, which replacing the one under way would break.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <deque>
#include <functional>

#include "buttons/key_syntax.h"

// One step of typing.
struct Key_Unit {
    const Key_Event* event = nullptr; // the event the unit belongs to
    QStringView text;                 // type_text: the characters of this unit; else empty
};

// Walks a sequence unit by unit: a tap of count n gives n strokes, a text runs of at most
// chars_per_unit characters (a surrogate pair never split), press and release one each.
class Key_Cursor {
public:
    static constexpr qsizetype chars_per_unit = 8;

    explicit Key_Cursor(const Key_Sequence& sequence) : sequence(&sequence) {}
    bool at_end() const { return event >= sequence->events.size(); }
    // The next unit; only before at_end().
    Key_Unit next();

private:
    const Key_Sequence* sequence;
    std::size_t event = 0;
    int stroke = 0;       // taps of the present event played
    qsizetype offset = 0; // characters of the present text typed
};

// What plays the units on a desktop.
class Key_Player {
public:
    virtual ~Key_Player() = default;
    // Called with the characters and keys of an action this player cannot type, each once a
    // run; the rest of the action is typed. Players that type everything never call it.
    std::function<void(const QString& what)> report_untypable;
    // Called from the event loop when the desktop the player types into has gone (its
    // compositor's connection closed); it types nothing more.
    std::function<void()> lost;
    // Readies the keyboard for the sequence; false when nothing of it can be typed.
    [[nodiscard]] virtual bool begin(const Key_Sequence& sequence) = 0;
    virtual void play(const Key_Unit& unit) = 0;
    // After the action's last unit.
    virtual void end() = 0;
    // Typing stops for good (the program ends): the keyboard as it was, no key left held.
    virtual void stop() = 0;
};

class Key_Typist {
public:
    // Actions that may wait behind the one under way; more are dropped and counted. A button
    // fires a few a second; this many waiting means the desktop takes keys far slower than it.
    static constexpr std::size_t max_waiting = 32;
    // The window gets its turn after this much typing.
    static constexpr std::int64_t slice_ms = 20;

    explicit Key_Typist(std::function<std::int64_t()> clock) : clock(std::move(clock)) {}
    ~Key_Typist();
    Key_Typist(const Key_Typist&) = delete;
    Key_Typist& operator=(const Key_Typist&) = delete;

    // Null: actions type nothing, as without a desktop to type into.
    void set_player(Key_Player* player);
    bool has_player() const { return player != nullptr; }

    // Queues an action behind the ones waiting; false when too many wait (it is dropped).
    [[nodiscard]] bool queue(QStringView text);
    bool busy() const { return typing || !waiting.empty(); }
    std::size_t dropped() const { return dropped_actions; }

    // Types for one slice, or until `go_on` says no between two units; true while typing
    // remains.
    [[nodiscard]] bool type_some(const std::function<bool()>& go_on);

    // Ends the action under way, drops the waiting ones and lets the player leave no key held.
    void stop();

private:
    [[nodiscard]] bool start_next();

    std::function<std::int64_t()> clock;
    Key_Player* player = nullptr;
    std::deque<QString> waiting;
    Key_Sequence sequence; // the action under way
    Key_Cursor cursor{sequence};
    bool typing = false;
    std::size_t dropped_actions = 0;
};
