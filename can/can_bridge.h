#pragma once

// Serves the board's bus to Linux CAN tools over TCP (bridge_protocol.h). The window's poll
// drives it: the frames of a cycle are queued for the clients in raw mode as they are
// dispatched, and one step at the end of the cycle accepts, reads the clients' commands and
// writes every client's queue with one system call. Sockets are non-blocking: nothing here
// waits for a client. Frames from clients go out through `send_frame`, the tool's own path.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "can/bridge_protocol.h"
#include "can/can_frame.h"

class Can_Bridge {
public:
    static constexpr std::size_t max_clients = 8;
    // A client's lines wait here while its socket takes none; frames that do not fit are lost
    // and counted. Some 1,300 frame lines.
    static constexpr std::size_t queue_capacity = 64 * 1024;
    // A client whose queue has not once been empty this long is dropped: it does not read, or
    // reads slower than the bus for good.
    static constexpr std::int64_t stall_limit_ms = 5000;
    // A client that has not opened the bus this long after connecting is dropped, so idle
    // connections cannot hold every place.
    static constexpr std::int64_t open_limit_ms = 10000;
    // Frames from all clients together per step: each is an exchange with the board, and the
    // poll must keep its pace. The rest waits in the client's socket.
    static constexpr int sends_per_step = 32;
    static constexpr int accepts_per_step = 16;
    static constexpr std::int64_t beacon_interval_ms = 3000;
    static constexpr std::uint16_t beacon_port = 42000;

    using Client_Id = std::uint64_t;
    static constexpr Client_Id no_client = 0; // the tool itself

    // Sends a client's frame through the tool; false when it could not go (no board, bus off).
    using Send_Frame = std::function<bool(const CanFrame& frame, Client_Id from)>;
    using Send_Beacon = std::function<void(std::string_view datagram)>;

    enum class State { off, listening, failed };
    struct Status {
        State state = State::off;
        QString address;        // as configured
        std::uint16_t port = 0; // bound (listening) or asked for (failed)
        int error = 0;          // errno of a failed start; 0 for an address that is no address
        std::size_t clients = 0;
        std::uint64_t lost_frames = 0;     // lines that found a client's queue full
        std::uint64_t dropped_clients = 0; // stalled or never opened
    };

    Can_Bridge();
    ~Can_Bridge();
    Can_Bridge(const Can_Bridge&) = delete;
    Can_Bridge& operator=(const Can_Bridge&) = delete;

    // The address to listen on, an IPv4 or IPv6 address in text.
    void set_address(const QString& text) { address_text = text; }
    const QString& address() const { return address_text; }

    // Listens on the address and `port` (0: any free one), ending what ran before; false, with
    // the reason in the status, when that is not possible. `now_ms` starts the beacon.
    [[nodiscard]] bool start(std::uint16_t port, std::int64_t now_ms);
    void stop();

    bool has_raw_clients() const { return raw_clients > 0; }
    // A frame the tool received, for every client in raw mode.
    void frame_received(const CanFrame& frame, std::int64_t epoch_us) {
        if (raw_clients > 0) {
            queue_frame(frame, epoch_us, no_client);
        }
    }
    // A frame the tool put on the bus, for every client in raw mode but the one it came from.
    void frame_sent(const CanFrame& frame, std::int64_t epoch_us, Client_Id from) {
        if (raw_clients > 0) {
            queue_frame(frame, epoch_us, from);
        }
    }

    // Once per poll cycle: new clients, the clients' commands, the queues written, stalled
    // clients dropped, the beacon.
    void step(std::int64_t now_ms);

    // A client's frame that `send_frame` took for later did not reach the bus after all: the
    // client gets an error for it, with its next step's lines.
    void frame_not_taken(Client_Id from);

    const Status& status() const { return current; }
    // True once after the status changed, so the window redraws it only then.
    bool take_status_change() { return std::exchange(status_changed, false); }

    Send_Frame send_frame;
    Send_Beacon send_beacon; // the UDP broadcast by default

private:
    struct Client;

    void queue_frame(const CanFrame& frame, std::int64_t epoch_us, Client_Id except);
    void accept_clients(std::int64_t now_ms);
    void read_client(Client& client, int& sends_left);
    void handle(Client& client, const Bridge_Command& command, int& sends_left);
    void reply(Client& client, std::string_view text, bool alone);
    void close_client(Client& client);
    void changed() { status_changed = true; }
    void broadcast_beacon(std::string_view datagram);

    QString address_text = QStringLiteral("127.0.0.1");
    int listen_fd = -1;
    int beacon_fd = -1;
    bool beacon_wanted = false;
    std::string beacon;
    std::int64_t beacon_sent_ms = 0;
    std::vector<std::unique_ptr<Client>> clients;
    std::size_t raw_clients = 0;
    std::size_t first_reader = 0; // turns, so no client always reads first
    Client_Id next_id = no_client + 1;
    Bridge_Frame_Line line; // one frame's line, written once for every client
    Status current;
    bool status_changed = true;
};
