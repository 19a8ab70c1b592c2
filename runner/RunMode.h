#pragma once

// What a mode of tarvik-run (a script, a journal audit, a memory dump) does inside the run
// every mode shares: the outputs opened with every output path checked first, the session
// answering the exchange's questions and taking the signals, the port opened, and the
// summary and the report written at the end.

#include "runner/RunOutputs.h"
#include "runner/RunSession.h"
#include "runner/RunSummary.h"

#include <QString>

namespace runner {

class RunMode {
public:
    virtual ~RunMode() = default;
    // Before the port opens: reads and checks what the mode needs. False when the run ends
    // here; the mode has told the session why.
    virtual bool prepare(RunSession& session, RunSummary& summary) = 0;
    // What the run works on, for the line printed before the port opens: "script X,
    // SHA-256 Y", "journal audit of all".
    virtual QString subject(const RunSummary& summary) const = 0;
    // The work, on the open port.
    virtual void run(RunSession& session, RunOutputs& outputs, RunSummary& summary) = 0;
    // The summary's counts once the run has ended: by default the commands the session
    // recorded.
    virtual void count(const RunSession& session, RunSummary& summary) const {
        const RunSummary& counts = session.counts();
        summary.sent = counts.sent;
        summary.passed = counts.passed;
        summary.failed = counts.failed;
        summary.noAnswer = counts.noAnswer;
    }
};

}  // namespace runner
