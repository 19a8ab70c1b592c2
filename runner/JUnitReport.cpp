/*
 * Writes a JUnit XML report without holding its cases in memory. Each case is serialised as it
 * arrives into the cases_ temporary file, and each log line is escaped into log_. finish then
 * writes the head, whose totals are known only then, copies both spools after it, closes the
 * elements by hand and commits the DurableFile. The add methods do nothing until open has
 * succeeded, and finish resets file_, which ends the writer. tests_, failures_ and errors_ are
 * counted as cases are added because the head comes first in the file but is written last.
 * spoolError_ keeps the first spool failure, and finish then abandons the report.
 */
#include "runner/JUnitReport.h"

#include "runner/Verdict.h"
#include "toolkit/Cp1251.h"
#include "toolkit/DurableFile.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QXmlStreamWriter>

namespace runner {

namespace {

QString Escaped(ushort u) {
    // Two hex digits at least: 0x1B gives \x1B, while a value above 0xFF keeps all its digits,
    // since rightJustified only pads.
    return QStringLiteral("\\x") +
           QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Text for an attribute or a one-line value: characters XML 1.0 cannot hold become
// visible escapes.
QString XmlSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // C1 controls are legal in XML 1.0 but discouraged, and many readers refuse them.
        const bool allowed = u == 0x09 || (u >= 0x20 && u < 0x7F) || (u > 0x9F && u < 0xFFFE);
        out += allowed ? QString(c) : Escaped(u);
    }
    return out;
}

QString Seconds(double s) {
    // Negative times become 0. Three decimals are kept: 1.23456 gives "1.235".
    return QString::number(s < 0 ? 0 : s, 'f', 3);
}

QString StatusText(const CommandRecord& c) {
    QString s;
    for (std::size_t k = 0; k < c.status.size(); ++k) {
        // Each status byte as two upper-case hex digits, separated by spaces: 0x80 and 0x0A give
        // "80 0A". An empty status gives "".
        s += QStringLiteral("%1").arg(c.status[k], 2, 16, QLatin1Char('0')).toUpper();
        if (k + 1 < c.status.size()) {
            s += QLatin1Char(' ');
        }
    }
    return s;
}

QString CaseName(const CommandRecord& c) {
    const QString line = XmlLineText(c.scriptLine);
    // A line number of 0 or less gives the script text alone, without the "line N: " prefix.
    return c.lineNumber > 0 ? QStringLiteral("line %1: %2").arg(c.lineNumber).arg(line) : line;
}

// The spool's bytes copied to `to`, a block at a time. False with `why` set when the
// spool cannot be read back (a failed write to the report is kept by `to` itself).
bool CopySpool(QTemporaryFile& spool, toolkit::DurableFile& to, QString* why) {
    // The flush is needed before the seek so that bytes still buffered reach the file before it is
    // read back from the start.
    if (!spool.flush() || !spool.seek(0)) {
        *why = QStringLiteral("its spool file %1: %2").arg(spool.fileName(), spool.errorString());
        return false;
    }
    // Copies in 64 KiB blocks, so the report is never held whole in memory.
    char block[65536];
    for (;;) {
        const qint64 n = spool.read(block, sizeof block);
        if (n < 0) {
            *why =
                QStringLiteral("its spool file %1: %2").arg(spool.fileName(), spool.errorString());
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!to.write(block, n)) {
            return false;
        }
    }
}

}  // namespace

QString XmlLineText(const QByteArray& cp1251) {
    return XmlSafe(FromCp1251(cp1251));
}

JUnitWriter::JUnitWriter() = default;
JUnitWriter::~JUnitWriter() = default;

bool JUnitWriter::open(const QString& path, const QString& scriptPath, QString* error) {
    suite_ = XmlSafe(QFileInfo(scriptPath).fileName());
    // A directory path is refused before a DurableFile is made for it.
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("cannot write %1: it is a directory").arg(path);
        return false;
    }
    // An earlier run's report must not pass for this one's.
    file_ = std::make_unique<toolkit::DurableFile>(path,
                                                   toolkit::DurableFile::OnFailure::RemovePrevious);
    if (!file_->open()) {
        *error = file_->errorText();
        file_.reset();
        return false;
    }
    // The spools are opened after the report. If either fails, the report is cancelled and file_
    // reset, so later add calls do nothing.
    if (!cases_.open() || !log_.open()) {
        *error = QStringLiteral("cannot make a spool file for %1: %2")
                     .arg(path, cases_.isOpen() ? log_.errorString() : cases_.errorString());
        file_->cancel();
        file_.reset();
        return false;
    }
    return true;
}

