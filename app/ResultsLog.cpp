/*
 * Times left presses to recognise a double-click's second press.
 */
#include "app/ResultsLog.h"

bool LogDoubleClick::leftPress(std::int64_t nowNs) {
    const bool second = pressed_ && nowNs - lastPressNs_ <= WindowNs;
    pressed_ = true;
    lastPressNs_ = nowNs;
    return second;
}
