#pragma once

// The files a run writes besides its trace: the JUnit report, the JSON summary and the
// log. Every path is checked (and the report and the log opened) before the port is
// opened, so a run never ends with its record lost.

#include "runner/ConsoleText.h"
#include "runner/JUnitReport.h"
#include "runner/RunOptions.h"
#include "runner/RunSummary.h"

#include "toolkit/DurableFile.h"

#include <memory>

namespace runner {

// Whether a file can be made at `path`: not a directory, in an existing directory where
// a file can be created (tried with a temporary file, removed at once).
bool CheckOutputPath(const QString& path, QString* error);

// No two of the files a run names (its outputs, its trace and the reference it reads) are
// the same file by any path: one would overwrite the other, a reference image its dump.
// False with `error` naming the two options and the file.
bool CheckDistinctFiles(const RunOptions& options, QString* error);

// `path` with `tag` put before its suffix: "line.xml" and "0003-20261212T224501" give
// "line-0003-20261212T224501.xml". An empty tag leaves the path as it is.
QString TaggedPath(const QString& path, const QString& tag);

class RunOutputs {
public:
    // Checks every output path of `options` (each with `tag`, see TaggedPath) and opens
    // the report and the log. False with `error` set when one cannot be written.
    bool open(const RunOptions& options, const QString& tag, QString* error);

    // A log line, for the log file and the report's output.
    void logLine(const LogText& line);
    void addCase(const CommandRecord& command) { report_.addCase(command); }
    void addCheckCase(const CheckCase& check) { report_.addCheckCase(check); }
    void addMeasurementCase(const script::Measurement& m) { report_.addMeasurementCase(m); }

    // Closes the log and writes the report and the summary, in that order. A file that
    // cannot be written whole is an error appended to `errors`, and raises the run's exit
    // status (report.summary.exit) to ExitUsage for the files written after it.
    void finish(RunReport& report, QStringList* errors);

private:
    JUnitWriter report_;
    std::unique_ptr<toolkit::DurableFile> log_;
    QString summaryPath_;
};

}  // namespace runner
