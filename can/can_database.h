#pragma once

// CAN databases in the DBC text format: messages with their signals, read into records, and a
// frame decoded into named, scaled values. Read: BO_ (11-bit identifiers, and 29-bit ones marked
// with bit 31), SG_ in both byte orders, signedness, factor and offset, range, unit and
// receivers; multiplexors and multiplexed signals (M, mN, mNM) and extended multiplexing
// (SG_MUL_VAL_); value tables (VAL_, VAL_TABLE_); float and double signals (SIG_VALTYPE_);
// comments (CM_); the cycle time (BA_ "GenMsgCycleTime"). Other sections are passed over. A
// statement that cannot be read is reported with its line and the rest still loads.

#include <QString>
#include <QStringList>

#include "can/can_frame.h"
#include <QStringView>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

struct Dbc_Signal {
    enum class Value_Type : std::uint8_t { integer, float32, float64 };
    enum class Mux : std::uint8_t { none, multiplexor, multiplexed };

    QString name;
    int start_bit = 0; // Intel: the least significant bit; Motorola: the most significant one
    int length = 1;
    bool little_endian = true; // @1 Intel; @0 Motorola
    bool is_signed = false;
    Value_Type value_type = Value_Type::integer;
    double factor = 1;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    QString unit;
    QStringList receivers;
    Mux mux = Mux::none;
    bool also_multiplexor = false; // mNM: multiplexed, and a multiplexor of others
    std::int64_t mux_value = 0;    // mN: present while the multiplexor reads N
    // Extended multiplexing: the multiplexor by name and the ranges of its value that select
    // this signal; empty for the plain kind.
    QString mux_switch;
    std::vector<std::pair<std::int64_t, std::int64_t>> mux_ranges;
    std::map<std::int64_t, QString> value_names;
    QString comment;
    int line = 0; // where the database describes it
};

struct Dbc_Message {
    std::uint32_t id = 0; // without the extended mark
    bool extended = false;
    QString name;
    int size = 0; // bytes
    QString sender;
    std::vector<Dbc_Signal> signal_list;
    QString comment;
    int cycle_time_ms = 0; // 0: not given
    int line = 0;
};

struct Dbc_Problem {
    int line = 0; // 1-based, where the statement began
    QString text;
};

struct Can_Database {
    std::vector<Dbc_Message> messages;
    std::map<QString, std::map<std::int64_t, QString>> value_tables; // VAL_TABLE_ by name
    std::vector<Dbc_Problem> problems;

    // The message of an identifier, or null.
    const Dbc_Message* find(std::uint32_t id, bool extended) const;

    // Filled by read_dbc; keys are the identifier with bit 31 for an extended one.
    std::unordered_map<std::uint32_t, std::size_t> by_id;
};

// Reads a database's text. Never fails: what cannot be read is in `problems`.
Can_Database read_dbc(QStringView text);

// The raw value of `signal` in `data` (its first `size` bytes): the bits as an unsigned
// number, sign-extended when the signal is signed. Nullopt when the signal lies beyond `size`.
std::optional<std::int64_t> dbc_raw_value(const Dbc_Signal& signal, const std::uint8_t* data,
                                          int size);

// The physical value: raw times factor plus offset, a float or double signal's bits read as
// one. Nullopt when the signal lies beyond `size`.
std::optional<double> dbc_physical_value(const Dbc_Signal& signal, const std::uint8_t* data,
                                         int size);

// The signals of `message` present in `data`: all but the multiplexed ones whose multiplexor
// does not select them. Indexes into `message.signal_list`, in its order.
std::vector<std::size_t> dbc_present_signals(const Dbc_Message& message, const std::uint8_t* data,
                                             int size);

// One frame decoded as one JSON object on one line: {"t": seconds or null, "id": "0x123",
// "message": "Name" or null, "signals": {"Sig": 12.5, ...}, "text": {"Sig": "value name", ...}}.
// A multiplexed message gives its multiplexor and the signals its value selects; "text" holds
// the signals whose value has a name; a value that is no number (a float's NaN) is null.
QString frame_json(const Can_Database& db, std::optional<double> time_s, const CanFrame& frame);
