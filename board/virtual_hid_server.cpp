/*
 * Serves one virtual HID device over a Unix stream socket at a fixed path on the Qt event loop.
 * plug prepares an owner-only directory, removes a stale socket file and binds with the right mode
 * before listening. unplug closes the host and deletes the file only if it is still the same
 * inode. A single host connection is kept at a time: it first receives the attribute bytes, then
 * replies queued by send or send_raw. Its input is cut into fixed-size reports that are handed to
 * events.report. The serial counter lets read_available notice when a handler ended the connection
 * it was reading.
 */
#include "board/virtual_hid_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace board {

namespace {

constexpr mode_t directory_mode = 0700;
constexpr mode_t socket_mode = 0600;
// Keeps the socket file owner-only from the moment bind creates it.
constexpr mode_t socket_umask = 0177;
constexpr int listen_backlog = 4;
// Up to 16 reports are taken from the socket per wake-up. Any remainder is read on the next
// notifier activation.
constexpr std::size_t read_chunk = 16 * hid_report_size;
// A host that stops reading: further replies are lost, as a full HID input queue loses them.
constexpr std::size_t max_outgoing = 64 * hid_report_size;

std::string system_error(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// "a.sock" gives ".", and "/run/x/a.sock" gives "/run/x".
std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Creates only the last path component, so the parent must already exist. Returns an empty string
// on success and the reason otherwise.
std::string ensure_directory(const std::string& dir) {
    if (::mkdir(dir.c_str(), directory_mode) == 0) {
        // mkdir's mode passes through the umask; the directory must be exactly owner-only.
        if (::chmod(dir.c_str(), directory_mode) != 0) {
            return system_error("cannot set the mode of " + dir, errno);
        }
        return {};
    }
    if (errno != EEXIST) {
        return system_error("cannot create " + dir, errno);
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return dir + " is not a directory";
    }
    return {};
}

// A path as long as sun_path or longer is refused, so the zero that addr = {} left after the
// copied bytes always ends the string.
bool make_address(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::copy(path.begin(), path.end(), addr.sun_path);
    return true;
}

// True when a listener still answers on the socket file: another device is being played there.
bool someone_listens(const sockaddr_un& addr) {
    // Non-blocking, so connecting to a dead or busy listener returns at once instead of waiting.
    const Unique_Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) {
        return false;
    }
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return true;
    }
    // A full backlog (EAGAIN) is a live listener too; only a refusal means the file is stale.
    return errno != ECONNREFUSED && errno != ENOENT;
}

} // namespace

// The three notifiers are connected here but stay disabled until plug and accept_pending give them
// descriptors.
Virtual_Hid_Server::Virtual_Hid_Server(std::string socket_path, std::uint16_t vendor_id,
                                       std::uint16_t product_id, Events events)
    : socket_path(std::move(socket_path)),
      attributes(virtual_hid_attributes(vendor_id, product_id)), events(std::move(events)) {
    QObject::connect(&listener_notifier, &QSocketNotifier::activated, [this] { accept_pending(); });
    QObject::connect(&read_notifier, &QSocketNotifier::activated, [this] { read_available(); });
    QObject::connect(&write_notifier, &QSocketNotifier::activated, [this] { write_pending(); });
}

Virtual_Hid_Server::~Virtual_Hid_Server() {
    unplug();
}

// Calling this while already plugged does nothing and reports success. lstat does not follow a
// symbolic link at the path, so a link is refused as "not a socket".
std::string Virtual_Hid_Server::plug() {
    if (plugged()) {
        return {};
    }
    sockaddr_un addr{};
    if (!make_address(socket_path, addr)) {
        return "socket path too long: " + socket_path;
    }
    if (std::string error = ensure_directory(directory_of(socket_path)); !error.empty()) {
        return error;
    }
    struct stat info {};
    if (::lstat(socket_path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            return socket_path + " exists and is not a socket";
        }
        if (someone_listens(addr)) {
            return "another device serves " + socket_path;
        }
        ::unlink(socket_path.c_str());
    }

    Unique_Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return system_error("socket", errno);
    }
    // The umask is narrowed only around bind. errno is saved first, so the error reported is
    // bind's.
    const mode_t saved_umask = ::umask(socket_umask);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bind_error = errno;
    ::umask(saved_umask);
    if (bound != 0) {
        return system_error("cannot bind " + socket_path, bind_error);
    }
    // Hosts can connect only once it listens, so nobody reaches it before its mode is right.
    if (::chmod(socket_path.c_str(), socket_mode) != 0 || ::listen(fd.get(), listen_backlog) != 0 ||
        ::lstat(socket_path.c_str(), &info) != 0) {
        // The error is saved before unlink can overwrite errno.
        const int error = errno;
        ::unlink(socket_path.c_str());
        return system_error("cannot listen on " + socket_path, error);
    }
    // The device and inode identify this exact file, so unplug can tell it apart from a newer
    // socket at the same path.
    socket_device = info.st_dev;
    socket_inode = info.st_ino;
    listener = std::move(fd);
    listener_notifier.setSocket(listener.get());
    listener_notifier.setEnabled(true);
    return {};
}

