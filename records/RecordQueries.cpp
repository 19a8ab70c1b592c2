/*
 * Reads runs and their command rows from a records database and turns them into reports: one
 * unit's run history, per-station-and-day summaries with first-pass yield and the most failed
 * script lines, and the recent runs of one station on one day. The query functions fill plain
 * structs and return false with error set when SQL fails. FormatHistory and FormatSummary render
 * those lists as indented JSON, CSV with CR LF line ends, or plain text. Days are compared as the
 * first ten characters of the started text, so a day argument has to match that text exactly.
 */
#include "records/RecordQueries.h"

#include "records/Schema.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace records {

namespace {

// Caps the failed lines kept per station and day. Rows arrive with the most failures first, so
// these are the top five.
constexpr int MostFailedLines = 5;

// A CSV field: quoted when it holds a separator, a quote or a line end.
QByteArray CsvField(const QString& text) {
    // The text a"b,c comes out as "a""b,c", with the inner quote doubled; text without a comma,
    // quote, CR or LF goes out unchanged.
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        return '"' + bytes + '"';
    }
    return bytes;
}

// Joins the fields with commas and ends the line with CR LF; an empty list gives just the line
// end.
QByteArray CsvLine(const QStringList& fields) {
    QByteArray line;
    for (int k = 0; k < fields.size(); ++k) {
        if (k > 0) {
            line += ',';
        }
        line += CsvField(fields.at(k));
    }
    return line + "\r\n";
}

// An unfinished run prints "unfinished" instead of a number; a finished run whose status was NULL
// prints -1 as UnitHistory sets it.
QString ExitText(const HistoryRun& r) {
    return r.finished ? QString::number(r.exitStatus) : QStringLiteral("unfinished");
}

// 0.875 becomes "87.5%".
QString YieldText(double yield) {
    return QString::number(yield * 100.0, 'f', 1) + QLatin1Char('%');
}

QString FailedLineText(const FailedLine& f) {
    return QStringLiteral("%1:%2%3 (%4)")
        .arg(f.script)
        .arg(f.line)
        .arg(f.command >= 0 ? QStringLiteral(" command %1").arg(f.command) : QString())
        .arg(f.failures);
}

}  // namespace

// Newest first by the started text, with run_id breaking ties. runs is cleared only after the
// query succeeds, so on failure the caller's list is left as it was.
bool UnitHistory(QSqlDatabase& db, const QString& unitId, QList<HistoryRun>* runs, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT run_id, unit_id, station, kind, started, ended, finished, exit_status, sent, "
        "passed, failed, no_answer, script, subject FROM runs WHERE unit_id = ? "
        "ORDER BY started DESC, run_id"));
    q.addBindValue(unitId);
    if (!q.exec()) {
        *error = SqlErrorText(q.lastError());
        return false;
    }
    runs->clear();
    while (q.next()) {
        HistoryRun r;
        r.runId = q.value(0).toString();
        r.unitId = q.value(1).toString();
        r.station = q.value(2).toString();
        r.kind = q.value(3).toString();
        r.started = q.value(4).toString();
        r.ended = q.value(5).toString();
        r.finished = q.value(6).toInt() != 0;
        // exitStatus is -1 both for unfinished runs and for finished runs with a NULL status;
        // finished is any non-zero stored flag.
        r.exitStatus = r.finished && !q.isNull(7) ? q.value(7).toInt() : -1;
        r.sent = q.value(8).toInt();
        r.passed = q.value(9).toInt();
        r.failed = q.value(10).toInt();
        r.noAnswer = q.value(11).toInt();
        r.script = q.value(12).toString();
        r.subject = q.value(13).toString();
        runs->append(r);
    }
    return true;
}

// Null strings, not empty ones, mean "no filter" in the overload below.
bool ResultsSummary(QSqlDatabase& db, QList<DaySummary>* days, QString* error) {
    return ResultsSummary(db, QString(), QString(), days, error);
}

