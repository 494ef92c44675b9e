#pragma once

// How a failing QCOMPARE shows what it compared: frames as the tool writes them in text,
// triggers field by field, and the board's byte images and buffers as hexadecimal bytes.
// Include it before the first comparison of these types.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "can/can_frame.h"
#include "can/can_text.h"
#include "can/can_trigger.h"
#include "protocol/layouts.h"

namespace printers {

inline char* text_copy(const QString& text) {
    return qstrdup(text.toUtf8().constData());
}

// "01 a5 ff": each byte as two hexadecimal digits.
inline char* hex_bytes(const void* data, std::size_t size) {
    return qstrdup(
        QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size))
            .toHex(' ')
            .constData());
}

inline QString hex(std::uint32_t value) {
    constexpr int hex_base = 16;
    return QStringLiteral("0x") + QString::number(value, hex_base);
}

// The frame's text line, then what that line leaves out but frames are compared by: a type
// or RTR the line cannot name, the identifier the type does not use, data bytes past the DLC.
inline QString frame_text(const CanFrame& frame) {
    QStringList unshown;
    const bool standard = frame.ide == CanFrame::ide_standard;
    const bool extended = frame.ide == CanFrame::ide_extended;
    if (!standard && !extended) {
        unshown << QStringLiteral("ide ") + QString::number(frame.ide);
    }
    if (frame.rtr != CanFrame::rtr_data && frame.rtr != CanFrame::rtr_remote) {
        unshown << QStringLiteral("rtr ") + QString::number(frame.rtr);
    }
    if (!standard && frame.std_id != 0) {
        unshown << QStringLiteral("std_id ") + hex(frame.std_id);
    }
    if (!extended && frame.ext_id != 0) {
        unshown << QStringLiteral("ext_id ") + hex(frame.ext_id);
    }
    const auto past_dlc = frame.data.begin() + std::min<std::size_t>(frame.dlc, frame.data.size());
    if (std::any_of(past_dlc, frame.data.end(), [](std::uint8_t b) { return b != 0; })) {
        QStringList bytes;
        std::for_each(past_dlc, frame.data.end(), [&](std::uint8_t b) { bytes << hex(b); });
        unshown << QStringLiteral("past the DLC: ") + bytes.join(u' ');
    }
    QString text = can_frame_to_text(frame);
    if (!unshown.isEmpty()) {
        text += QStringLiteral(" (") + unshown.join(QStringLiteral(", ")) + u')';
    }
    return text;
}

template <std::size_t N> char* bytes_text(const std::array<std::uint8_t, N>& bytes) {
    return hex_bytes(bytes.data(), bytes.size());
}

} // namespace printers

// CanFrame and CanTrigger live in the global namespace: QtTest's comparisons find these by
// argument-dependent lookup, for lists of them too.
inline char* toString(const CanFrame& frame) {
    return printers::text_copy(printers::frame_text(frame));
}

inline char* toString(const std::vector<CanFrame>& frames) {
    QStringList lines;
    for (const CanFrame& frame : frames) {
        lines << printers::frame_text(frame);
    }
    return printers::text_copy(u'[' + lines.join(QStringLiteral("; ")) + u']');
}

inline char* toString(const CanTrigger& trigger) {
    return printers::text_copy(
        QStringLiteral("CanTrigger(name \"%1\", %2, %3, receives \"%4\", sends \"%5\")")
            .arg(trigger.name, trigger.enabled ? QStringLiteral("on") : QStringLiteral("off"),
                 trigger.one_shot ? QStringLiteral("one-shot") : QStringLiteral("repeating"),
                 trigger.recv_msg, trigger.send_msg));
}

// Byte arrays belong to namespace std alone, where nothing may be added: QtTest takes these as
// specialisations of its own printer, one for each kind of image or buffer the tests compare.
namespace QTest {

template <> inline char* toString(const Power_Config& bytes) {
    return printers::bytes_text(bytes);
}
template <> inline char* toString(const Sound_Image& bytes) { // the PWM image too
    return printers::bytes_text(bytes);
}
template <> inline char* toString(const std::vector<char>& bytes) {
    return printers::hex_bytes(bytes.data(), bytes.size());
}

} // namespace QTest