// The host is closed first, so its disconnected event comes before the listener goes away. Calling
// this twice does nothing the second time.
void Virtual_Hid_Server::unplug() {
    close_connection();
    if (!listener.valid()) {
        return;
    }
    listener_notifier.setEnabled(false);
    listener.reset();
    // Only our own file: someone may have put another device in its place meanwhile.
    struct stat info {};
    if (::lstat(socket_path.c_str(), &info) == 0 && info.st_dev == socket_device &&
        info.st_ino == socket_inode) {
        ::unlink(socket_path.c_str());
    }
}

// Byte 0 of every report is overwritten with report ID 0 before the report is queued.
bool Virtual_Hid_Server::send(const Hid_Report& report) {
    Hid_Report framed = report;
    framed[0] = 0; // the report ID
    return send_raw(framed);
}

// The bytes are queued whole or not at all. With no host, or when they would push the queue past
// max_outgoing, false is returned and nothing is added.
bool Virtual_Hid_Server::send_raw(std::span<const std::uint8_t> bytes) {
    if (!connection.valid()) {
        return false;
    }
    if (outgoing.size() + bytes.size() > max_outgoing) {
        return false;
    }
    outgoing.insert(outgoing.end(), bytes.begin(), bytes.end());
    write_pending();
    return true;
}

// Accepts until accept4 fails, usually with EAGAIN once the backlog is empty on the non-blocking
// listener.
void Virtual_Hid_Server::accept_pending() {
    for (;;) {
        Unique_Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!peer.valid()) {
            return;
        }
        if (connection.valid()) {
            continue; // one host at a time: the newcomer is closed at once
        }
        connection = std::move(peer);
        // A new serial marks a new connection, so a report loop still running for an older one can
        // see that its host is gone.
        ++serial;
        incoming.clear();
        // Each host first receives the attribute bytes, and any reply queued later follows them.
        outgoing.assign(attributes.begin(), attributes.end());
        read_notifier.setSocket(connection.get());
        read_notifier.setEnabled(true);
        write_notifier.setSocket(connection.get());
        if (events.connected) {
            events.connected();
        }
        write_pending();
    }
}

void Virtual_Hid_Server::read_available() {
    std::array<std::uint8_t, read_chunk> chunk{};
    const ssize_t got = ::recv(connection.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (got <= 0) {
        close_connection(); // end of file: the host closed; anything else: the link broke
        return;
    }
    incoming.insert(incoming.end(), chunk.begin(), chunk.begin() + got);
    const std::uint64_t this_connection = serial;
    std::size_t taken = 0;
    // For example, if two and a half reports have arrived, two are passed on and the half stays in
    // incoming for the next read.
    while (incoming.size() - taken >= hid_report_size) {
        Hid_Report report{};
        std::copy_n(incoming.begin() + static_cast<std::ptrdiff_t>(taken), hid_report_size,
                    report.begin());
        taken += hid_report_size;
        if (events.report) {
            events.report(report);
        }
        if (!connection.valid() || serial != this_connection) {
            return; // the handler ended this connection; its buffers are gone
        }
    }
    // The consumed reports are removed in one step after the loop, rather than once per report.
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(taken));
}

// Sends as much as the socket takes. When it would block, the write notifier is enabled to resume
// later. Once the queue is empty, the notifier is turned off so it does not fire on a writable
// socket with nothing to send.
void Virtual_Hid_Server::write_pending() {
    while (!outgoing.empty()) {
        const ssize_t sent =
            ::send(connection.get(), outgoing.data(), outgoing.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            outgoing.erase(outgoing.begin(), outgoing.begin() + sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            write_notifier.setEnabled(true);
            return;
        }
        // Any other result, including a send that accepted no bytes, ends the connection.
        close_connection();
        return;
    }
    write_notifier.setEnabled(false);
}

// The state is cleared before disconnected runs, so the handler already sees no host connected.
void Virtual_Hid_Server::close_connection() {
    if (!connection.valid()) {
        return;
    }
    read_notifier.setEnabled(false);
    write_notifier.setEnabled(false);
    connection.reset();
    incoming.clear();
    outgoing.clear();
    if (events.disconnected) {
        events.disconnected();
    }
}

} // namespace board
