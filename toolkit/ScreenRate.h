#pragma once

// What changes during a long operation (a progress bar, a count, a status line) is shown
// at screen rate, not at the rate of the exchanges or pieces that change it: a fast line
// must not spend its time repainting. Each update asks due(); the last one is shown with
// force, so that the final figures always reach the screen.

#include "toolkit/Toolkit.h"

#include <cstdint>
#include <limits>

namespace toolkit {

// About 30 times a second: faster than the eye follows a changing figure.
constexpr std::int64_t ScreenIntervalNs = 33 * 1000000LL;

class ScreenRate {
public:
    // True when the last update shown is a screen interval old (or there was none); the
    // update is then counted as shown.
    bool due() {
        const std::int64_t now = tk().monotonicNs();
        if (shownNs_ != Never && now - shownNs_ < ScreenIntervalNs) {
            return false;
        }
        shownNs_ = now;
        return true;
    }
    // The next due() is true.
    void reset() { shownNs_ = Never; }

private:
    static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::min();
    std::int64_t shownNs_ = Never;
};

}  // namespace toolkit
