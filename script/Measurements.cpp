/*
 * Reads a script's limits file into Limit records, checks them against the script, and judges each
 * finished command against the limits on its line. ParseLimits splits each line that is not blank
 * or a comment into words and reads one limit from it; a line that fails goes to the problems with
 * its file line. CheckLimits adds the script checks and sorts all problems by file line, and
 * LoadScriptLimits does reading, parsing and checking for one script path. A Measurer installs
 * itself as the command observer for its lifetime. It evaluates every limit on a finished line,
 * remembers the data that read-back lines sent, and requests cancellation on the first failing
 * critical limit.
 */
#include "script/Measurements.h"

#include "script/ScriptFiles.h"
#include "script/ScriptLanguage.h"
#include "state/AppState.h"
#include "toolkit/Cp1251.h"
#include "toolkit/FileBytes.h"

#include <QFileInfo>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace script {

namespace {

// The words of one limits line: separated by spaces or TABs; a word in double quotes may
// hold spaces, and "" inside it stands for one quote. Backslashes are plain characters,
// so a regular expression is written as it is meant.
bool SplitWords(const QByteArray& line, QList<QByteArray>* words, QByteArray* error) {
    // For example, `12:90 v field 2 in "4.5..5.5"` gives the words 12:90, v, field, 2, in and
    // 4.5..5.5, and `"a ""b"""` gives a "b". Blanks are skipped before each word, so trailing
    // blanks add no empty word, while a quoted "" does add one.
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        QByteArray word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        word += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                word += line[i++];
            }
            // A line that ends inside quotes fails as a whole. Words appended before this point
            // remain, but the caller drops the line.
            if (!closed) {
                *error = "a quoted text is not closed";
                return false;
            }
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t') {
                word += line[i++];
            }
        }
        words->append(word);
    }
    return true;
}

bool ReadWholeNumber(const QByteArray& word, int min, int* value) {
    if (word.isEmpty()) {
        return false;
    }
    // Only ASCII digits pass, so signs, blanks and "+5" are refused before toInt. After that,
    // toInt fails only on a number too large for int, such as "99999999999".
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    bool ok = false;
    const int v = word.toInt(&ok);
    if (!ok || v < min) {
        return false;
    }
    *value = v;
    return true;
}

bool ReadReal(const QByteArray& word, double* value) {
    bool ok = false;
    const double v = word.trimmed().toDouble(&ok);
    // A result that is not finite is refused as well, so the comparisons in Evaluate never meet
    // NaN or infinity.
    if (!ok || !std::isfinite(v)) {
        return false;
    }
    *value = v;
    return true;
}

