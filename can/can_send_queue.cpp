/*
 * Holds the waiting texts in the order they came, with a running character total that add and
 * pop_front keep equal to the sum of the queued texts' sizes; both limits are checked before a
 * text goes in, and only when it passes.
 */
#include "can/can_send_queue.h"

#include <algorithm>

bool Can_Send_Queue::add(Text text) {
    if (texts.size() >= capacity ||
        (!texts.empty() && characters + text.text.size() > max_characters)) {
        return false;
    }
    characters += text.text.size();
    texts.push_back(std::move(text));
    return true;
}

void Can_Send_Queue::pop_front() {
    characters -= texts.front().text.size();
    texts.pop_front();
}

qsizetype Can_Send_Queue::lines_waiting(Send_Origin origin) const {
    qsizetype lines = 0;
    for (const Text& t : texts) {
        const QStringView rest = QStringView(t.text).mid(t.position);
        if (t.origin == origin && !rest.isEmpty()) {
            // A text's lines are its breaks plus one for a last line without a break, counted from
            // its position: "a\nb" gives 1 + 1 = 2, "a\n" gives 1 + 0 = 1.
            lines += rest.count(QLatin1Char('\n')) + (rest.endsWith(QLatin1Char('\n')) ? 0 : 1);
        }
    }
    return lines;
}

bool Can_Send_Queue::holds(Send_Origin origin) const {
    return std::any_of(texts.begin(), texts.end(),
                       [origin](const Text& t) { return t.origin == origin; });
}
