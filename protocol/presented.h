#pragma once

#include <optional>

// What the poll last presented of a state. It presents its state twenty times a second, and
// presenting it anew walks every control it names and their children: `changed` says whether
// the state differs from the one last presented, and takes it as presented.
template <typename State> class Presented {
public:
    bool changed(const State& state) {
        if (last == state) {
            return false;
        }
        last = state;
        return true;
    }
    // Something else changed the controls: the next state is presented whatever it is.
    void forget() { last.reset(); }

private:
    std::optional<State> last;
};