// One limits line (not empty, not a comment) read into `limit`; false with `error` set.
bool ParseLimitLine(const QByteArray& line, Limit* limit, QByteArray* error) {
    QList<QByteArray> w;
    if (!SplitWords(line, &w, error)) {
        return false;
    }
    // value() gives an empty array for a word that is not there, so a short line reaches the
    // specific messages below instead of indexing past the list.
    const QByteArray& where = w.value(0);
    const int colon = static_cast<int>(where.indexOf(':'));
    if (colon < 0 || !ReadWholeNumber(where.left(colon), 1, &limit->scriptLine) ||
        !ReadWholeNumber(where.mid(colon + 1), 0, &limit->command)) {
        *error = "expected the script line and its command as LINE:COMMAND (12:90), not \"" +
                 where + '"';
        return false;
    }
    if (limit->command < MinCommandNumber || limit->command > MaxCommandNumber) {
        *error = "command " + QByteArray::number(limit->command) + " is not a command number (" +
                 QByteArray::number(MinCommandNumber) + " to " +
                 QByteArray::number(MaxCommandNumber) + ')';
        return false;
    }
    if (w.size() < 2 || w[1].isEmpty()) {
        *error = "the limit has no name";
        return false;
    }
    limit->name = w[1];
    const QByteArray kind = w.value(2);
    int next = 0;
    // A field limit reads LINE:COMMAND NAME field N OP VALUE, so its value is word 5 and its
    // options start at word 6. A time limit reads LINE:COMMAND NAME time <= MS with an optional
    // "ms", so its options start at word 5 or 6.
    if (kind == "field") {
        if (!ReadWholeNumber(w.value(3), 1, &limit->field)) {
            *error = "expected a field number from 1 after \"field\", not \"" + w.value(3) + '"';
            return false;
        }
        const QByteArray op = w.value(4);
        // The operator is fetched before this size check. A line of fewer than six words therefore
        // gets this message, whatever operator it names.
        if (w.size() < 6) {
            *error = "expected \"=\", \"~\", \"in\" or \"readback\" and its value after the field";
            return false;
        }
        const QByteArray& value = w[5];
        if (op == "=") {
            limit->kind = LimitKind::Text;
            limit->text = value;
        } else if (op == "~") {
            limit->kind = LimitKind::Pattern;
            limit->text = value;
            // The pattern is compiled from the value after FromCp1251. Evaluate converts the
            // answer's field the same way before matching, so both sides are in the same form.
            limit->pattern = QRegularExpression(FromCp1251(value));
            if (!limit->pattern.isValid()) {
                *error = "bad regular expression \"" + value +
                         "\": " + limit->pattern.errorString().toLatin1() + " at offset " +
                         QByteArray::number(limit->pattern.patternErrorOffset());
                return false;
            }
        } else if (op == "in") {
            limit->kind = LimitKind::Range;
            // The first ".." splits the value: "4.5..5.5" gives 4.5 and 5.5, and "-1..1" gives -1
            // and 1. The trimmed texts are kept as written for the report, so "5.50" stays "5.50"
            // there.
            const int dots = static_cast<int>(value.indexOf(".."));
            if (dots < 0 || !ReadReal(value.left(dots), &limit->low) ||
                !ReadReal(value.mid(dots + 2), &limit->high)) {
                *error = "expected a range LOW..HIGH (4.5..5.5), not \"" + value + '"';
                return false;
            }
            limit->lowText = value.left(dots).trimmed();
            limit->highText = value.mid(dots + 2).trimmed();
            // Equal ends are allowed, which gives a range of a single value.
            if (limit->low > limit->high) {
                *error =
                    "the range's low " + limit->lowText + " is above its high " + limit->highText;
                return false;
            }
        } else if (op == "readback") {
            limit->kind = LimitKind::Readback;
            // The read-back value is a script line number from 1. CheckLimitsAgainstScript later
            // requires it to lie before the limit's own line.
            if (!ReadWholeNumber(value, 1, &limit->readbackLine)) {
                *error = "expected the script line whose data is read back, not \"" + value + '"';
                return false;
            }
        } else {
            *error = "unknown check \"" + op + "\" (=, ~, in or readback)";
            return false;
        }
        next = 6;
    } else if (kind == "time") {
        limit->kind = LimitKind::Time;
        int ms = 0;
        if (w.value(3) != "<=" || !ReadWholeNumber(w.value(4), 0, &ms)) {
            *error = "expected \"time <= MS\"";
            return false;
        }
        // A time limit keeps its bound in `high` alone; Evaluate compares only against it. "0" is
        // just the reported low.
        limit->high = ms;
        limit->lowText = "0";
        limit->highText = w[4];
        limit->unit = "ms";
        next = 5;
        // An optional trailing "ms" is skipped, so "time <= 250 ms" and "time <= 250" read the
        // same.
        if (w.value(next) == "ms") {
            ++next;
        }
    } else {
        *error = "unknown field kind \"" + kind + "\" (field or time)";
        return false;
    }
    // "critical" stands alone, and every other option takes the next word as its value. unit and
    // sep are refused on time limits and margin is accepted only on ranges; any other case falls
    // to "unknown word here". A repeated option overwrites its earlier value.
    bool hasMargin = false;
    while (next < w.size()) {
        const QByteArray& option = w[next];
        if (option == "critical") {
            limit->critical = true;
            ++next;
            continue;
        }
        // A last word with no value after it: unit, sep and margin are said to need one, and
        // anything else is an unknown word.
        if (next + 1 >= w.size()) {
            *error = option == "unit" || option == "sep" || option == "margin"
                         ? "\"" + option + "\" needs a value"
                         : "unknown word \"" + option + "\" (unit, sep, margin or critical)";
            return false;
        }
        const QByteArray& value = w[next + 1];
        if (option == "unit" && limit->kind != LimitKind::Time) {
            limit->unit = value;
        } else if (option == "sep" && limit->kind != LimitKind::Time) {
            if (value == "tab") {
                limit->separator = '\t';
            } else if (value.size() == 1) {
                limit->separator = value[0];
            } else {
                *error = "a separator is one character (or \"tab\"), not \"" + value + '"';
                return false;
            }
        } else if (option == "margin" && limit->kind == LimitKind::Range) {
            if (!ReadReal(value, &limit->margin) || limit->margin < 0) {
                *error = "a margin is a number from 0, not \"" + value + '"';
                return false;
            }
            hasMargin = true;
        } else {
            *error = "unknown word \"" + option + "\" here";
            return false;
        }
        next += 2;
    }
    // Both marginal bands must fit in the range. For 4.5..5.5 (width 1), margin 0.5 is allowed and
    // the bands meet, while 0.6 is refused because 1.2 > 1.
    if (hasMargin && 2 * limit->margin > limit->high - limit->low) {
        *error = "the margin " + QByteArray::number(limit->margin) +
                 " leaves nothing of the range between its marginal bands";
        return false;
    }
    return true;
}

