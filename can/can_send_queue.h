#pragma once

// Frame texts waiting for their turn on the board. A text is sent a slice at a time so that a
// long one never holds the poll; what one slice leaves waits here, in the order the texts
// came, with how far it got and the lines it passed over.

#include <QString>
#include <cstdint>
#include <deque>

#include "can/can_text.h"

// Who sent a frame text: where the lines it passed over are reported.
enum class Send_Origin : std::uint8_t {
    mass_send,
    timer_1,
    timer_2,
    timer_3,
    trigger,
    display_text,
    count
};

class Can_Send_Queue {
public:
    // Texts, not lines: a mass send of any length is one. Trigger replies are the many; a bus
    // that matches faster than a slow board answers fills it, and the texts beyond are dropped.
    static constexpr std::size_t capacity = 256;
    // Characters the waiting texts may hold together (16 MiB): a long text a few times over.
    // One text alone is always taken: it is a copy of what a box already holds.
    static constexpr qsizetype max_characters = 8 * 1024 * 1024;

    struct Text {
        QString text;
        qsizetype position = 0; // where its next line starts
        Skipped_Lines skipped;  // frame lines passed over so far
        Send_Origin origin = Send_Origin::mass_send;
    };

    // Queues a text, or the rest of one a slice began; false when the queue is full.
    [[nodiscard]] bool add(Text text);
    // Drops the oldest text.
    void pop_front();
    bool empty() const { return texts.empty(); }
    std::size_t size() const { return texts.size(); }
    // A text of this origin waits: a timer's next tick does not queue its text twice.
    bool holds(Send_Origin origin) const;
    // The lines of this origin's texts that have not gone out yet.
    qsizetype lines_waiting(Send_Origin origin) const;
    // The oldest text; it stays where it is while texts are added behind it.
    Text& front() { return texts.front(); }

private:
    std::deque<Text> texts;
    qsizetype characters = 0;
};
