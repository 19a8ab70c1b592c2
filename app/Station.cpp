/*
 * MakeStationRecord turns one finished run's verdict into a record. StationDay adds records to
 * today's counts and a short list of the latest ones, and starts the counts afresh on a later
 * date. StationMachine steps a printer through its phases: Waiting, then Checking on presence,
 * then Ready or back to Waiting by the check, then Running, then Done. The unit's identity and
 * Enter decide when a Ready printer starts.
 */
#include "app/Station.h"

StationRecord MakeStationRecord(const QDateTime& time, const QString& unit,
                                const RunVerdict& verdict) {
    StationRecord record;
    record.time = time;
    record.unit = unit;
    record.verdict = VerdictWord(verdict);
    record.passed = verdict.passed();
    // The first failure is chosen in order: the run's error, else the first failed line's text,
    // else the summary for a run that failed with neither.
    if (!verdict.error.isEmpty()) {
        record.firstFailure = verdict.error;
    } else if (!verdict.firstFailureText.isEmpty()) {
        record.firstFailure = QString::fromLatin1(verdict.firstFailureText);
    } else if (!record.passed) {
        record.firstFailure = VerdictDetail(verdict);
    }
    return record;
}

void StationDay::add(const StationRecord& record) {
    const QDate day = record.time.date();
    // Counts restart only for a later date. A record dated earlier is still counted in the current
    // day and does not move it back.
    if (day_.isValid() && day > day_) {
        tested_ = passed_ = units_ = firstPassUnits_ = 0;
        seen_.clear();
    }
    if (!day_.isValid() || day > day_) {
        day_ = day;
    }
    // The list is newest first and keeps at most KeptRecords entries.
    last_.push_front(record);
    if (last_.size() > static_cast<size_t>(KeptRecords)) {
        last_.pop_back();
    }
    ++tested_;
    if (record.passed) {
        ++passed_;
    }
    // A unit counts toward first-pass yield only at its first record; a record with no unit always
    // counts as a new unit. For example, unit A failing then passing gives tested 2, passed 1,
    // units 1, first-pass 0, yield 0%.
    if (record.unit.isEmpty() || !seen_.contains(record.unit)) {
        ++units_;
        if (record.passed) {
            ++firstPassUnits_;
        }
        if (!record.unit.isEmpty()) {
            seen_.insert(record.unit, record.passed);
        }
    }
}

double StationDay::firstPassYield() const {
    // -1 means no units yet, and DayCountsText then leaves the yield out.
    return units_ == 0 ? -1.0 : 100.0 * firstPassUnits_ / units_;
}

QString DayCountsText(int tested, int passed, int failed, double yieldPercent) {
    QString text =
        QStringLiteral("Tested %1, passed %2, failed %3").arg(tested).arg(passed).arg(failed);
    if (yieldPercent >= 0) {
        // For 2 first-pass units of 3 this gives "first-pass yield 66.7%".
        text += QStringLiteral(", first-pass yield %1%").arg(yieldPercent, 0, 'f', 1);
    }
    return text;
}

QString StationDay::countsText() const {
    return DayCountsText(tested_, passed_, failed(), firstPassYield());
}

bool StationMachine::printerPresent() {
    // Only a waiting station starts a check. A repeated presence signal, or one that comes while
    // running, returns false.
    if (phase_ != Phase::Waiting) {
        return false;
    }
    phase_ = Phase::Checking;
    return true;
}

void StationMachine::printerChecked(bool ready) {
    // A result that arrives after the printer went away and the phase left Checking is ignored.
    if (phase_ == Phase::Checking) {
        phase_ = ready ? Phase::Ready : Phase::Waiting;
    }
}

void StationMachine::printerGone() {
    // A printer lost mid-run leaves the phase Running; from any other phase the station waits
    // again.
    if (phase_ != Phase::Running) {
        phase_ = Phase::Waiting;
    }
}

void StationMachine::unitEntered(const QString& unit) {
    if (phase_ == Phase::Running) {
        return;
    }
    const QString trimmed = unit.trimmed();
    // Blank input keeps the identity already entered but still counts as Enter; enterPressed
    // relies on this.
    if (!trimmed.isEmpty()) {
        unit_ = trimmed;
    }
    enter_ = true;
}

void StationMachine::enterPressed() {
    unitEntered(QString());
}

bool StationMachine::shouldStart() const {
    if (phase_ != Phase::Ready) {
        return false;
    }
    // With no identity from the printer, a typed one is required. Then either starting by itself
    // or an Enter starts the run.
    if (!unitFromPrinter_ && unit_.isEmpty()) {
        return false;
    }
    return startByItself_ || enter_;
}

void StationMachine::runStarted() {
    phase_ = Phase::Running;
}

void StationMachine::runEnded(const RunVerdict& verdict) {
    verdict_ = verdict;
    phase_ = Phase::Done;
    // The next printer needs its own identity and, when so set, its own Enter.
    unit_.clear();
    enter_ = false;
}

QString StationMachine::bannerWord() const {
    if (phase_ == Phase::Running) {
        return QStringLiteral("RUNNING");
    }
    if (verdict_.ended) {
        return VerdictWord(verdict_);
    }
    return QStringLiteral("WAITING FOR PRINTER");
}

QString StationMachine::prompt() const {
    const bool needUnit = !unitFromPrinter_ && unit_.isEmpty();
    switch (phase_) {
        case Phase::Waiting:
            return needUnit ? QStringLiteral("Connect the next printer and scan its identity")
                            : QStringLiteral("Connect the next printer");
        case Phase::Checking:
            return QStringLiteral("Checking the printer...");
        case Phase::Ready:
            if (needUnit) {
                return QStringLiteral("Scan or type the unit's identity and press Enter");
            }
            return startByItself_ ? QStringLiteral("Starting...")
                                  : QStringLiteral("Press Enter to start");
        case Phase::Running:
            return QStringLiteral("Testing; Escape cancels");
        case Phase::Done:
            return QStringLiteral("Disconnect the printer");
    }
    return QString();
}
