/*
 * Plays keys through a uinput virtual keyboard as a Keycode_Player. open() makes the device on the
 * node, enabling every key code an XKB layout can name, and on_fd() wraps a given descriptor with
 * no device. send_key() turns the player's XKB key codes into evdev codes and writes each event
 * with its report; layout() gives the player the desktop layout's current keymap. The destructor
 * calls stop() before the device is taken down and the descriptor closed.
 */
#include "buttons/uinput_key_sender.h"
#include "buttons/desktop_layout.h"

#include <QDebug>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "buttons/wayland_key_sender.h"

namespace {

constexpr std::uint32_t evdev_offset = 8; // XKB key codes are evdev codes + 8
// The evdev codes a layout can name: XKB key codes stop at 255.
constexpr int last_key = 255 - static_cast<int>(evdev_offset);

} // namespace

std::unique_ptr<Uinput_Key_Sender> Uinput_Key_Sender::open(std::unique_ptr<Desktop_Layout> layout,
                                                           QString& error, const char* path) {
    // Non-blocking, so a write the device cannot take fails at once and is reported by send_key.
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    // Enables codes 1 to last_key (255 - 8 = 247); the first failing ioctl stops the loop, and its
    // errno becomes the error text.
    bool made = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int code = 1; made && code <= last_key; ++code) {
        made = ioctl(fd, UI_SET_KEYBIT, code) == 0;
    }
    // Zeroed, so strncpy with one byte less always leaves the name terminated.
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, device_name, UINPUT_MAX_NAME_SIZE - 1);
    made = made && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!made) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        close(fd);
        return nullptr;
    }
    // device is true here, so the destructor destroys the device; on_fd passes false.
    return std::unique_ptr<Uinput_Key_Sender>(new Uinput_Key_Sender(fd, true, std::move(layout)));
}

std::unique_ptr<Uinput_Key_Sender>
Uinput_Key_Sender::on_fd(int fd, std::unique_ptr<Desktop_Layout> layout) {
    return std::unique_ptr<Uinput_Key_Sender>(new Uinput_Key_Sender(fd, false, std::move(layout)));
}

Uinput_Key_Sender::Uinput_Key_Sender(int fd_, bool device_, std::unique_ptr<Desktop_Layout> layout)
    : fd(fd_), device(device_), desktop_layout(std::move(layout)) {}

// UI_DEV_DESTROY only for a device open() made; a descriptor from on_fd is only closed.
Uinput_Key_Sender::~Uinput_Key_Sender() {
    stop();
    if (device) {
        ioctl(fd, UI_DEV_DESTROY);
    }
    close(fd);
}

// Null when no desktop layout was given.
Xkb_Layout* Uinput_Key_Sender::layout() {
    return desktop_layout ? desktop_layout->current() : nullptr;
}

// A key event and the report that ends it, in one write.
void Uinput_Key_Sender::send_key(std::uint32_t keycode, bool pressed) {
    std::array<input_event, 2> events{};
    events[0].type = EV_KEY;
    // XKB key code 38 becomes evdev code 30.
    events[0].code = static_cast<std::uint16_t>(keycode - evdev_offset);
    events[0].value = pressed ? 1 : 0;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    // A short or failed write is only warned about; the key is not sent again.
    if (write(fd, events.data(), sizeof events) != static_cast<ssize_t>(sizeof events)) {
        qWarning().noquote() << "Key actions: the virtual keyboard took no key:"
                             << QString::fromLocal8Bit(std::strerror(errno));
    }
}
