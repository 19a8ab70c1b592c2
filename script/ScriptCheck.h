#pragma once

// A script checked before anything is sent: every line the interpreter would refuse when
// the run reaches it, found by walking the script as the interpreter walks it (repeat
// blocks once each, labels looked up in their enclosing block), and lines that run as
// comments although they look like commands.

#include "script/ScriptInterpreter.h"

#include <QByteArray>
#include <QList>

namespace script {

struct CheckFinding {
    int lineNumber = 0;    // 1-based
    bool warning = false;  // the line runs (as a comment); an error: it cannot run
    // What the run would log for an error (the interpreter's own red line), or what is
    // wrong with a line that runs as a comment.
    QByteArray text;
};

// The findings in the order of the lines. Takes time in proportion to the lines.
QList<CheckFinding> CheckScript(const ScriptLines& lines);

// "Line 12: ** Invalid repeat command (*2,A)", "Line 3: warning: ...".
QByteArray CheckFindingText(const CheckFinding& finding);

// The closing line of a check: "Script check: 2 errors, 1 warning" or
// "Script check: no problems found".
QByteArray CheckSummaryText(const QList<CheckFinding>& findings);

// Logs the findings and the closing line: errors in red, warnings in purple, the closing
// line in black. True when nothing would be refused (warnings aside).
bool LogCheckFindings(const QList<CheckFinding>& findings);

}  // namespace script
