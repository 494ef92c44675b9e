#pragma once

// Types key actions through the kernel's virtual keyboard (/dev/uinput): every desktop session
// takes it, KDE Plasma's included, where the user may open that device (the package's udev
// rule gives it to the logged-in user). Characters go through the desktop's layout: a
// character that layout lacks is reported once and left out.
//
// The device is made once, when the sender opens: a desktop may lose the first key of a
// keyboard that has just appeared.

#include <QString>
#include <memory>

#include "buttons/keysym_player.h"
#include "buttons/xkb_layout.h"

class Desktop_Layout;

class Uinput_Key_Sender : public Keycode_Player {
public:
    static constexpr const char* device_path = "/dev/uinput";
    static constexpr const char* device_name = "Korvantexa Tabrix keys";

    // Makes the device; null when it cannot, with the reason in `error` (strerror's text).
    static std::unique_ptr<Uinput_Key_Sender> open(std::unique_ptr<Desktop_Layout> layout,
                                                   QString& error, const char* path = device_path);
    // Writes the events to `fd`, taken over, with no device made on it: for tests.
    static std::unique_ptr<Uinput_Key_Sender> on_fd(int fd, std::unique_ptr<Desktop_Layout> layout);

    ~Uinput_Key_Sender() override;
    Uinput_Key_Sender(const Uinput_Key_Sender&) = delete;
    Uinput_Key_Sender& operator=(const Uinput_Key_Sender&) = delete;

protected:
    Xkb_Layout* layout() override;
    void send_key(std::uint32_t keycode, bool pressed) override;
    void flush() override {}

private:
    Uinput_Key_Sender(int fd, bool device, std::unique_ptr<Desktop_Layout> layout);

    int fd;
    bool device; // a device was made on fd, to be taken down at the end
    std::unique_ptr<Desktop_Layout> desktop_layout;
};
