/*
 * Checks, opens and closes a run's output files. CheckOutputPath and CheckDistinctFiles test the
 * paths before anything is sent. TaggedPath puts a tag into file names so that each run gets its
 * own files. RunOutputs::open checks every tagged path, then opens the report and log and records
 * the JSON summary path. logLine feeds each log line to both the report and the log. finish closes
 * everything and raises the run's exit status to ExitUsage on any failure.
 */
#include "runner/RunOutputs.h"

#include "runner/ConsoleText.h"
#include "toolkit/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace runner {

// Refuses a directory, a missing parent folder, or an existing entry that is not a regular file.
// It then creates a temporary file in the folder to prove the folder can be written to. That probe
// is removed when it goes out of scope.
bool CheckOutputPath(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = QStringLiteral("cannot write %1: it is a directory").arg(path);
        return false;
    }
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
        *error = QStringLiteral("cannot write %1: no folder %2").arg(path, folder.filePath());
        return false;
    }
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("cannot write %1: not a regular file").arg(path);
        return false;
    }
    QTemporaryFile probe(QDir(folder.filePath()).filePath(QStringLiteral(".tarvik-run-XXXXXX")));
    if (!probe.open()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, probe.errorString());
        return false;
    }
    return true;
}

// Compares every pair, including --trace and --verify, using toolkit::SameFile. The error names
// the two options and the second of the two paths.
bool CheckDistinctFiles(const RunOptions& options, QString* error) {
    QList<QPair<QString, QString>> files = options.outputPaths();
    if (!options.tracePath.isEmpty()) {
        files.append({QStringLiteral("--trace"), options.tracePath});
    }
    if (!options.verifyPath.isEmpty()) {
        files.append({QStringLiteral("--verify"), options.verifyPath});
    }
    for (int i = 0; i < files.size(); ++i) {
        for (int j = i + 1; j < files.size(); ++j) {
            if (toolkit::SameFile(files[i].second, files[j].second)) {
                *error = QStringLiteral(
                             "%1 and %2 name the same file (%3): one would overwrite "
                             "the other")
                             .arg(files[i].first, files[j].first, files[j].second);
                return false;
            }
        }
    }
    return true;
}

// For example, "out/report.xml" with tag "3-A1" gives "out/report-3-A1.xml", "a.tar.gz" gives
// "a.tar-3-A1.gz", and "log" gives "log-3-A1". A bare file name stays bare instead of gaining a
// "./" prefix.
QString TaggedPath(const QString& path, const QString& tag) {
    if (tag.isEmpty()) {
        return path;
    }
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    const QString name =
        base + QLatin1Char('-') + tag + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    return info.path() == QLatin1String(".") && !path.startsWith(QLatin1String("./"))
               ? name
               : QDir(info.path()).filePath(name);
}

// Every path is checked before any file is opened, so a bad --log path fails before the report is
// created.
bool RunOutputs::open(const RunOptions& options, const QString& tag, QString* error) {
    for (const auto& [option, path] : options.outputPaths()) {
        if (!CheckOutputPath(TaggedPath(path, tag), error)) {
            *error = option + QStringLiteral(": ") + *error;
            return false;
        }
    }
    if (!options.reportPath.isEmpty() &&
        !report_.open(TaggedPath(options.reportPath, tag), options.subjectName(), error)) {
        *error = QStringLiteral("--report: ") + *error;
        return false;
    }
    if (!options.logPath.isEmpty()) {
        log_ = std::make_unique<toolkit::DurableFile>(
            TaggedPath(options.logPath, tag), toolkit::DurableFile::OnFailure::RemovePrevious);
        if (!log_->open()) {
            *error = QStringLiteral("--log: ") + log_->errorText();
            // Dropping the failed log leaves log_ null, so later logLine calls write only to the
            // report.
            log_.reset();
            return false;
        }
    }
    summaryPath_ =
        options.summaryJsonPath.isEmpty() ? QString() : TaggedPath(options.summaryJsonPath, tag);
    return true;
}

void RunOutputs::logLine(const LogText& line) {
    report_.addLogLine(line.text);
    if (log_) {
        log_->write(line.safeUtf8 + "\r\n");
    }
}

// Tries all three outputs even after one fails and collects each error. Each failure raises the
// exit status to at least ExitUsage.
void RunOutputs::finish(RunReport& report, QStringList* errors) {
    auto failed = [&](const QString& error) {
        errors->append(error);
        report.summary.exit = std::max<int>(report.summary.exit, ExitUsage);
    };
    if (log_) {
        if (!log_->commit()) {
            failed(log_->errorText());
        }
        log_.reset();
    }
    QString error;
    if (!report_.finish(report, &error)) {
        failed(error);
    }
    if (!summaryPath_.isEmpty() && !WriteSummaryJson(summaryPath_, report.summary, &error)) {
        failed(error);
    }
}

}  // namespace runner
