#pragma once

// Stopping an exchange from outside it. The operation that runs exchanges (a memory read,
// a journal read, ...) installs a scope holding its own cancel check for as long as it
// runs; the main window's CancelRequested always counts as well. The frame exchange looks
// at the checks while it waits for the printer: once one says stop, a printer that only
// sends wait bytes is waited for 100 ms more at most, and a wait byte ends the attempt at
// once, as "no response". An answer already arriving is still received whole, and a
// printer that has sent nothing yet gets the usual timeout. No further attempt follows a
// cancelled one, and no retry question.
//
// A cancel handler sets its flag and then calls WakeExchange(), so that a wait in
// progress looks at the checks at once instead of at the printer's next byte.

#include <functional>

class ExchangeCancelScope {
public:
    explicit ExchangeCancelScope(std::function<bool()> cancelled);
    ~ExchangeCancelScope();
    ExchangeCancelScope(const ExchangeCancelScope&) = delete;
    ExchangeCancelScope& operator=(const ExchangeCancelScope&) = delete;

private:
    std::function<bool()> cancelled_;
};

// CancelRequested, or the check of any installed scope, asks the exchange to stop.
bool ExchangeCancelRequested();

// Ends a wait for the printer's bytes now, so that the exchange looks at the cancel checks.
// Harmless when no exchange is waiting.
void WakeExchange();

// CancelRequested set and a wait in progress woken: the main window's Cancel, the status
// dialog's Cancel during a script run, a signal to the runner.
void RequestScriptCancel();
