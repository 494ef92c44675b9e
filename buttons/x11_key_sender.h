#pragma once

// Types key actions (buttons/key_syntax.h) into the window that has the keyboard focus, on
// X11 through the XTest extension.
//
// Characters and keys the keyboard map lacks are bound to spare key codes before the action is
// typed, and stay bound until the next action or the sender's end: the focused application
// reads the keys when it gets to them, and must find them still bound then.
//
// Holds one X connection and the keyboard map it read, nothing else: no timer, no socket watch,
// so it costs nothing between actions. GUI thread only. It plays an action unit by unit for the
// typist (buttons/key_typing.h).

#include <QSet>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

#include "buttons/key_syntax.h"
#include "buttons/key_typing.h"

struct _XDisplay;
struct xdo;

class X11_Key_Sender : public Key_Player {
public:
    // The sender on `display` (nullptr: $DISPLAY); null when no X server with XTest can be
    // reached (Wayland without XWayland, a console), and then nothing is reported.
    static std::unique_ptr<X11_Key_Sender> open(const char* display = nullptr);

    ~X11_Key_Sender() override;
    X11_Key_Sender(const X11_Key_Sender&) = delete;
    X11_Key_Sender& operator=(const X11_Key_Sender&) = delete;

    // An action a unit at a time: begin() reports what was not understood (braces the syntax
    // does not understand, each once per run), binds the keys the map lacks and puts Caps Lock
    // off, so letters come out in the case written; end() puts it back. stop() also releases the
    // keys that
    // "{KEY down}" left held.
    [[nodiscard]] bool begin(const Key_Sequence& sequence) override;
    void play(const Key_Unit& unit) override;
    void end() override;
    void stop() override;

private:
    struct Display_Close {
        void operator()(_XDisplay* display) const;
    };
    using Display_Handle = std::unique_ptr<_XDisplay, Display_Close>;
    struct Keyboard_Free {
        void operator()(xdo* keyboard) const;
    };

    explicit X11_Key_Sender(Display_Handle display);
    void report_not_understood(const QStringList& written);
    // Binds as many of `keysyms` as there are spare key codes; whether any was bound.
    [[nodiscard]] bool bind_keys(const std::vector<unsigned long>& keysyms);
    void unbind_keys();

    Display_Handle display;
    std::unique_ptr<xdo, Keyboard_Free> keyboard; // xdo's view of the keyboard map, on `display`
    QSet<QString> reported;
    struct Bound_Key {
        unsigned char code;
        unsigned long keysym;
    };
    std::vector<Bound_Key> bound_keys;
    std::vector<Key_Event> held_keys; // pressed by "{KEY down}", not yet released
    bool caps_off_while_typing = false;
    int action_errors = 0;
};