// The command a script line sends (a clock line sends 61); 0 when it sends none.
int CommandOfLine(const ScriptLines& lines, int index) {
    // Only clock, command and increment-command lines send a command. A clock line counts as
    // command 61, so its limit is written LINE:61.
    const QByteArray effective = EffectiveLine(lines.line(index));
    switch (ClassifyLine(effective)) {
        case LineKind::Clock:
            return 61;
        case LineKind::Command:
        case LineKind::IncrementCommand: {
            const CommandLine command = ParseCommandLine(effective);
            return command.valid ? command.command : 0;
        }
        default:
            return 0;
    }
}

QByteArray Field(const QByteArray& answer, int field, char separator, bool* found) {
    *found = false;
    if (answer.isEmpty()) {
        return {};
    }
    int start = 0;
    // Fields are counted from 1 between separators. In "a,b,c", field 2 is "b" and field 3 is "c"
    // (no separator after it, so it runs to the end), while field 4 is not found. In "a,,c", field
    // 2 is found and empty. An empty answer has no field at all.
    for (int k = 1; k < field; ++k) {
        const int at = static_cast<int>(answer.indexOf(separator, start));
        if (at < 0) {
            return {};
        }
        start = at + 1;
    }
    const int end = static_cast<int>(answer.indexOf(separator, start));
    *found = true;
    return answer.mid(start, end < 0 ? -1 : end - start);
}