void JUnitWriter::addCase(const CommandRecord& c) {
    if (!file_) {
        return;
    }
    ++tests_;
    const int run = ++runs_[c.lineNumber];
    QString name = CaseName(c);
    if (run > 1) {
        name += QStringLiteral(" [%1]").arg(run);
    }
    QXmlStreamWriter w(&cases_);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("testcase"));
    w.writeAttribute(QStringLiteral("classname"), suite_);
    w.writeAttribute(QStringLiteral("name"), name);
    w.writeAttribute(QStringLiteral("time"), Seconds(c.seconds));
    // A refusal takes precedence over a failed answer: it counts as an error, not a failure.
    if (!c.refusal.isEmpty()) {
        ++errors_;
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), XmlLineText(c.refusal));
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("script"));
        w.writeEndElement();
    } else if (c.failed) {
        ++failures_;
        w.writeStartElement(QStringLiteral("failure"));
        w.writeAttribute(QStringLiteral("message"), FailureText(c.errorFlags));
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("alarm"));
        w.writeCharacters(QStringLiteral("status bytes %1").arg(StatusText(c)));
        w.writeEndElement();
    }
    QString out;
    for (const QByteArray& line : c.exchange) {
        out += XmlLineText(line) + QLatin1Char('\n');
    }
    // The status, flags, attempts and wait-byte lines are added only for an answered command. An
    // unanswered one shows its exchange alone.
    if (c.answered) {
        out += QStringLiteral(
                   "status bytes: %1\nerror flags: %2\nfailed attempts: %3\n"
                   "wait bytes: %4\n")
                   .arg(StatusText(c), FlagsHex(c.errorFlags))
                   .arg(c.attempts)
                   .arg(c.waitBytes);
    }
    w.writeTextElement(QStringLiteral("system-out"), out);
    w.writeEndElement();
    // The case counts as spooled only when the writer raised no error and the trailing newline
    // wrote exactly one byte.
    spooled(cases_, w.hasError() || cases_.write("\n") != 1);
}

void JUnitWriter::spooled(QTemporaryFile& spool, bool failed) {
    // Only the first failure is kept, so the report names the spool that failed first.
    if (failed && spoolError_.isEmpty()) {
        spoolError_ =
            QStringLiteral("its spool file %1: %2").arg(spool.fileName(), spool.errorString());
    }
}

void JUnitWriter::addCheckCase(const CheckCase& c) {
    if (!file_) {
        return;
    }
    ++tests_;
    QXmlStreamWriter w(&cases_);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("testcase"));
    w.writeAttribute(QStringLiteral("classname"), suite_);
    w.writeAttribute(QStringLiteral("name"), XmlSafe(c.name));
    w.writeAttribute(QStringLiteral("time"), Seconds(c.seconds));
    // An error takes precedence over a failure. The error has no type attribute, and failureType
    // is written only with a failure.
    if (!c.error.isEmpty()) {
        ++errors_;
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), XmlSafe(c.error));
        w.writeEndElement();
    } else if (!c.failure.isEmpty()) {
        ++failures_;
        w.writeStartElement(QStringLiteral("failure"));
        w.writeAttribute(QStringLiteral("message"), XmlSafe(c.failure));
        w.writeAttribute(QStringLiteral("type"), c.failureType);
        w.writeEndElement();
    }
    QString out;
    for (const QByteArray& line : c.output) {
        out += XmlLineText(line) + QLatin1Char('\n');
    }
    w.writeTextElement(QStringLiteral("system-out"), out);
    w.writeEndElement();
    spooled(cases_, w.hasError() || cases_.write("\n") != 1);
}

void JUnitWriter::addMeasurementCase(const script::Measurement& m) {
    if (!file_) {
        return;
    }
    ++tests_;
    QString name = QStringLiteral("%1 (line %2)").arg(XmlLineText(m.name)).arg(m.scriptLine);
    if (m.pass > 1) {
        name += QStringLiteral(" [%1]").arg(m.pass);
    }
    QXmlStreamWriter w(&cases_);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("testcase"));
    w.writeAttribute(QStringLiteral("classname"), suite_);
    w.writeAttribute(QStringLiteral("name"), name);
    // Measurement cases always report zero time.
    w.writeAttribute(QStringLiteral("time"), Seconds(0));
    w.writeStartElement(QStringLiteral("properties"));
    auto property = [&w](const QString& key, const QString& value) {
        w.writeStartElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), key);
        w.writeAttribute(QStringLiteral("value"), value);
        w.writeEndElement();
    };
    property(QStringLiteral("line"), QString::number(m.scriptLine));
    property(QStringLiteral("pass"), QString::number(m.pass));
    // A measurement without a value gets an empty value property. The expected property is written
    // only when one is given.
    property(QStringLiteral("value"), m.hasValue ? XmlLineText(m.value) : QString());
    property(QStringLiteral("unit"), XmlLineText(m.unit));
    property(QStringLiteral("low"), XmlLineText(m.low));
    property(QStringLiteral("high"), XmlLineText(m.high));
    if (!m.expected.isEmpty()) {
        property(QStringLiteral("expected"), XmlLineText(m.expected));
    }
    property(QStringLiteral("outcome"), QString::fromLatin1(script::OutcomeKey(m.outcome)));
    property(QStringLiteral("critical"),
             m.critical ? QStringLiteral("true") : QStringLiteral("false"));
    w.writeEndElement();
    // Only an outcome that OutcomeFails counts as a failure. Other outcomes leave the case
    // passing, with its properties alone.
    if (script::OutcomeFails(m.outcome)) {
        ++failures_;
        w.writeStartElement(QStringLiteral("failure"));
        w.writeAttribute(QStringLiteral("message"), XmlLineText(script::MeasurementLogText(m)));
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("measurement"));
        w.writeEndElement();
    }
    w.writeEndElement();
    spooled(cases_, w.hasError() || cases_.write("\n") != 1);
}