bool ResultsSummary(QSqlDatabase& db, const QString& station, const QString& day,
                    QList<DaySummary>* days, QString* error) {
    // Only the station and the day asked for, when asked.
    QString only;
    // isNull, not isEmpty, decides here: an empty station string still filters, and matches runs
    // whose station is empty.
    if (!station.isNull()) {
        only += QStringLiteral(" AND r.station = ?");
    }
    if (!day.isNull()) {
        only += QStringLiteral(" AND SUBSTR(r.started, 1, 10) = ?");
    }
    // Binds the values in the same order the conditions were appended, so both queries share the
    // filter text and this lambda.
    auto bind = [&](QSqlQuery& query) {
        if (!station.isNull()) {
            query.addBindValue(station);
        }
        if (!day.isNull()) {
            query.addBindValue(day);
        }
    };
    // Finished runs in order of time; each station and day keeps, per unit, whether its
    // first and its last run passed.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT r.station, SUBSTR(r.started, 1, 10), r.unit_id, r.run_id, "
                             "r.exit_status FROM runs r WHERE r.finished = 1") +
              only +
              QStringLiteral(" ORDER BY r.station, SUBSTR(r.started, 1, 10), r.started, "
                             "r.run_id"));
    bind(q);
    if (!q.exec()) {
        *error = SqlErrorText(q.lastError());
        return false;
    }
    struct Unit {
        bool firstPassed = false;
        bool lastPassed = false;
    };
    // Keyed by (station, day). QMap keeps its keys sorted, so the summaries come out ordered by
    // station and then by day.
    QMap<QPair<QString, QString>, QHash<QString, Unit>> units;
    QList<QPair<QString, QString>> order;
    while (q.next()) {
        const QPair<QString, QString> key(q.value(0).toString(), q.value(1).toString());
        QString unit = q.value(2).toString();
        // A run without a unit id counts as its own unit under "run:" plus its run id, so such
        // runs are not merged with each other.
        if (unit.isEmpty()) {
            unit = QStringLiteral("run:") + q.value(3).toString();
        }
        // A run passes only with a non-NULL exit status of 0.
        const bool passed = !q.isNull(4) && q.value(4).toInt() == 0;
        auto& day = units[key];
        auto it = day.find(unit);
        if (it == day.end()) {
            // A unit's first run sets both flags, and later runs move only lastPassed, since rows
            // come in start order. A unit that failed and then passed counts as passed but not
            // first-pass.
            day.insert(unit, Unit{passed, passed});
        } else {
            it->lastPassed = passed;
        }
    }
    q.finish();
    QMap<QPair<QString, QString>, DaySummary> summaries;
    for (auto it = units.begin(); it != units.end(); ++it) {
        DaySummary s;
        s.station = it.key().first;
        s.day = it.key().second;
        int first = 0;
        // tested counts distinct units, and passed and failed split them by their last run. With 3
        // of 4 units passing first time, firstPassYield is 0.75.
        for (const Unit& u : it.value()) {
            ++s.tested;
            (u.lastPassed ? s.passed : s.failed) += 1;
            first += u.firstPassed ? 1 : 0;
        }
        s.firstPassYield = s.tested > 0 ? static_cast<double>(first) / s.tested : 0.0;
        summaries.insert(it.key(), s);
    }
    // Counts non-passed command rows per station, day, script and line over finished runs, most
    // failures first. MIN(command) reports a single command number when one line ran several
    // commands.
    QSqlQuery lines(db);
    lines.setForwardOnly(true);
    lines.prepare(
        QStringLiteral(
            "SELECT r.station, SUBSTR(r.started, 1, 10), r.script, c.line, MIN(c.command), "
            "COUNT(*) FROM commands c JOIN runs r ON r.run_id = c.run_id "
            "WHERE r.finished = 1 AND c.verdict <> 'passed'") +
        only +
        QStringLiteral(" GROUP BY r.station, SUBSTR(r.started, 1, 10), r.script, c.line "
                       "ORDER BY COUNT(*) DESC, r.script, c.line"));
    bind(lines);
    if (!lines.exec()) {
        *error = SqlErrorText(lines.lastError());
        return false;
    }
    while (lines.next()) {
        auto it = summaries.find({lines.value(0).toString(), lines.value(1).toString()});
        // Groups with no summary entry are skipped, as is every group beyond the first five for a
        // summary.
        if (it == summaries.end() || it->failedLines.size() >= MostFailedLines) {
            continue;
        }
        FailedLine f;
        f.script = lines.value(2).toString();
        f.line = lines.value(3).toInt();
        // A NULL command becomes -1, which the formatters print as no command.
        f.command = lines.isNull(4) ? -1 : lines.value(4).toInt();
        f.failures = lines.value(5).toInt();
        it->failedLines.append(f);
    }
    *days = summaries.values();
    return true;
}

