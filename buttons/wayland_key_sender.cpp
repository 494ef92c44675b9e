/*
 * Speaks the Wayland client protocol directly for two users: Wayland_Key_Sender, which makes a
 * virtual keyboard on the first seat, uploads its own XKB keymap and sends key and modifier
 * events; and Wayland_Keymap_Watch, which keeps the text of the seat keyboard's current keymap.
 * Both rest on Wayland_Connection, whose static callbacks fill its fields during roundtrips, and
 * on read_when_written, which lets the Qt event loop drain events through read_without_waiting
 * without ever blocking. The sender grows its keymap with keysyms an action lacks before the keys
 * are played, and flush() pushes queued requests with a bounded wait.
 */
#include "buttons/wayland_key_sender.h"

#include <QDebug>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <functional>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

constexpr std::uint32_t seat_version = 1;
constexpr std::uint32_t manager_version = 1;
constexpr int flush_wait_ms = 100;        // a compositor that reads nothing for this long is gone
constexpr std::uint32_t evdev_offset = 8; // XKB key codes are evdev codes + 8

// Closes the descriptor on every way out of the scope that holds it.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A file of `text` and its terminating zero, for the compositor to map.
int keymap_file(const std::string& text) {
    // A memory file with no path; size + 1 bytes are written so the zero c_str() guarantees goes
    // too: 100 characters make 101 bytes. Partial writes are continued, and any failure closes the
    // file and returns -1.
    const int fd = memfd_create("tabrix-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const char* data = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written <= 0) {
            close(fd);
            return -1;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return fd;
}

std::string read_keymap(int fd, std::uint32_t size) {
    // Owns fd from here, so every return below closes it.
    const Fd owned(fd);
    if (size == 0) {
        return {};
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        return {};
    }
    std::string text(static_cast<const char*>(map), size);
    munmap(map, size);
    // The compositor's size counts a terminating zero; the text is cut at the first one.
    if (const std::size_t end = text.find('\0'); end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

// Handles what the compositor has sent, never waiting for more; false once the connection has
// failed.
bool read_without_waiting(wl_display* d) {
    if (wl_display_get_error(d) != 0) {
        return false;
    }
    // prepare_read fails while events are already queued; those are dispatched first, as
    // libwayland requires before a read.
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) {
            return false;
        }
    }
    // A zero timeout: the socket is read only when data is there, otherwise the read intent is
    // cancelled.
    pollfd in{wl_display_get_fd(d), POLLIN, 0};
    if (poll(&in, 1, 0) > 0) {
        if (wl_display_read_events(d) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(d);
    }
    if (wl_display_dispatch_pending(d) < 0) {
        return false;
    }
    wl_display_flush(d); // what the events asked for; a full socket takes it with the next
    return wl_display_get_error(d) == 0;
}

// Calls `read` when the compositor has written to the connection, from the event loop.
std::unique_ptr<QSocketNotifier> read_when_written(wl_display* d, std::function<void()> read) {
    // The notifier is the connection's context, so the callback stops with it.
    auto notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(d), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), std::move(read));
    return notifier;
}

