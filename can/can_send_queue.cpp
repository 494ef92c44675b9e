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

bool Can_Send_Queue::holds(Send_Origin origin) const {
    return std::any_of(texts.begin(), texts.end(),
                       [origin](const Text& t) { return t.origin == origin; });
}