// Returns at most limit runs, newest first. Each run carries the line, verdict and command of its
// first non-passed command by seq, taken by three subqueries that share the same filter and order.
bool StationDayRuns(QSqlDatabase& db, const QString& station, const QString& day, int limit,
                    QList<StationRun>* runs, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT r.ended, r.unit_id, r.exit_status, r.details, "
        "(SELECT c.line FROM commands c WHERE c.run_id = r.run_id AND c.verdict <> 'passed' "
        "ORDER BY c.seq LIMIT 1), "
        "(SELECT c.verdict FROM commands c WHERE c.run_id = r.run_id AND c.verdict <> 'passed' "
        "ORDER BY c.seq LIMIT 1), "
        "(SELECT c.command FROM commands c WHERE c.run_id = r.run_id AND c.verdict <> 'passed' "
        "ORDER BY c.seq LIMIT 1) "
        "FROM runs r WHERE r.finished = 1 AND r.station = ? AND SUBSTR(r.started, 1, 10) = ? "
        "ORDER BY r.started DESC, r.run_id LIMIT ?"));
    q.addBindValue(station);
    q.addBindValue(day);
    q.addBindValue(limit);
    if (!q.exec()) {
        *error = SqlErrorText(q.lastError());
        return false;
    }
    runs->clear();
    while (q.next()) {
        StationRun r;
        r.ended = q.value(0).toString();
        r.unitId = q.value(1).toString();
        r.exitStatus = q.isNull(2) ? -1 : q.value(2).toInt();
        // Parses the details text as JSON and takes its "error" string; text that is not JSON, or
        // has no such key, gives an empty string.
        const QString why = QJsonDocument::fromJson(q.value(3).toString().toUtf8())
                                .object()
                                .value(QStringLiteral("error"))
                                .toString();
        if (!q.isNull(4)) {
            r.firstFailure =
                QStringLiteral("line %1%2: %3")
                    .arg(q.value(4).toInt())
                    .arg(q.isNull(6) ? QString()
                                     : QStringLiteral(" command %1").arg(q.value(6).toInt()))
                    .arg(q.value(5).toString());
        } else {
            r.firstFailure = why;
        }
        runs->append(r);
    }
    return true;
}

// JSON writes null for an empty end time and for the exit of an unfinished run. CSV puts a header
// row first. Text writes one line per run, or "no runs" for an empty list.
QByteArray FormatHistory(const QList<HistoryRun>& runs, ReportFormat format) {
    QByteArray out;
    switch (format) {
        case ReportFormat::Json: {
            QJsonArray list;
            for (const HistoryRun& r : runs) {
                QJsonObject o;
                o.insert(QStringLiteral("run_id"), r.runId);
                o.insert(QStringLiteral("unit_id"), r.unitId);
                o.insert(QStringLiteral("station"), r.station);
                o.insert(QStringLiteral("kind"), r.kind);
                o.insert(QStringLiteral("started"), r.started);
                o.insert(QStringLiteral("ended"), r.ended.isEmpty() ? QJsonValue() : r.ended);
                o.insert(QStringLiteral("finished"), r.finished);
                o.insert(QStringLiteral("exit"),
                         r.finished ? QJsonValue(r.exitStatus) : QJsonValue());
                o.insert(QStringLiteral("sent"), r.sent);
                o.insert(QStringLiteral("passed"), r.passed);
                o.insert(QStringLiteral("failed"), r.failed);
                o.insert(QStringLiteral("no_answer"), r.noAnswer);
                o.insert(QStringLiteral("script"), r.script);
                o.insert(QStringLiteral("subject"), r.subject);
                list.append(o);
            }
            return QJsonDocument(list).toJson(QJsonDocument::Indented);
        }
        case ReportFormat::Csv:
            out += CsvLine(
                {QStringLiteral("run_id"), QStringLiteral("unit_id"), QStringLiteral("station"),
                 QStringLiteral("kind"), QStringLiteral("started"), QStringLiteral("ended"),
                 QStringLiteral("exit"), QStringLiteral("sent"), QStringLiteral("passed"),
                 QStringLiteral("failed"), QStringLiteral("no_answer"), QStringLiteral("script"),
                 QStringLiteral("subject")});
            for (const HistoryRun& r : runs) {
                out += CsvLine({r.runId, r.unitId, r.station, r.kind, r.started, r.ended,
                                ExitText(r), QString::number(r.sent), QString::number(r.passed),
                                QString::number(r.failed), QString::number(r.noAnswer), r.script,
                                r.subject});
            }
            return out;
        case ReportFormat::Text:
            for (const HistoryRun& r : runs) {
                out +=
                    QStringLiteral(
                        "%1  %2  station %3  %4 %5  exit %6  sent %7, passed %8, "
                        "failed %9  run %10\n")
                        .arg(r.started, r.unitId,
                             r.station.isEmpty() ? QStringLiteral("-") : r.station, r.kind,
                             r.kind == QLatin1String("script") ? r.script : r.subject, ExitText(r))
                        .arg(r.sent)
                        .arg(r.passed)
                        .arg(r.failed)
                        .arg(r.runId)
                        .toUtf8();
            }
            if (runs.isEmpty()) {
                out += "no runs\n";
            }
            return out;
    }
    // Reached only for a format value outside the three cases, giving an empty result.
    return out;
}

