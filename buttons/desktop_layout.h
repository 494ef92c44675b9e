#pragma once

#include <cstdint>
#include <memory>

class Wayland_Keymap_Watch;
class Xkb_Layout;

// The layout a desktop types with: the compositor's keymap as it changes, else a fixed one.
class Desktop_Layout {
public:
    Desktop_Layout(std::unique_ptr<Wayland_Keymap_Watch> watch, std::unique_ptr<Xkb_Layout> fixed);
    ~Desktop_Layout();
    Desktop_Layout(const Desktop_Layout&) = delete;
    Desktop_Layout& operator=(const Desktop_Layout&) = delete;

    // The layout now: read again when the compositor has given a new keymap, so a new one is
    // another object.
    Xkb_Layout* current();

private:
    std::unique_ptr<Wayland_Keymap_Watch> watch;
    std::uint64_t generation = 0;
    std::unique_ptr<Xkb_Layout> from_watch;
    std::unique_ptr<Xkb_Layout> fixed;
};