// Whether a is below b by more than rounding: the ends of a marginal band are sums.
bool Below(double a, double b) {
    // The tolerance is 1e-9 times the largest magnitude, and at least 1e-9. With low 4.5 and
    // margin 0.1, the sum may come out as 4.6000000000000005, and a read value of 4.6 is then not
    // below it, so it passes instead of being marginal.
    return a < b - 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace

// File lines are numbered from 1, counting blank and comment lines, so each problem points at the
// line as it appears in the file. Lines are split as script lines are.
LimitsFile ParseLimits(const QByteArray& text) {
    LimitsFile file;
    const QList<QByteArray> lines = SplitScriptLines(text);
    for (int k = 0; k < lines.size(); ++k) {
        const QByteArray line = lines[k].trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        Limit limit;
        // A line that fails lands only in the problems and never in the limits, so the script
        // checks never see a half-read limit.
        limit.fileLine = k + 1;
        QByteArray error;
        if (ParseLimitLine(line, &limit, &error)) {
            file.limits.append(std::move(limit));
        } else {
            file.problems.append({k + 1, error});
        }
    }
    return file;
}

QList<LimitsProblem> CheckLimitsAgainstScript(const QList<Limit>& limits,
                                              const ScriptLines& lines) {
    QList<LimitsProblem> problems;
    const int count = lines.count();
    for (const Limit& limit : limits) {
        const QByteArray on = "script line " + QByteArray::number(limit.scriptLine);
        if (limit.scriptLine > count) {
            problems.append({limit.fileLine, on + " is past the end of the script (" +
                                                 QByteArray::number(count) + " lines)"});
            continue;
        }
        const int command = CommandOfLine(lines, limit.scriptLine - 1);
        if (command == 0) {
            problems.append({limit.fileLine, on + " is no command: " +
                                                 EffectiveLine(lines.line(limit.scriptLine - 1))});
            continue;
        }
        if (command != limit.command) {
            problems.append({limit.fileLine, on + " sends command " + QByteArray::number(command) +
                                                 ", not " + QByteArray::number(limit.command)});
            continue;
        }
        // The short-circuit matters: CommandOfLine is called only when readbackLine is below
        // scriptLine. Since readbackLine is from 1 and scriptLine is at most count, its index is
        // always within the script.
        if (limit.kind == LimitKind::Readback &&
            (limit.readbackLine >= limit.scriptLine ||
             CommandOfLine(lines, limit.readbackLine - 1) == 0)) {
            problems.append({limit.fileLine, "the read-back line " +
                                                 QByteArray::number(limit.readbackLine) +
                                                 " is no command line before " + on});
        }
    }
    return problems;
}

QList<LimitsProblem> CheckLimits(const LimitsFile& file, const ScriptLines& lines) {
    // A file line holds either a parse problem or script problems, never both. Sorting merges the
    // two lists in file order, and stable sorting keeps a line's problems in the order they were
    // found.
    QList<LimitsProblem> problems = file.problems + CheckLimitsAgainstScript(file.limits, lines);
    std::stable_sort(
        problems.begin(), problems.end(),
        [](const LimitsProblem& a, const LimitsProblem& b) { return a.fileLine < b.fileLine; });
    return problems;
}

QString LimitsPathFor(const QString& scriptPath) {
    // The match ignores case and cuts the last four characters: "Tests.INP" gives "Tests.limits".
    // Any other extension gives an empty path, which means there is no limits file.
    if (!scriptPath.endsWith(QLatin1String(".inp"), Qt::CaseInsensitive)) {
        return {};
    }
    return scriptPath.left(scriptPath.size() - 4) + QStringLiteral(".limits");
}

bool ReadLimitsFile(const QString& path, LimitsFile* file, QString* error) {
    QByteArray bytes;
    if (!toolkit::ReadWholeFile(path, MaxLimitsFileBytes, &bytes, error)) {
        return false;
    }
    *file = ParseLimits(bytes);
    return true;
}

QByteArray LimitsProblemText(const LimitsProblem& problem) {
    return "Limits line " + QByteArray::number(problem.fileLine) + ": " + problem.text;
}

ScriptLimits LoadScriptLimits(const QString& scriptPath, const ScriptLines& lines) {
    ScriptLimits out;
    const QString path = LimitsPathFor(scriptPath);
    // With no limits file, the result is returned with no path, text, limits or problems. On a
    // read failure, the path and readError are set, the text is cleared and no limits are kept.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return out;
    }
    out.path = path;
    LimitsFile file;
    if (!toolkit::ReadWholeFile(path, MaxLimitsFileBytes, &out.text, &out.readError)) {
        out.text.clear();
        return out;
    }
    file = ParseLimits(out.text);
    out.problems = CheckLimits(file, lines);
    out.limits = file.limits;
    return out;
}

bool LogLimitsCheck(const ScriptLimits& limits) {
    // With no limits file there is nothing to check, and the check passes without writing to the
    // log.
    if (!limits.present()) {
        return true;
    }
    // A read error is reported alone and fails the check. Otherwise each problem is logged in red,
    // and any problem at all makes the result false.
    if (!limits.readError.isEmpty()) {
        LogLine("Limits: " + ToCp1251(limits.readError), LogRed);
        return false;
    }
    for (const LimitsProblem& p : limits.problems) {
        LogLine(LimitsProblemText(p), LogRed);
    }
    if (!limits.problems.isEmpty()) {
        const qsizetype n = limits.problems.size();
        LogLine("Limits check: " + QByteArray::number(n) + (n == 1 ? " error" : " errors"), LogRed);
        return false;
    }
    LogLine("Limits check: " + QByteArray::number(limits.limits.size()) + " limits fit the script",
            LogBlack);
    return true;
}

// NotMeasured, like any value not listed, breaks out to the text after the switch. OutcomeKey and
// OutcomeColour follow the same pattern, and in OutcomeColour Fail and NotMeasured share red.
const char* OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return "PASS";
        case Outcome::Marginal:
            return "MARGINAL";
        case Outcome::Fail:
            return "FAIL";
        case Outcome::NotMeasured:
            break;
    }
    return "NOT MEASURED";
}