// CSV keeps the yield as a fraction with four decimals, such as 0.7500, and joins the failed lines
// with "; " into one field. Text prints the yield as a percentage and adds an indented line for
// each failed line. An empty list gives only the CSV header, or "no runs" in text.
QByteArray FormatSummary(const QList<DaySummary>& days, ReportFormat format) {
    QByteArray out;
    switch (format) {
        case ReportFormat::Json: {
            QJsonArray list;
            for (const DaySummary& d : days) {
                QJsonObject o;
                o.insert(QStringLiteral("station"), d.station);
                o.insert(QStringLiteral("day"), d.day);
                o.insert(QStringLiteral("tested"), d.tested);
                o.insert(QStringLiteral("passed"), d.passed);
                o.insert(QStringLiteral("failed"), d.failed);
                o.insert(QStringLiteral("first_pass_yield"), d.firstPassYield);
                QJsonArray failedLines;
                for (const FailedLine& f : d.failedLines) {
                    QJsonObject l;
                    l.insert(QStringLiteral("script"), f.script);
                    l.insert(QStringLiteral("line"), f.line);
                    l.insert(QStringLiteral("command"),
                             f.command >= 0 ? QJsonValue(f.command) : QJsonValue());
                    l.insert(QStringLiteral("failures"), f.failures);
                    failedLines.append(l);
                }
                o.insert(QStringLiteral("failed_lines"), failedLines);
                list.append(o);
            }
            return QJsonDocument(list).toJson(QJsonDocument::Indented);
        }
        case ReportFormat::Csv:
            out +=
                CsvLine({QStringLiteral("station"), QStringLiteral("day"), QStringLiteral("tested"),
                         QStringLiteral("passed"), QStringLiteral("failed"),
                         QStringLiteral("first_pass_yield"), QStringLiteral("failed_lines")});
            for (const DaySummary& d : days) {
                QStringList failed;
                for (const FailedLine& f : d.failedLines) {
                    failed << FailedLineText(f);
                }
                out +=
                    CsvLine({d.station, d.day, QString::number(d.tested), QString::number(d.passed),
                             QString::number(d.failed), QString::number(d.firstPassYield, 'f', 4),
                             failed.join(QStringLiteral("; "))});
            }
            return out;
        case ReportFormat::Text:
            for (const DaySummary& d : days) {
                out += QStringLiteral(
                           "%1  station %2: tested %3, passed %4, failed %5, "
                           "first-pass yield %6\n")
                           .arg(d.day, d.station.isEmpty() ? QStringLiteral("-") : d.station)
                           .arg(d.tested)
                           .arg(d.passed)
                           .arg(d.failed)
                           .arg(YieldText(d.firstPassYield))
                           .toUtf8();
                for (const FailedLine& f : d.failedLines) {
                    out += "    failed most: " + FailedLineText(f).toUtf8() + '\n';
                }
            }
            if (days.isEmpty()) {
                out += "no runs\n";
            }
            return out;
    }
    return out;
}

}  // namespace records
