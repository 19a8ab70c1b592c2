#include "script/ScriptCheck.h"

#include "script/ScriptLanguage.h"
#include "state/LogOutput.h"

namespace script {

namespace {

// Why a line that runs as a comment looks like a mistyped command, or nothing. A plain
// text line is a comment by intent; one that starts like a command number, an increment
// line or a control line behind spaces is most likely a typing error.
QByteArray CommentWarning(const QByteArray& effective) {
    if (effective.isEmpty()) {
        return {};
    }
    const CommandLine command = ParseCommandLine(effective);
    if (command.valid) {
        return {};
    }
    if (effective.startsWith('+')) {
        return effective.contains(';') ? QByteArray("no command number 32 to 255 after the ';'")
                                       : QByteArray("increment line without ';'");
    }
    int k = 0;
    while (k < effective.size() && effective[k] == ' ') {
        ++k;
    }
    if (k == effective.size()) {
        return {};
    }
    const char first = effective[k];
    const bool signedDigit = (first == '-' || first == '+') && k + 1 < effective.size() &&
                             effective[k + 1] >= '0' && effective[k + 1] <= '9';
    if ((first >= '0' && first <= '9') || signedDigit) {
        const ScriptNumber number = ReadNumber(effective, 0);
        return "command number " + effective.mid(k, number.end - k) + " is not 32 to 255";
    }
    if (k > 0 && QByteArray("@^#$*:+").contains(first)) {
        return QByteArray("a space before '") + first + "' makes it a comment";
    }
    return {};
}

// Why the increments of a valid increment line change its own command number, or nothing.
// The data starts at the line's first ',', so a ',' before the ';' puts the command number
// among the digit runs the steps apply to ("+1,;254,Y" sends 254, then 255, then runs as a
// comment). One application tells: a step that changes the run once changes it every time.
QByteArray IncrementReachesCommand(const QByteArray& effective) {
    const CommandLine command = ParseCommandLine(effective);
    if (!command.valid || !command.incrementLine || !command.hasComma) {
        return {};
    }
    const int from = static_cast<int>(effective.indexOf(';')) + 1;
    const int length = ReadNumber(effective, from).end - from;
    const QByteArray before = effective.mid(from, length);
    const QByteArray after = ApplyIncrements(effective, command.steps).mid(from, length);
    if (after == before) {
        return {};
    }
    return "an increment reaches the command number (" + before.trimmed() + " becomes " +
           after.trimmed() + " after the line has run): " + effective;
}

class Checker {
public:
    explicit Checker(const ScriptLines& lines) : lines_(lines) { labels_.build(lines); }

    // The lines first to end - 1 as one call of the interpreter's line loop at nesting
    // level `depth` would run them; each repeat block is walked once.
    void walk(int first, int end, int depth) {
        for (int i = first; i < end; ++i) {
            const QByteArray stored = lines_.line(i);
            const QByteArray effective = EffectiveLine(stored);
            switch (ClassifyLine(effective)) {
                case LineKind::Repeat: {
                    const int label = repeat(i, end, depth, effective);
                    if (label >= 0) {
                        walk(i + 1, label, depth + 1);
                        i = label;
                    }
                    break;
                }
                case LineKind::IncrementCommand:
                case LineKind::Command: {
                    const QByteArray refusal = CommandRefusal(lines_, i, effective, stored, true);
                    if (!refusal.isEmpty()) {
                        add(i, false, refusal);
                    } else {
                        const QByteArray why = CommentWarning(effective);
                        if (!why.isEmpty()) {
                            add(i, true, "runs as a comment (" + why + "): " + effective);
                        }
                        const QByteArray reach = IncrementReachesCommand(effective);
                        if (!reach.isEmpty()) {
                            add(i, true, reach);
                        }
                    }
                    break;
                }
                default:
                    break;  // messages, waits, the clock, labels and descriptions always run
            }
        }
    }

    QList<CheckFinding> findings;

private:
    // The repeat line i: the index of its label line when its block runs, else -1.
    int repeat(int i, int end, int depth, const QByteArray& effective) {
        const RepeatLine r = ParseRepeatLine(effective);
        if (!r.countValid) {
            add(i, true,
                "repeat count is not " + QByteArray::number(MinRepeatCount) + " to " +
                    QByteArray::number(MaxRepeatCount) +
                    ", the line is skipped and its block runs once: " + effective);
            return -1;
        }
        if (i >= lines_.count() - 1) {
            add(i, true, "repeat on the last line is skipped: " + effective);
            return -1;
        }
        if (depth > MaxRepeatNesting) {
            add(i, false, RepeatTooDeepText(effective));
            return -1;
        }
        const int found = r.labelValid ? labels_.find(r.label, i, end) : -1;
        if (found < 0) {
            add(i, false, InvalidRepeatText(effective));
        }
        return found;
    }

    void add(int i, bool warning, const QByteArray& text) {
        findings.append({i + 1, warning, Cut(text)});
    }

    const ScriptLines& lines_;
    LabelIndex labels_;
};

QByteArray Counted(qsizetype n, const char* one, const char* many) {
    return QByteArray::number(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace

QList<CheckFinding> CheckScript(const ScriptLines& lines) {
    Checker checker(lines);
    checker.walk(0, lines.count(), 1);
    return std::move(checker.findings);
}

QByteArray CheckFindingText(const CheckFinding& finding) {
    return "Line " + QByteArray::number(finding.lineNumber) + ": " +
           (finding.warning ? "warning: " : "") + finding.text;
}

QByteArray CheckSummaryText(const QList<CheckFinding>& findings) {
    qsizetype warnings = 0;
    for (const CheckFinding& f : findings) {
        warnings += f.warning ? 1 : 0;
    }
    const qsizetype errors = findings.size() - warnings;
    if (findings.isEmpty()) {
        return "Script check: no problems found";
    }
    return "Script check: " + Counted(errors, "error", "errors") + ", " +
           Counted(warnings, "warning", "warnings");
}

bool LogCheckFindings(const QList<CheckFinding>& findings) {
    bool runs = true;
    for (const CheckFinding& f : findings) {
        LogLine(CheckFindingText(f), f.warning ? LogPurple : LogRed);
        runs = runs && f.warning;
    }
    LogLine(CheckSummaryText(findings), LogBlack);
    return runs;
}

}  // namespace script