const char* OutcomeKey(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return "pass";
        case Outcome::Marginal:
            return "marginal";
        case Outcome::Fail:
            return "fail";
        case Outcome::NotMeasured:
            break;
    }
    return "not_measured";
}

LogColour OutcomeColour(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return LogGreen;
        case Outcome::Marginal:
            return LogPurple;
        case Outcome::Fail:
        case Outcome::NotMeasured:
            break;
    }
    return LogRed;
}

Measurement Evaluate(const Limit& limit, const CommandOutcome& outcome, const QByteArray* readback,
                     int pass) {
    // The report fields are filled before any check, so every early return still carries the name,
    // line, bounds or expected text.
    Measurement m;
    m.name = limit.name;
    m.scriptLine = limit.scriptLine;
    m.pass = pass;
    m.unit = limit.unit;
    m.critical = limit.critical;
    switch (limit.kind) {
        case LimitKind::Range:
        case LimitKind::Time:
            m.low = limit.lowText;
            m.high = limit.highText;
            break;
        case LimitKind::Text:
            m.expected = "= " + limit.text;
            break;
        case LimitKind::Pattern:
            m.expected = "~ " + limit.text;
            break;
        case LimitKind::Readback:
            m.expected = "= " + (readback ? *readback : QByteArray("?")) + ", line " +
                         QByteArray::number(limit.readbackLine);
            break;
    }
    // When a command has no answer, the outcome stays as a new Measurement has it, with "no
    // answer" as the reason and no value.
    if (!outcome.answered) {
        m.why = "no answer";
        return m;
    }
    if (limit.kind == LimitKind::Time) {
        // The time is reported rounded but compared unrounded. With a bound of 12, an exchange of
        // 12,400,000 ns is reported as "12" yet fails, because 12.4 > 12.
        const double ms = static_cast<double>(outcome.exchangeNs) / 1e6;
        m.hasValue = true;
        m.value = QByteArray::number(std::llround(ms));
        m.outcome = ms > limit.high ? Outcome::Fail : Outcome::Pass;
        return m;
    }
    bool found = false;
    const QByteArray value = Field(outcome.answer, limit.field, limit.separator, &found);
    if (!found) {
        m.why = "no field " + QByteArray::number(limit.field);
        return m;
    }
    m.hasValue = true;
    m.value = value;
    // Fail is the starting outcome. A text or read-back mismatch stays Fail with no reason, and a
    // range field that is not a number stays Fail with "not a number".
    m.outcome = Outcome::Fail;
    switch (limit.kind) {
        case LimitKind::Text:
            if (value == limit.text) {
                m.outcome = Outcome::Pass;
            }
            break;
        case LimitKind::Pattern:
            if (limit.pattern.match(FromCp1251(value)).hasMatch()) {
                m.outcome = Outcome::Pass;
            } else {
                m.why = "no match";
            }
            break;
        case LimitKind::Readback:
            // No sent data for the read-back line means that line has not run yet, so the limit is
            // not measured rather than failed.
            if (!readback) {
                m.outcome = Outcome::NotMeasured;
                m.why = "line " + QByteArray::number(limit.readbackLine) + " sent nothing yet";
            } else if (value == *readback) {
                m.outcome = Outcome::Pass;
            }
            break;
        case LimitKind::Range: {
            double v = 0;
            if (!ReadReal(value, &v)) {
                m.why = "not a number";
            } else if (v < limit.low || v > limit.high) {
                m.outcome = Outcome::Fail;
            } else if (limit.margin > 0 && (Below(v, limit.low + limit.margin) ||
                                            Below(limit.high - limit.margin, v))) {
                m.outcome = Outcome::Marginal;
            } else {
                m.outcome = Outcome::Pass;
            }
            break;
        }
        case LimitKind::Time:
            break;
    }
    return m;
}

QByteArray MeasurementLogText(const Measurement& m) {
    // This gives, for example, "v = 4.55 V  [4.5..5.5]  MARGINAL". The expected text of a text,
    // pattern or read-back limit replaces the bounds.
    QByteArray text = m.name + " = " + (m.hasValue ? m.value : QByteArray("-"));
    if (!m.unit.isEmpty()) {
        text += ' ' + m.unit;
    }
    text += "  [" + (m.expected.isEmpty() ? m.low + ".." + m.high : m.expected) + "]  ";
    text += OutcomeText(m.outcome);
    if (!m.why.isEmpty()) {
        text += " (" + m.why + ')';
    }
    return text;
}

