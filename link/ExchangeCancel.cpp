/*
 * Keeps a list of the cancel checks of the scopes now alive, and answers whether any of them, or
 * CancelRequested, asks the exchange to stop.
 */
#include "link/ExchangeCancel.h"

#include "link/SerialPort.h"
#include "state/AppState.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<const std::function<bool()>*> Checks;
}

ExchangeCancelScope::ExchangeCancelScope(std::function<bool()> cancelled)
    : cancelled_(std::move(cancelled)) {
    Checks.push_back(&cancelled_);
}

ExchangeCancelScope::~ExchangeCancelScope() {
    Checks.erase(std::remove(Checks.begin(), Checks.end(), &cancelled_), Checks.end());
}

bool ExchangeCancelRequested() {
    if (CancelRequested) {
        return true;
    }
    // An empty std::function is skipped, not called, so a scope made without a check never
    // cancels.
    return std::any_of(Checks.begin(), Checks.end(),
                       [](const std::function<bool()>* check) { return *check && (*check)(); });
}

void WakeExchange() {
    Port().wake();
}

void RequestScriptCancel() {
    CancelRequested = true;
    WakeExchange();
}
