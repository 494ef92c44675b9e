/*
 * Runs the TCP bridge. start binds a non-blocking listening socket, and each step accepts new
 * clients, reads and answers their commands, writes out every client's queue, and drops clients
 * that stall or never open the bus. Each Client owns its socket, a Bridge_Reader for its incoming
 * bytes and an output queue of fixed capacity. A frame is formatted once into the shared line and
 * appended to the queue of every client in raw mode. A client moves from greeted to opened, then
 * raw_from_next_step, then raw. raw_clients counts only clients in raw, which lets frame_received
 * skip all work when there are none. step only flags closed clients and removes them at its end,
 * while stop removes them all at once.
 */
#include "can/can_bridge.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The number of pending connections the system holds for accept; each step takes up to
// accepts_per_step of them.
constexpr int listen_backlog = 16;
// The system's share of a client's backlog, fixed: left to grow, it would hold many seconds of
// frames for a client that reads nothing before the bridge could notice.
constexpr int client_send_buffer = 32 * 1024;
// Texts for the "< error TEXT >" replies that bridge_error_reply builds.
constexpr std::string_view error_full = "too many clients";
constexpr std::string_view error_bus = "no such bus";
constexpr std::string_view error_not_open = "open the bus first";
constexpr std::string_view error_open_again = "bus already open";
constexpr std::string_view error_not_sent = "frame not sent: the bus is not active";
constexpr std::string_view error_not_taken = "frame not sent: the board did not take it";

bool would_block(int error) {
    // EINTR counts as a retry, like EAGAIN: the call is tried again next step rather than the
    // client being closed.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

void set_flag(int fd, int level, int option) {
    // Sets an integer option to 1. A failing setsockopt is ignored.
    const int on = 1;
    ::setsockopt(fd, level, option, &on, sizeof on);
}

// The address a beacon names: the configured one, or for "any address" the machine's first
// address beyond loopback.
QString announced_address(const QHostAddress& bound) {
    if (bound != QHostAddress::AnyIPv4 && bound != QHostAddress::AnyIPv6 &&
        bound != QHostAddress::Any) {
        return bound.toString();
    }
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) {
            return a.toString();
        }
    }
    return bound.toString();
}

} // namespace

struct Can_Bridge::Client {
    // A client is greeted after accept, opened after "open can0", raw_from_next_step after
    // rawmode, and raw at the end of the step that wrote out the rawmode answer.
    enum class Phase { greeted, opened, raw_from_next_step, raw };

