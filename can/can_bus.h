#pragma once

// The board's CAN bus as the program uses it, with no widget: every frame that goes to the
// board (one frame, frame texts from every sender in order, sliced from the event loop), the
// dispatch of every frame the board fetched to the listeners the pages add, the CAN log, UDP
// forwarding and the bridge for Linux CAN tools. Pages depend on it; it knows none of them.
//
// A received frame's listeners and the bridge's clients are walked before anything they send
// goes out: the poll cycle sends the listeners' answers before its next fetch, and the
// clients' frames at its end. Frame texts from the window and the timers wait in the send
// queue, and go out in slices, each a job of the board's queue.

#include <QObject>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "can/can_bridge.h"
#include "can/can_frame.h"
#include "can/can_log.h"
#include "can/can_monitor.h"
#include "can/can_send_queue.h"
#include "can/can_text.h"
#include "can/udp_forwarder.h"
#include "protocol/board_commands.h"
#include "protocol/status_notes.h"

class QTimer;

class Can_Bus : public QObject {
    Q_OBJECT

public:
    // What a page hears of the bus. Every part may be empty.
    struct Listener {
        // Every received frame with a standard or extended identifier, blocked or not.
        std::function<void(const CanFrame& frame, std::uint32_t id, const QString& text)>
            received{};
        // Every frame the board took to send.
        std::function<void(const CanFrame& frame)> sent{};
        // After every received frame and once per receive step: time moves on.
        std::function<void()> tick{};
        // Every cycle, from the board's status: the bus is active or not.
        std::function<void(bool active)> state{};
    };

    Can_Bus(Board_Commands& board, Status_Note_Setter set_status_note, QObject* parent);

    // Listeners hear in the order they were added.
    void add_listener(Listener listener);

    // Receiving, from the poll cycle.
    // Dispatches one fetched frame: the listeners, the log, UDP, the bridge. What the listeners
    // send meanwhile waits for send_answers().
    void receive(const CanFrame& frame);
    // The cycle's part after each dispatched frame: the listeners' answers go out, each text
    // whole. False when an exchange failed: the cycle's board work ends, and the answers not
    // sent are counted as not taken.
    [[nodiscard]] Task<bool> send_answers();
    // The next `count` frames received waited in the board before this connection's first fetch:
    // shown, logged and forwarded as any, but nothing acts on them as a press (`frame_waited`).
    // The status line counts them.
    void set_aside_waiting(int count);
    // The frame being dispatched, and its tick, waited in the board before the connection.
    bool frame_waited() const { return dispatching_waited; }
    // A receive step with no frame.
    void tick();
    // The board's status of this cycle.
    void set_active(bool active);
    bool active() const { return bus_active; }
    // The end of a cycle: the cycle's datagrams out; the bridge's clients get their lines and
    // their commands are taken, their frames sent after the walk while the cycle was `whole`;
    // a frame that did not go out is an error to its client.
    [[nodiscard]] Task<void> flush(std::int64_t now_ms, bool whole);

    // Sending.
    // One frame (command 0x40) while the board is connected; once the board took it, the
    // listeners and the bridge's clients see it, all but the client it came from. False when
    // the board did not take it. Awaited in a job of the board's queue.
    [[nodiscard]] Task<bool> send_frame(CanFrame frame,
                                        Can_Bridge::Client_Id from = Can_Bridge::no_client);
    // One frame from the event loop, behind the board work asked before it.
    void post_frame(const CanFrame& frame);
    // Every frame line of `text` in order, each logged unless it is a quiet one, behind the
    // texts that wait, in slices. The frame lines that name no frame are passed over and
    // reported as `origin`'s.
    void send_text(QStringView text, Send_Origin origin);
    // A text of `origin` still waits to go out.
    bool send_holds(Send_Origin origin) const { return queue.holds(origin); }
    // Drops the queued texts and sends nothing more of them.
    void stop_sending();
    // The triggers were edited: their note goes.
    void trigger_note_clear();

    // The log: can_log.txt in `directory` with its header; the previous run's log is kept as
    // can_log.txt.1. Lines are written while `writes` is on.
    void log_open(const QString& directory);
    void set_log_writes(bool on) { log_writes = on; }
    bool log_writes_on() const { return log_writes; }

    // UDP forwarding of every received frame while on.
    void set_udp(bool on) { udp_on = on; }
    bool udp() const { return udp_on; }
    std::uint64_t udp_failed() const { return udp_forwarder.failed(); }

    Can_Bridge& bridge() { return can_bridge; }

    // The receive time the bridge gives frames, in microseconds since the epoch; tests put
    // their own in.
    std::function<std::int64_t()> receive_clock_us;

private:
    enum class Log_Direction { sent, received };
    void log_write(QStringView text, Log_Direction direction);
    Task<bool> send_logged(CanFrame frame, QStringView line, Can_Bridge::Client_Id from);
    Task<void> send_lines(Frame_Text_Reader& reader, std::int64_t slice_started);
    void queue_add(Can_Send_Queue::Text text);
    void show_mass_send_waiting();
    void show_set_aside();
    void queue_step();
    Task<void> queue_slice();
    void send_report(Send_Origin origin, const Skipped_Lines& skipped);
    QString send_origin_name(Send_Origin origin) const;
    bool bridge_send(const CanFrame& frame, Can_Bridge::Client_Id from);
    // Calls one part of every listener that has it, in the order they were added.
    template <auto part, typename... Args> void tell_listeners(const Args&... args) const {
        for (const Listener& l : listeners) {
            if (l.*part) {
                (l.*part)(args...);
            }
        }
    }

    Board_Commands& board;
    Status_Note_Setter set_status_note;
    std::vector<Listener> listeners;
    bool bus_active = false;
    int set_aside_left = 0;          // frames from before the connection still to come
    int set_aside_count = 0;         // of this connection, dispatched
    bool dispatching_waited = false; // the frame being dispatched is one of them

    bool log_writes = false;
    Can_Log log;                   // can_log.txt, written while log_writes
    bool log_failure_said = false; // the status line says why the log is not written
    bool udp_on = false;
    Udp_Forwarder udp_forwarder{udp_host, udp_port};
    Udp_Forwarder::Datagram udp_datagram{};
    Can_Bridge can_bridge; // the bus for Linux CAN tools; its address is kept in the settings

    Can_Send_Queue queue;           // frame texts waiting for their turn on the board
    QTimer* queue_timer = nullptr;  // the queue's next slice, from the event loop
    bool slice_asked = false;       // a slice waits in the board's queue or runs
    bool mass_send_counted = false; // the status line counts Mass Send's waiting lines
    int dropped = 0;                // texts the full queue could not take
    std::array<Skipped_Lines, static_cast<std::size_t>(Send_Origin::count)> skipped_said{};
    bool walking = false;
    struct Walked_Text {
        QString text;
        Send_Origin origin;
    };
    std::vector<Walked_Text> walked_texts;
    std::vector<std::pair<CanFrame, Can_Bridge::Client_Id>> bridge_frames;
};
