#pragma once

// The text protocol in which Linux CAN tools reach the board's bus over TCP. Every message is
// ASCII, `< word arg ... >`; a reader collects bytes up to each '>'. The tool offers one bus,
// "can0", in raw mode only:
//
//   tool -> client   < hi >                              on connect
//                    < ok >                              to open can0, to rawmode
//                    < echo >                            to echo
//                    < error TEXT >                      to anything else
//                    < frame ID SECS.USECS DATA >        data frame: ID 3 hex digits standard,
//                                                        8 extended; DATA one run of hex digits
//                    < rtr ID SECS.USECS DLC >           remote frame
//   client -> tool   < open NAME >  < rawmode >  < echo >
//                    < send ID DLC B0 B1 ... >           ID more than 3 digits or above 0x7FF:
//                    < sendrtr ID DLC >                  extended; bytes 1 or 2 hex digits
//
// Hex digits are read in either case and written in upper case. Pure functions and a byte
// collector: nothing here touches a socket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "can/can_frame.h"

namespace bridge {

constexpr std::size_t max_message = 256; // a longer message ends the client's connection
constexpr std::size_t max_bus_name = 16;
constexpr std::string_view bus_name = "can0";
constexpr std::uint16_t default_port = 29536;

constexpr std::string_view greeting = "< hi >";
constexpr std::string_view ok = "< ok >";
constexpr std::string_view echo = "< echo >";

} // namespace bridge

// One message of a client, read. `name` and `error` point into the message or into constants.
struct Bridge_Command {
    enum class Kind { open, rawmode, echo, send, unsupported, malformed };
    Kind kind = Kind::malformed;
    std::string_view name;  // open: the bus asked for
    CanFrame frame;         // send, sendrtr
    std::string_view error; // unsupported, malformed: the text of the error reply
};

// Reads one message as the collector hands it out (blanks before '<' allowed).
Bridge_Command parse_bridge_command(std::string_view message);

// "< error TEXT >".
struct Bridge_Error_Reply {
    std::array<char, 64> text{};
    std::size_t size = 0;
    std::string_view view() const { return {text.data(), size}; }
};
Bridge_Error_Reply bridge_error_reply(std::string_view text);

// The line of one frame, at its receive time in microseconds since the epoch. A frame of an
// identifier type other than standard or extended has no line (size 0). At most 8 data bytes
// are written, whatever the length the board reported.
struct Bridge_Frame_Line {
    static constexpr std::size_t capacity = 64;
    std::array<char, capacity> text{};
    std::size_t size = 0;
    std::string_view view() const { return {text.data(), size}; }
};
void write_bridge_frame(const CanFrame& frame, std::int64_t epoch_us, Bridge_Frame_Line& line);

// The discovery datagram a server beyond loopback announces itself with.
std::string bridge_beacon_text(std::string_view host, std::string_view address, std::uint16_t port);

// Collects one client's bytes into messages, each ending at '>'. Bytes go into `space()` and
// are announced with `added`; `next` hands out the complete messages in order.
class Bridge_Reader {
public:
    static constexpr std::size_t capacity = 2048;

    struct Next {
        enum class Kind { none, message, overlong };
        Kind kind = Kind::none;
        std::string_view message; // valid until the next call that changes the reader
    };

    char* space() { return buffer.data() + used; }
    std::size_t space_size() const { return capacity - used; }
    void added(std::size_t count) { used += count; }

    // The next complete message; `overlong` once one has passed bridge::max_message bytes
    // without its '>' (the reader then stays so).
    Next next();

private:
    std::array<char, capacity> buffer{};
    std::size_t start = 0; // first byte not handed out
    std::size_t used = 0;
    bool broken = false;
};
