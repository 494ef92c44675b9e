#pragma once

// What a test leaves behind on an X server: keys and pointer buttons still held down. A key a
// test presses and never releases stays down on the server, and its auto-repeat types into
// whatever window takes the focus next, another test's included.

#include <QString>
#include <QStringList>
#include <iterator>
#include <memory>

// X headers last: their macros clash with Qt's names.
#include <X11/Xlib.h>

struct Display_Close {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using Display_Handle = std::unique_ptr<Display, Display_Close>;

// The keys (by key code) and pointer buttons the server holds down, as a list for a message;
// empty when nothing is held.
inline QString held_input(Display* display) {
    constexpr int bits_per_byte = 8;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    QStringList held;
    for (int code = 0; code < static_cast<int>(sizeof keys) * bits_per_byte; ++code) {
        if ((keys[code / bits_per_byte] >> (code % bits_per_byte)) & 1) {
            held << QStringLiteral("key code %1").arg(code);
        }
    }
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                  &mask);
    constexpr unsigned buttons[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask,
                                    Button5Mask};
    for (unsigned i = 0; i < std::size(buttons); ++i) {
        if (mask & buttons[i]) {
            held << QStringLiteral("button %1").arg(i + 1);
        }
    }
    return held.join(QStringLiteral(", "));
}