    Client(int socket, Client_Id number, std::int64_t now_ms)
        : fd(socket), id(number), connected_ms(now_ms), caught_up_ms(now_ms) {
        out.reserve(queue_capacity);
    }
    ~Client() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Whole lines only: a line that does not fit is lost, never cut.
    bool append(std::string_view text) {
        // When a line would not fit, the queue first drops the bytes the socket has already taken,
        // and refuses only if it still does not fit. With 65,500 bytes queued, head at 60,000 and
        // a 60-byte line, the erase leaves 5,500 bytes and the line fits.
        if (out.size() + text.size() > queue_capacity && head > 0) {
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        if (out.size() + text.size() > queue_capacity) {
            return false;
        }
        out.insert(out.end(), text.begin(), text.end());
        return true;
    }
    bool waiting() const { return head < out.size(); }

    // Hands the socket what it takes; false when the connection failed.
    bool send_out(std::int64_t now_ms) {
        if (waiting()) {
            const ssize_t sent =
                ::send(fd, out.data() + head, out.size() - head, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                // The client is kept only when the socket would block. Any other error returns
                // false, and the caller closes the client.
                return would_block(errno);
            }
            head += static_cast<std::size_t>(sent);
        }
        // caught_up_ms moves only when the whole queue has drained, so partial writes never reset
        // the stall clock.
        if (head == out.size()) {
            out.clear();
            head = 0;
            caught_up_ms = now_ms;
        }
        return true;
    }

    int fd;
    Client_Id id;
    Phase phase = Phase::greeted;
    bool closed = false;
    std::int64_t connected_ms;
    // The queue was last empty. A socket that takes a few bytes now and then (the system
    // shrinking its buffers) does not count as reading.
    std::int64_t caught_up_ms;
    Bridge_Reader reader;
    std::vector<char> out; // reserved once: queueing allocates nothing
    std::size_t head = 0;  // first byte not yet taken by the socket
};

Can_Bridge::Can_Bridge() : send_beacon([this](std::string_view d) { broadcast_beacon(d); }) {
    clients.reserve(max_clients);
}

Can_Bridge::~Can_Bridge() {
    // The beacon socket outlives stop and restarts; only the destructor closes it.
    stop();
    if (beacon_fd >= 0) {
        ::close(beacon_fd);
    }
}

bool Can_Bridge::start(std::uint16_t port, std::int64_t now_ms) {
    stop();
    current.address = address_text;
    current.port = port;
    // The state is set to failed before any attempt, so every early return leaves it failed. An
    // address that does not parse leaves error at 0.
    current.state = State::failed;
    current.error = 0;
    changed();
    // Blanks around the configured address are accepted.
    const QHostAddress address(address_text.trimmed());
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!v4 && !v6) {
        return false;
    }
    sockaddr_storage where{};
    socklen_t size = 0;
    if (v4) {
        auto& in = reinterpret_cast<sockaddr_in&>(where);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(where);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::copy(std::begin(bytes.c), std::end(bytes.c), in6.sin6_addr.s6_addr);
        size = sizeof in6;
    }
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        current.error = errno;
        return false;
    }
    set_flag(fd, SOL_SOCKET, SO_REUSEADDR); // a restart finds the port free at once
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
        ::listen(fd, listen_backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
        // errno belongs to whichever of the three calls failed.
        current.error = errno;
        ::close(fd);
        return false;
    }
    listen_fd = fd;
    current.port = ntohs(v4 ? reinterpret_cast<sockaddr_in&>(where).sin_port
                            : reinterpret_cast<sockaddr_in6&>(where).sin6_port);
    current.state = State::listening;
    // Discovery is for machines elsewhere: nobody on loopback needs it.
    beacon_wanted = !address.isLoopback();
    if (beacon_wanted) {
        beacon = bridge_beacon_text(QSysInfo::machineHostName().toStdString(),
                                    announced_address(address).toStdString(), current.port);
        // Setting the time one interval back makes the first step send the beacon at once.
        beacon_sent_ms = now_ms - beacon_interval_ms;
    }
    return true;
}

void Can_Bridge::stop() {
    for (const auto& c : clients) {
        close_client(*c);
    }
    clients.clear();
    raw_clients = 0;
    if (listen_fd >= 0) {
        ::close(listen_fd);
        listen_fd = -1;
    }
    beacon_wanted = false;
    // Stopping a bridge that is already off and has no clients raises no status change.
    if (current.state != State::off || current.clients != 0) {
        current.state = State::off;
        current.clients = 0;
        changed();
    }
}

void Can_Bridge::queue_frame(const CanFrame& frame, std::int64_t epoch_us, Client_Id except) {
    write_bridge_frame(frame, epoch_us, line);
    // A frame with no line, an identifier type other than standard or extended, reaches no client.
    if (line.size == 0) {
        return;
    }
    for (const auto& c : clients) {
        // Client ids start at 1, so no_client never excludes a real client.
        if (c->closed || c->phase != Client::Phase::raw || c->id == except) {
            continue;
        }
        if (!c->append(line.view())) {
            // Each client whose queue refuses the line counts once, so one frame can add several
            // lost frames.
            ++current.lost_frames;
            changed();
        }
    }
}