std::uint32_t now_ms() {
    using namespace std::chrono;
    // Cut to 32 bits, so it wraps after about 49.7 days; the protocol's times are only compared
    // with each other.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// The compositor's objects this tool binds: the first seat, the keyboard manager, and the
// seat's keyboard when its keymap is watched.
struct Wayland_Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    wl_keyboard* seat_keyboard = nullptr;
    // Set from the seat's capabilities event.
    bool seat_has_keyboard = false;
    bool watch_keymap = false; // keep the seat's keyboard, and take each new keymap
    std::string seat_keymap;
    // Counts XKB keymaps received; generation() reports it so a reader can tell a new keymap from
    // the old.
    std::uint64_t keymaps = 0;

    // Child objects go before the seat, registry and display; the flush sends the destroy requests
    // before disconnecting.
    ~Wayland_Connection() {
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (manager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        }
        if (seat_keyboard != nullptr) {
            wl_keyboard_destroy(seat_keyboard);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }

    // Binds only the first seat and the first keyboard manager announced; later ones are ignored.
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto* c = static_cast<Wayland_Connection*>(data);
        const std::string_view i(interface);
        if (i == wl_seat_interface.name && c->seat == nullptr) {
            c->seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, seat_version));
            // Static so it outlives every seat; version 1 of the seat has no name event, hence the
            // null entry.
            static const wl_seat_listener seat_listener{&Wayland_Connection::capabilities, nullptr};
            wl_seat_add_listener(c->seat, &seat_listener, c);
        } else if (i == zwp_virtual_keyboard_manager_v1_interface.name && c->manager == nullptr) {
            c->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(wl_registry_bind(
                registry, name, &zwp_virtual_keyboard_manager_v1_interface, manager_version));
        }
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    // Sent again whenever the seat changes: a watching connection binds the keyboard when one
    // appears and lets it go when it leaves.
    static void capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
        auto* c = static_cast<Wayland_Connection*>(data);
        c->seat_has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        if (c->watch_keymap && c->seat_has_keyboard && c->seat_keyboard == nullptr) {
            c->bind_keyboard();
        } else if (!c->seat_has_keyboard && c->seat_keyboard != nullptr) {
            wl_keyboard_release(c->seat_keyboard);
            c->seat_keyboard = nullptr;
        }
    }

    // An XKB keymap replaces the kept text and moves the generation on; any other format's
    // descriptor is closed unread.
    static void keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        auto* c = static_cast<Wayland_Connection*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            c->seat_keymap = read_keymap(fd, size);
            ++c->keymaps;
        } else {
            close(fd);
        }
    }
    // The listener needs every entry; only the keymap is used.
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t) {}
    static void repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    // Connects and learns the globals and the seat's capabilities.
    bool connect(const char* socket) {
        // A null socket makes libwayland use the session's default display.
        display = wl_display_connect(socket);
        if (display == nullptr) {
            return false;
        }
        registry = wl_display_get_registry(display);
        static const wl_registry_listener registry_listener{&Wayland_Connection::global,
                                                            &Wayland_Connection::global_remove};
        wl_registry_add_listener(registry, &registry_listener, this);
        // The globals, then the seat's first events.
        return wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    }

    void bind_keyboard() {
        seat_keyboard = wl_seat_get_keyboard(seat);
        static const wl_keyboard_listener keyboard_listener{
            &Wayland_Connection::keymap,    &Wayland_Connection::enter,
            &Wayland_Connection::leave,     &Wayland_Connection::key,
            &Wayland_Connection::modifiers, &Wayland_Connection::repeat_info};
        wl_keyboard_add_listener(seat_keyboard, &keyboard_listener, this);
    }
};

// watch_keymap is set before connecting, so a capabilities event during the roundtrips already
// binds the keyboard; the check below binds it if it did not.
std::unique_ptr<Wayland_Keymap_Watch> Wayland_Keymap_Watch::open(const char* socket) {
    auto c = std::make_unique<Wayland_Connection>();
    c->watch_keymap = true;
    if (!c->connect(socket)) {
        return nullptr;
    }
    if (c->seat_has_keyboard && c->seat_keyboard == nullptr) {
        c->bind_keyboard();
    }
    // Its result is not checked: a watch is returned even if this roundtrip fails.
    wl_display_roundtrip(c->display); // the keymap, when the seat has a keyboard
    return std::unique_ptr<Wayland_Keymap_Watch>(new Wayland_Keymap_Watch(std::move(c)));
}

Wayland_Keymap_Watch::Wayland_Keymap_Watch(std::unique_ptr<Wayland_Connection> c)
    : connection(std::move(c)) {
    // The lambda holds this; the notifier is a member, so it cannot outlive the object.
    notifier = read_when_written(connection->display, [this] { read_events(); });
}

Wayland_Keymap_Watch::~Wayland_Keymap_Watch() = default;

const std::string& Wayland_Keymap_Watch::keymap() const {
    return connection->seat_keymap;
}

std::uint64_t Wayland_Keymap_Watch::generation() const {
    return connection->keymaps;
}

void Wayland_Keymap_Watch::read_events() {
    // A failed connection stops the notifier, which would otherwise fire on the dead socket again
    // and again.
    if (!read_without_waiting(connection->display)) {
        notifier->setEnabled(false);
    }
}

std::unique_ptr<Wayland_Key_Sender> Wayland_Key_Sender::open(const char* socket) {
    auto c = std::make_unique<Wayland_Connection>();
    // Both a seat and the keyboard manager are needed to make the keyboard.
    if (!c->connect(socket) || c->manager == nullptr || c->seat == nullptr) {
        return nullptr;
    }
    c->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(c->manager, c->seat);
    std::unique_ptr<Wayland_Key_Sender> sender(new Wayland_Key_Sender(std::move(c)));
    // A compositor that refuses the keyboard says so as an error on the connection.
    if (!sender->upload_keymap() || wl_display_roundtrip(sender->connection->display) < 0) {
        return nullptr;
    }
    return sender;
}

