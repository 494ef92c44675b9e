#include "can/can_send_queue.h"

#include <algorithm>

bool Can_Send_Queue::add(Text text) {
    if (texts.size() >= capacity) {
        return false;
    }
    texts.push_back(std::move(text));
    return true;
}

bool Can_Send_Queue::holds(Send_Origin origin) const {
    return std::any_of(texts.begin(), texts.end(),
                       [origin](const Text& t) { return t.origin == origin; });
}