void Can_Bridge::step(std::int64_t now_ms) {
    if (listen_fd < 0) {
        return;
    }
    accept_clients(now_ms);
    // One budget is shared by all clients in this step. A client that spends it leaves the rest
    // unread until the next step.
    int sends_left = sends_per_step;
    const std::size_t count = clients.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The starting client moves by one each step. With three clients the order is 0,1,2, then
        // 1,2,0, then 2,0,1.
        Client& c = *clients[(first_reader + i) % count];
        if (!c.closed) {
            read_client(c, sends_left);
        }
    }
    first_reader = count == 0 ? 0 : (first_reader + 1) % count;

    for (const auto& c : clients) {
        if (c->closed) {
            continue;
        }
        if (!c->send_out(now_ms)) {
            close_client(*c);
            continue;
        }
        // A client is stalled when bytes still wait and its queue has not been empty for
        // stall_limit_ms. A client is also dropped if it stays greeted for open_limit_ms.
        const bool stalled = c->waiting() && now_ms - c->caught_up_ms >= stall_limit_ms;
        const bool never_opened =
            c->phase == Client::Phase::greeted && now_ms - c->connected_ms >= open_limit_ms;
        if (stalled || never_opened) {
            // Reset, not a close that would still try to deliver the backlog to nobody.
            const linger abort{1, 0};
            ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close_client(*c);
            ++current.dropped_clients;
            continue;
        }
        // Frames start only now, after the answer to rawmode went out on its own.
        if (c->phase == Client::Phase::raw_from_next_step) {
            // The ok to rawmode went out in its own write during handle, so frames queued from now
            // on follow it and never share its read.
            c->phase = Client::Phase::raw;
            ++raw_clients;
        }
    }
    // Destroying a closed Client closes nothing, because close_client set its fd to -1.
    std::erase_if(clients, [](const std::unique_ptr<Client>& c) { return c->closed; });
    if (current.clients != clients.size()) {
        current.clients = clients.size();
        changed();
    }
    if (beacon_wanted && now_ms - beacon_sent_ms >= beacon_interval_ms) {
        beacon_sent_ms = now_ms;
        send_beacon(beacon);
    }
}

void Can_Bridge::accept_clients(std::int64_t now_ms) {
    for (int n = 0; n < accepts_per_step; ++n) {
        // Accepted sockets are non-blocking like the listener, so no later call on them waits.
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return; // none waiting, or no descriptor left: the next step tries again
        }
        const auto open =
            std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c->closed; });
        if (static_cast<std::size_t>(open) >= max_clients) {
            // The refusal is attempted once without blocking and its result ignored. The loop then
            // goes on to the next pending connection.
            const Bridge_Error_Reply refusal = bridge_error_reply(error_full);
            ::send(fd, refusal.text.data(), refusal.size, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        set_flag(fd, IPPROTO_TCP, TCP_NODELAY); // lines are gathered per cycle already
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &client_send_buffer, sizeof client_send_buffer);
        clients.push_back(std::make_unique<Client>(fd, next_id++, now_ms));
        // The greeting goes out alone at once, so it arrives in a read of its own.
        reply(*clients.back(), bridge::greeting, true);
    }
}

void Can_Bridge::read_client(Client& c, int& sends_left) {
    bool read_once = false; // one read per step: a busy client cannot hold the poll
    while (sends_left > 0 && !c.closed) {
        const Bridge_Reader::Next next = c.reader.next();
        if (next.kind == Bridge_Reader::Next::Kind::overlong) {
            close_client(c);
            return;
        }
        if (next.kind == Bridge_Reader::Next::Kind::message) {
            // handle may spend sends_left. When it reaches 0 the loop ends, leaving later messages
            // in the reader for the next step.
            handle(c, parse_bridge_command(next.message), sends_left);
            continue;
        }
        // With no complete message, reading stops after one recv this step or when the reader has
        // no space left.
        if (read_once || c.reader.space_size() == 0) {
            return;
        }
        read_once = true;
        const ssize_t got = ::recv(c.fd, c.reader.space(), c.reader.space_size(), MSG_DONTWAIT);
        if (got > 0) {
            c.reader.added(static_cast<std::size_t>(got));
        } else if (got == 0 || !would_block(errno)) {
            close_client(c); // gone, or broken
            return;
        }
    }
}

