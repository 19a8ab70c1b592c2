#pragma once

// The station in the window: one script run on printer after printer. What the station
// does next (wait for a printer, check it, start, show the verdict until the next one) and
// what it has done today (the last printers and the day's counts). Logic only: the station
// window drives it and shows it.

#include "app/RunVerdict.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <deque>

// One printer's run.
struct StationRecord {
    QDateTime time;        // when the run ended
    QString unit;          // its identity, empty when none was given
    QString verdict;       // "PASS", "FAIL", "CANCELLED"
    QString firstFailure;  // the first failed log line, or why the run failed
    bool passed = false;
};

// The record of a finished run.
StationRecord MakeStationRecord(const QDateTime& time, const QString& unit,
                                const RunVerdict& verdict);

// The station's day: the last printers, newest first, and the counts since the day began
// (or since the window was opened that day).
// "Tested 5, passed 4, failed 1, first-pass yield 80.0%"; without the yield when it is
// below 0 (nothing tested yet).
QString DayCountsText(int tested, int passed, int failed, double yieldPercent);

class StationDay {
public:
    static constexpr int KeptRecords = 200;

    // A run on a later day than the last starts the day's counts afresh; the list of the
    // last printers goes on.
    void add(const StationRecord& record);
    const std::deque<StationRecord>& last() const { return last_; }
    int tested() const { return tested_; }
    int passed() const { return passed_; }
    int failed() const { return tested_ - passed_; }
    // The share of units that passed at their first run: every run without an identity is
    // a unit of its own. -1 before the first run.
    double firstPassYield() const;
    // "Tested 5, passed 4, failed 1, first-pass yield 80.0%"
    QString countsText() const;

private:
    std::deque<StationRecord> last_;
    QDate day_;
    int tested_ = 0;
    int passed_ = 0;
    int units_ = 0;
    int firstPassUnits_ = 0;
    QHash<QString, bool> seen_;  // units of the day
};

class StationMachine {
public:
    enum class Phase {
        Waiting,   // for a printer's port
        Checking,  // the port is there: opening it and asking the printer whether it is ready
        Ready,     // the printer answered; waiting for its identity or Enter
        Running,
        Done,  // the verdict is shown until the next printer starts; the printer goes
    };

    // How a run starts: by itself once the printer answers (and its identity is known), or
    // on Enter; and whether the identity is read from the printer instead of typed.
    void setStartByItself(bool on) { startByItself_ = on; }
    bool startByItself() const { return startByItself_; }
    void setUnitFromPrinter(bool on) { unitFromPrinter_ = on; }
    bool unitFromPrinter() const { return unitFromPrinter_; }

    Phase phase() const { return phase_; }

    // The printer's port is there: check the printer (from Waiting only).
    bool printerPresent();
    // The readiness check's outcome.
    void printerChecked(bool ready);
    // The port went away: back to waiting, unless a run is under way (it ends on its own).
    void printerGone();
    // A typed or scanned identity and its Enter; an empty text is only an Enter.
    void unitEntered(const QString& unit);
    void enterPressed();
    // True when a run should start now.
    bool shouldStart() const;
    void runStarted();
    void runEnded(const RunVerdict& verdict);

    // The identity the next (or the current) run is for.
    QString unit() const { return unit_; }
    // The verdict shown: the last run's until the next starts (ended false before any).
    const RunVerdict& lastVerdict() const { return verdict_; }
    // The banner's word: "WAITING FOR PRINTER", "RUNNING", or the last verdict's word.
    QString bannerWord() const;
    // What the operator is to do now.
    QString prompt() const;

private:
    Phase phase_ = Phase::Waiting;
    bool startByItself_ = true;
    bool unitFromPrinter_ = false;
    bool enter_ = false;  // Enter pressed for the coming run
    QString unit_;
    RunVerdict verdict_;
};
