#include "runner/JUnitReport.h"

#include "toolkit/Cp1251.h"

#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSysInfo>
#include <QXmlStreamWriter>

namespace runner {

namespace {

// Text for XML 1.0: characters it cannot hold become visible escapes.
QString XmlSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // C1 controls are legal in XML 1.0 but discouraged, and many readers refuse them.
        const bool allowed = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u < 0x7F) ||
                             (u > 0x9F && u < 0xFFFE);
        if (allowed) {
            out += c;
        } else {
            out += QStringLiteral("\\x") +
                   QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        }
    }
    return out;
}

QString Text(const QByteArray& cp1251) {
    return XmlSafe(FromCp1251(cp1251));
}

QString Seconds(double s) {
    return QString::number(s < 0 ? 0 : s, 'f', 3);
}

QString StatusText(const CommandRecord& c) {
    QString s;
    for (std::size_t k = 0; k < c.status.size(); ++k) {
        s += QStringLiteral("%1").arg(c.status[k], 2, 16, QLatin1Char('0')).toUpper();
        if (k + 1 < c.status.size()) {
            s += QLatin1Char(' ');
        }
    }
    return s;
}

QString FlagsText(std::uint32_t flags) {
    return QStringLiteral("0x") +
           QString::number(flags, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString CaseName(const CommandRecord& c) {
    const QString line = Text(c.scriptLine);
    return c.lineNumber > 0 ? QStringLiteral("line %1: %2").arg(c.lineNumber).arg(line) : line;
}

}  // namespace

QByteArray JUnitXml(const RunReport& report) {
    int failures = 0;
    int errors = report.setupError.isEmpty() ? 0 : 1;
    for (const CommandRecord& c : report.commands) {
        if (!c.refusal.isEmpty()) {
            ++errors;
        } else if (c.failed) {
            ++failures;
        }
    }
    const int tests =
        static_cast<int>(report.commands.size()) + (report.setupError.isEmpty() ? 0 : 1);
    const QString suite = QFileInfo(report.scriptPath).fileName();

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("tarvik-run"));
    w.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("time"), Seconds(report.seconds));

    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), XmlSafe(suite));
    w.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("time"), Seconds(report.seconds));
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
    property(QStringLiteral("script"), report.scriptPath);
    property(QStringLiteral("port"), report.port);
    property(QStringLiteral("baud"), report.baud > 0 ? QString::number(report.baud) : QString());
    property(QStringLiteral("stopped"),
             report.stopped ? QStringLiteral("true") : QStringLiteral("false"));
    w.writeEndElement();

    if (!report.setupError.isEmpty()) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), XmlSafe(suite));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("start"));
        w.writeAttribute(QStringLiteral("time"), Seconds(0));
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), XmlSafe(report.setupError));
        w.writeEndElement();
        w.writeEndElement();
    }

    // A line that runs more than once (in a repeat block) gives one case per run, the
    // later ones numbered, so that every case has a name of its own.
    QHash<int, int> runs;
    for (const CommandRecord& c : report.commands) {
        const int run = ++runs[c.lineNumber];
        QString name = CaseName(c);
        if (run > 1) {
            name += QStringLiteral(" [%1]").arg(run);
        }
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), XmlSafe(suite));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("time"), Seconds(c.seconds));
        if (!c.refusal.isEmpty()) {
            w.writeStartElement(QStringLiteral("error"));
            w.writeAttribute(QStringLiteral("message"), Text(c.refusal));
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("script"));
            w.writeEndElement();
        } else if (c.failed) {
            w.writeStartElement(QStringLiteral("failure"));
            w.writeAttribute(
                QStringLiteral("message"),
                QStringLiteral("error flags %1 meet the alarm mask").arg(FlagsText(c.errorFlags)));
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("alarm"));
            w.writeCharacters(QStringLiteral("status bytes %1").arg(StatusText(c)));
            w.writeEndElement();
        }
        QString out;
        for (const QByteArray& line : c.exchange) {
            out += Text(line) + QLatin1Char('\n');
        }
        if (c.answered) {
            out += QStringLiteral(
                       "status bytes: %1\nerror flags: %2\nfailed attempts: %3\n"
                       "wait bytes: %4\n")
                       .arg(StatusText(c), FlagsText(c.errorFlags))
                       .arg(c.attempts)
                       .arg(c.waitBytes);
        }
        w.writeTextElement(QStringLiteral("system-out"), out);
        w.writeEndElement();
    }

    QString log;
    for (const QByteArray& line : report.log) {
        log += Text(line) + QLatin1Char('\n');
    }
    w.writeTextElement(QStringLiteral("system-out"), log);
    w.writeEndElement();  // testsuite
    w.writeEndElement();  // testsuites
    w.writeEndDocument();
    return xml;
}

bool WriteJUnitReport(const QString& path, const RunReport& report, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray xml = JUnitXml(report);
    if (file.write(xml) != xml.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace runner