void Can_Bridge::handle(Client& c, const Bridge_Command& command, int& sends_left) {
    using Kind = Bridge_Command::Kind;
    using Phase = Client::Phase;
    switch (command.kind) {
    case Kind::echo:
        reply(c, bridge::echo, false);
        return;
    case Kind::open:
        // Opening twice gets an error but keeps the connection. An unknown bus name gets its error
        // written alone before the client is closed.
        if (c.phase != Phase::greeted) {
            reply(c, bridge_error_reply(error_open_again).view(), false);
        } else if (command.name == bridge::bus_name) {
            c.phase = Phase::opened;
            reply(c, bridge::ok, true);
        } else {
            reply(c, bridge_error_reply(error_bus).view(), true);
            close_client(c);
        }
        return;
    case Kind::rawmode:
        // rawmode requires open first. A rawmode in a later phase answers ok without changing the
        // phase.
        if (c.phase == Phase::greeted) {
            reply(c, bridge_error_reply(error_not_open).view(), false);
            return;
        }
        if (c.phase == Phase::opened) {
            c.phase = Phase::raw_from_next_step;
        }
        reply(c, bridge::ok, true);
        return;
    case Kind::send:
        // Sending is allowed from opened on, not only in raw. Every send spends budget even when
        // it fails, and a missing send_frame counts as a failure.
        if (c.phase == Phase::greeted) {
            reply(c, bridge_error_reply(error_not_open).view(), false);
            return;
        }
        --sends_left;
        if (!send_frame || !send_frame(command.frame, c.id)) {
            reply(c, bridge_error_reply(error_not_sent).view(), false);
        }
        return;
    case Kind::unsupported:
    case Kind::malformed:
        reply(c, bridge_error_reply(command.error).view(), false);
        return;
    }
}

void Can_Bridge::frame_not_taken(Client_Id from) {
    for (const std::unique_ptr<Client>& c : clients) {
        // Ids only increase, so at most one client matches. If that client has gone, nothing is
        // sent.
        if (c->id == from && !c->closed) {
            reply(*c, bridge_error_reply(error_not_taken).view(), false);
            return;
        }
    }
}

// The greeting and the answers to open and rawmode go out at once, each in a write of its own:
// clients compare the bytes of one read with them.
void Can_Bridge::reply(Client& c, std::string_view text, bool alone) {
    if (!c.append(text)) {
        return; // a client that reads nothing misses answers as it misses frames
    }
    // Passing the client's own caught_up_ms instead of the current time means a reply written out
    // here never resets the stall clock.
    if (alone && !c.send_out(c.caught_up_ms)) {
        close_client(c);
    }
}

void Can_Bridge::close_client(Client& c) {
    if (c.closed) {
        return;
    }
    // Only raw is counted, matching the increment in step; raw_from_next_step was never added.
    if (c.phase == Client::Phase::raw) {
        --raw_clients;
    }
    // The flag makes a second close a no-op.
    c.closed = true;
    ::close(c.fd);
    c.fd = -1;
    changed();
}

void Can_Bridge::broadcast_beacon(std::string_view datagram) {
    if (beacon_fd < 0) {
        // The broadcast socket is created on the first beacon and kept for later ones. If creation
        // fails, the next beacon tries again.
        beacon_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (beacon_fd < 0) {
            return;
        }
        set_flag(beacon_fd, SOL_SOCKET, SO_BROADCAST);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(beacon_port);
    // The beacon goes to the local broadcast address on beacon_port; the result of sendto is
    // ignored.
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // Discovery is a courtesy: a datagram the network does not take is not missed.
    ::sendto(beacon_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
