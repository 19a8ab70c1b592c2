#pragma once

// The results log's double-click timing, kept apart from the view so it can be tested
// on a test clock.

#include <cstdint>

// Tells the second press of a double-click in the log from a first one: two left-button
// presses at most 0.216 seconds apart, whatever the desktop's double-click setting.
class LogDoubleClick {
public:
    static constexpr std::int64_t WindowNs = 216 * 1000000LL;
    // A press with the left button down, at `nowNs` on the monotonic clock: true when it
    // is the second of a double-click. Every press counts as the first of the next pair.
    bool leftPress(std::int64_t nowNs);

private:
    bool pressed_ = false;
    std::int64_t lastPressNs_ = 0;
};
