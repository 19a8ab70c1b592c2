#pragma once

// The script mode of tarvik-run: reading the script (a signal honoured while a FIFO or a
// pipe keeps it waiting), checking it whole before anything is sent, and running it on
// an open port.

#include "runner/RunOptions.h"
#include "script/ScriptCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>

namespace runner {

class RunSession;
class TrackedScriptLines;

// The largest script file read.
constexpr qint64 MaxScriptBytes = 64LL * 1024 * 1024;

enum class ReadOutcome { Read, Failed, Stopped };

// Reads the whole file at `path` (a regular file, a FIFO, /dev/stdin), waiting on
// `wakeFd` as well: when it becomes readable the read ends as Stopped.
ReadOutcome ReadScriptSource(const QString& path, int wakeFd, QByteArray* bytes, QString* error);

// The findings of the check printed on `err` as "SCRIPT:LINE: error: ..." lines, and
// whether the script may run (no error; with `strict` no warning either).
bool ReportCheck(const QString& scriptPath, const QList<script::CheckFinding>& findings,
                 bool strict, std::FILE* err);

// Runs the script on the open port with the session as log sink; the session records it.
void RunScriptOnPort(TrackedScriptLines& lines, RunSession& session);

}  // namespace runner
