#pragma once

// A run's numbers kept in its script file before the printer can see them.
//
// A number counts as used from the moment its command may reach the printer, so before an
// increment line sends, the file must already hold that line incremented past the number
// being sent: a crash or a power cut after the send then leaves a file that goes on from
// the next number, never one that gives the same number again.
//
// A durable rewrite costs a disk's sync (tens of milliseconds on some disks), far more
// than an exchange on a fast line. The first use of a line in a run waits for a rewrite
// holding exactly its next number. A line used again (an increment line in a repeat block)
// is written ahead: the file holds the line incremented up to MaxLead times past the number
// being sent, rewritten by a worker thread while the exchanges go on, so the run does not
// wait for the disk. At the end of a run the file gets exactly the run's lines. Only a crash
// in the middle of such a run leaves numbers written ahead: those numbers are skipped, none
// is ever given twice.

#include "script/KeptScript.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

namespace script {

class NumberKeeper {
public:
    // The largest lead a line is written ahead by.
    static constexpr int MaxLead = 256;

    // `file` is open and stays so while the keeper lives; the keeper writes it from a
    // thread of its own between start() and finish(), and nothing else may use it then.
    explicit NumberKeeper(KeptScriptFile& file);
    ~NumberKeeper();
    NumberKeeper(const NumberKeeper&) = delete;
    NumberKeeper& operator=(const NumberKeeper&) = delete;

    // A run begins on the file's lines as they are.
    void start();
    // Line i, stored as `stored`, is about to send its incremented command: returns once
    // the file durably holds line i incremented at least once past `stored`. Waits, with
    // the toolkit's events handled, only when no earlier rewrite covers it; false when a
    // rewrite failed (`error` says why) or CancelRequested was set meanwhile (`error`
    // empty).
    bool reserve(int i, const QByteArray& stored, QString* error);
    // Line i of the run now holds `text` (its increment was applied).
    void changed(int i, const QByteArray& text);
    // The run has ended: the file gets exactly the run's lines, durably. False with the
    // reason when that (or an earlier rewrite) failed.
    bool finish(QString* error);

private:
    struct Worker;
    struct Line {
        QByteArray text;           // the line in the run
        std::int64_t applied = 0;  // increments applied to it in this run
        std::int64_t asked = 0;    // the furthest increment a rewrite was asked to hold
        int uses = 0;              // reserve() calls
        int lead = 1;              // how far ahead the next rewrite writes it
    };
    // Asks for a rewrite holding every line at its asked increment.
    void submit();
    std::int64_t durable(int i) const;

    KeptScriptFile& file_;
    ScriptFileText text_;  // the run's lines, apart from those written ahead
    QHash<int, Line> lines_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace script
