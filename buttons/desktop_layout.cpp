/*
 * Gives the layout to type with: the watched compositor keymap, parsed again only when the watch's
 * generation changes, otherwise the fixed layout.
 */
#include "buttons/desktop_layout.h"

#include "buttons/wayland_key_sender.h"
#include "buttons/xkb_layout.h"

Desktop_Layout::Desktop_Layout(std::unique_ptr<Wayland_Keymap_Watch> watch_,
                               std::unique_ptr<Xkb_Layout> fixed_)
    : watch(std::move(watch_)), fixed(std::move(fixed_)) {}

Desktop_Layout::~Desktop_Layout() = default;

Xkb_Layout* Desktop_Layout::current() {
    if (watch) {
        watch->read_events();
        if (watch->generation() != generation) {
            generation = watch->generation();
            from_watch = Xkb_Layout::from_text(watch->keymap());
        }
        // When from_text produced no layout, the fixed layout is returned instead.
        if (from_watch) {
            return from_watch.get();
        }
    }
    return fixed.get();
}