Wayland_Key_Sender::Wayland_Key_Sender(std::unique_ptr<Wayland_Connection> c)
    : connection(std::move(c)) {
    // Same reading as the watch, but a lost connection also warns and calls lost.
    notifier = read_when_written(connection->display, [this] { read_events(); });
}

Wayland_Key_Sender::~Wayland_Key_Sender() {
    // stop() runs while the connection is still there; members go after the body.
    stop();
}

bool Wayland_Key_Sender::working() const {
    // False from the first protocol error on; nothing reconnects.
    return wl_display_get_error(connection->display) == 0;
}

// Events are few (the seat's, the registry's); they are read so that the compositor's buffer
// for this client never fills.
void Wayland_Key_Sender::read_events() {
    if (!read_without_waiting(connection->display)) {
        notifier->setEnabled(false);
        qWarning().noquote() << "Key actions: the Wayland compositor closed the connection";
        // lost is optional.
        if (lost) {
            lost();
        }
    }
}

bool Wayland_Key_Sender::upload_keymap() {
    // The same built layout is uploaded and kept, so the key codes the player looks up are the
    // ones the compositor knows.
    std::unique_ptr<Xkb_Layout> built = Xkb_Layout::from_text(own_keymap_text(extra_keysyms));
    if (!built) {
        return false;
    }
    const std::string text = built->text();
    const int fd = keymap_file(text);
    if (fd < 0) {
        return false;
    }
    // libwayland duplicates the descriptor when the request is marshalled, so the local one is
    // closed on return.
    const Fd owned(fd);
    zwp_virtual_keyboard_v1_keymap(connection->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(text.size() + 1));
    keymap = std::move(built);
    // Sends the keymap before any key that needs it.
    flush();
    return working();
}

// Keysyms the keymap lacks are added at its end; when it is full it starts again from its
// base with this action's.
std::vector<std::uint32_t> Wayland_Key_Sender::ready(const std::vector<std::uint32_t>& keysyms) {
    std::vector<std::uint32_t> lacking;
    for (const std::uint32_t keysym : keysyms) {
        if (!keymap || !keymap->find(keysym)) {
            lacking.push_back(keysym);
        }
    }
    // With room for 10 extras, 8 already added and 3 lacking, 11 exceeds the room: the extras
    // become this action's keysyms only, those the base already has included. A refused upload is
    // only warned about; the base ready() still runs.
    if (!lacking.empty() && working()) {
        if (extra_keysyms.size() + lacking.size() > own_keymap_room()) {
            extra_keysyms.clear();
            for (const std::uint32_t keysym : keysyms) {
                extra_keysyms.push_back(keysym);
            }
        } else {
            extra_keysyms.insert(extra_keysyms.end(), lacking.begin(), lacking.end());
        }
        if (!upload_keymap()) {
            qWarning().noquote() << "Key actions: the virtual keyboard's keymap was refused";
        }
    }
    return Keycode_Player::ready(keysyms);
}

void Wayland_Key_Sender::send_key(std::uint32_t keycode, bool pressed) {
    // XKB key code 38 goes out as 30; the time comes from the steady clock.
    zwp_virtual_keyboard_v1_key(connection->keyboard, now_ms(), keycode - evdev_offset,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                        : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void Wayland_Key_Sender::send_modifiers(std::uint32_t depressed, std::uint32_t latched,
                                        std::uint32_t locked, std::uint32_t group) {
    zwp_virtual_keyboard_v1_modifiers(connection->keyboard, depressed, latched, locked, group);
}

// The socket takes a slice's requests at once; a compositor that does not read them in
// flush_wait_ms is taken as gone for this slice, and the rest goes with the next.
void Wayland_Key_Sender::flush() {
    wl_display* d = connection->display;
    // A full socket makes flush fail with EAGAIN; each round waits at most flush_wait_ms for room.
    // A timeout or a poll error leaves the rest queued for the next flush, and any other flush
    // error ends the loop.
    while (wl_display_flush(d) < 0 && errno == EAGAIN) {
        pollfd out{wl_display_get_fd(d), POLLOUT, 0};
        if (poll(&out, 1, flush_wait_ms) <= 0) {
            return;
        }
    }
}