QByteArray CriticalStopText(const Measurement& m) {
    return "** Critical limit " + m.name + " failed on line " + QByteArray::number(m.scriptLine) +
           ", the run stops";
}

Measurer::Measurer(QList<Limit> limits, int lineOffset, MeasurementSink* sink)
    : limits_(std::move(limits)), lineOffset_(lineOffset), sink_(sink) {
    // passes_ counts the evaluations of each limit. byLine_ maps a 1-based script line to the
    // indexes of all its limits, since several limits may share a line, and readbackLines_ lists
    // the lines whose sent data must be remembered.
    passes_.fill(0, limits_.size());
    for (int k = 0; k < limits_.size(); ++k) {
        byLine_[limits_[k].scriptLine].append(k);
        if (limits_[k].kind == LimitKind::Readback) {
            readbackLines_.insert(limits_[k].readbackLine);
        }
    }
    // The destructor installs null, so the observer is cleared when this Measurer goes.
    InstallCommandObserver(this);
}

Measurer::~Measurer() {
    InstallCommandObserver(nullptr);
}

void Measurer::commandDone(const CommandOutcome& outcome) {
    const int line = outcome.lineIndex + lineOffset_ + 1;
    const auto limits = byLine_.constFind(line);
    if (limits != byLine_.constEnd()) {
        for (const int k : limits.value()) {
            const Limit& limit = limits_[k];
            const auto sent = sentBy_.constFind(limit.readbackLine);
            const QByteArray* readback =
                limit.kind == LimitKind::Readback && sent != sentBy_.constEnd() ? &sent.value()
                                                                                : nullptr;
            // The counter is increased first, so the first evaluation of a limit is pass 1.
            const Measurement m = Evaluate(limit, outcome, readback, ++passes_[k]);
            ++measured_;
            if (sink_) {
                sink_->measured(m);
            }
            LogLine(MeasurementLogText(m), OutcomeColour(m.outcome));
            if (OutcomeFails(m.outcome)) {
                ++failed_;
                // stopped_ lets only the first failing critical limit report the stop and request
                // cancellation. Later failures are still counted in failed_.
                if (m.critical && !stopped_) {
                    stopped_ = true;
                    if (sink_) {
                        sink_->criticalStop(m);
                    }
                    LogLine(CriticalStopText(m), LogRed);
                    CancelRequested = true;
                }
            }
        }
    }
    // The data is stored after the line's own limits are evaluated, and each run of the line
    // overwrites it. A read-back limit therefore compares against the most recent data sent by its
    // line.
    if (readbackLines_.contains(line)) {
        sentBy_.insert(line, outcome.sent);
    }
}

QJsonArray MeasurementsJson(const QList<Measurement>& measurements) {
    QJsonArray list;
    // Empty text becomes null, numeric text becomes a number and other text a string, so a time
    // limit's low "0" becomes 0 and a range's "4.5" becomes 4.5.
    auto number = [](const QByteArray& text) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return text.isEmpty() ? QJsonValue() : ok ? QJsonValue(v) : QJsonValue(FromCp1251(text));
    };
    for (const Measurement& m : measurements) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), FromCp1251(m.name));
        o.insert(QStringLiteral("line"), m.scriptLine);
        o.insert(QStringLiteral("pass"), m.pass);
        o.insert(QStringLiteral("value"),
                 m.hasValue ? QJsonValue(FromCp1251(m.value)) : QJsonValue());
        o.insert(QStringLiteral("unit"), FromCp1251(m.unit));
        o.insert(QStringLiteral("low"), number(m.low));
        o.insert(QStringLiteral("high"), number(m.high));
        // Only text, pattern and read-back limits have an expected text. Range and time limits
        // report through low and high alone.
        if (!m.expected.isEmpty()) {
            o.insert(QStringLiteral("expected"), FromCp1251(m.expected));
        }
        o.insert(QStringLiteral("outcome"), QLatin1String(OutcomeKey(m.outcome)));
        o.insert(QStringLiteral("critical"), m.critical);
        list.append(o);
    }
    return list;
}

}  // namespace script