void JUnitWriter::addLogLine(const QString& line) {
    if (file_) {
        // Escaped for XML by hand because these bytes skip the stream writer and are copied as
        // they are between the <system-out> tags in finish.
        const QByteArray bytes = (XmlSafe(line).toHtmlEscaped() + QLatin1Char('\n')).toUtf8();
        spooled(log_, log_.write(bytes) != bytes.size());
    }
}

bool JUnitWriter::finish(const RunReport& report, QString* error) {
    if (!file_) {
        return true;
    }
    const QString& suite = suite_;
    // A setup error adds one test and one error: the "start" case written into the head below.
    const int errors = errors_ + (report.setupError.isEmpty() ? 0 : 1);
    const int tests = tests_ + (report.setupError.isEmpty() ? 0 : 1);

    // The head of the report, up to the cases: the two suite elements stay open here and
    // are closed by hand after the spooled cases and log.
    QByteArray head;
    // The writer is left with both suite elements open, so head ends just after their properties
    // and any start case.
    QXmlStreamWriter w(&head);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("tarvik-run"));
    w.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures_));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("time"), Seconds(report.seconds));

    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), suite);
    w.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures_));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("time"), Seconds(report.seconds));
    // The timestamp is local time without a zone.
    w.writeAttribute(QStringLiteral("timestamp"),
                     report.started.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    w.writeAttribute(QStringLiteral("hostname"), XmlSafe(QSysInfo::machineHostName()));

    w.writeStartElement(QStringLiteral("properties"));
    auto property = [&w](const QString& name, const QString& value) {
        w.writeStartElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), XmlSafe(value));
        w.writeEndElement();
    };
    const RunSummary& s = report.summary;
    property(QStringLiteral("script"), report.scriptPath);
    property(QStringLiteral("script_sha256"), s.scriptSha256);
    property(QStringLiteral("port"), report.port);
    property(QStringLiteral("port_name"), s.stableName);
    property(QStringLiteral("baud"), report.baud > 0 ? QString::number(report.baud) : QString());
    property(QStringLiteral("station"), s.station);
    property(QStringLiteral("host"), s.host);
    property(QStringLiteral("version"), s.version);
    property(QStringLiteral("sent"), QString::number(s.sent));
    property(QStringLiteral("passed"), QString::number(s.passed));
    property(QStringLiteral("failed"), QString::number(s.failed));
    property(QStringLiteral("no_answer"), QString::number(s.noAnswer));
    property(QStringLiteral("seconds"), Seconds(s.seconds));
    property(QStringLiteral("exit"), QString::number(s.exit));
    property(QStringLiteral("stopped"),
             report.stopped ? QStringLiteral("true") : QStringLiteral("false"));
    property(QStringLiteral("unit_id"), s.unitId);
    // One property per number given, in order: "number.1", "number.2", ...
    for (int k = 0; k < s.numbers.size(); ++k) {
        property(
            QStringLiteral("number.%1").arg(k + 1),
            QStringLiteral("line %1: %2").arg(s.numbers[k].line).arg(NumberText(s.numbers[k])));
    }
    w.writeEndElement();

    if (!report.setupError.isEmpty()) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), suite);
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("start"));
        w.writeAttribute(QStringLiteral("time"), Seconds(0));
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), XmlSafe(report.setupError));
        w.writeEndElement();
        w.writeEndElement();
    }
    head += '\n';

    // A spool failure skips every write and abandons the report with the spool's reason.
    QString why = spoolError_;
    // The chain stops at the first step that fails, so a report is committed only when the head,
    // both spools and the closing tags were all written.
    const bool written = why.isEmpty() && file_->write(head) && CopySpool(cases_, *file_, &why) &&
                         file_->write("<system-out>") && CopySpool(log_, *file_, &why) &&
                         file_->write("</system-out>\n</testsuite>\n</testsuites>\n") &&
                         file_->commit();
    if (!written) {
        file_->abandon(why);
        *error = file_->errorText();
    }
    // After this, add calls do nothing and a second finish returns true without writing.
    file_.reset();
    return written;
}

}  // namespace runner
