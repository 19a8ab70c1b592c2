/*
 * Renders results-log lines as UTF-8 text or as an HTML page and writes them through a durable
 * file. WriteLogFile picks the form from the path's ending and builds the whole byte array first.
 * It then opens, writes and commits; the first step that fails ends the chain, and its reason and
 * outcome go into the error text. In either form, each line can optionally start with its time of
 * day.
 */
#include "app/LogFile.h"

#include "toolkit/DurableFile.h"
#include "toolkit/HtmlText.h"

#include <QTime>

const QString LogFileFilter =
    QStringLiteral("Text files (*.txt);;HTML files (*.html *.htm);;All files (*)");
const QString LogFileSuffix = QStringLiteral("txt");

namespace {

QString ColourName(LogColour colour) {
    // Only the low 24 bits are used, padded to six lower-case hex digits: 0xFF0000 gives #ff0000
    // and 0x0000FF gives #0000ff.
    return QStringLiteral("#") +
           QString::number(colour & 0xFFFFFFu, 16).rightJustified(6, QLatin1Char('0'));
}

QString TimePrefix(const LogFileLine& line, LogTimes times) {
    return times == LogTimes::Shown ? TimeOfDayText(line.timeOfDay) + QLatin1Char(' ') : QString();
}

}  // namespace

QString TimeOfDayText(int msOfDay) {
    if (msOfDay < 0) {
        // Twelve blanks match the width of HH:mm:ss.zzz, so lines without a time stay aligned with
        // timed ones.
        return QString(12, QLatin1Char(' '));
    }
    // For example, 3723004 ms gives 01:02:03.004.
    return QTime::fromMSecsSinceStartOfDay(msOfDay).toString(QStringLiteral("HH:mm:ss.zzz"));
}

LogFileType LogFileTypeFor(const QString& path) {
    return path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
                   path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
               ? LogFileType::Html
               : LogFileType::Text;
}

QByteArray LogAsText(const QList<LogFileLine>& lines, LogTimes times) {
    QByteArray out;
    for (const LogFileLine& line : lines) {
        out += TimePrefix(line, times).toUtf8();
        out += line.text.toUtf8();
        out += "\r\n";
    }
    return out;
}

QByteArray LogAsHtml(const QList<LogFileLine>& lines, LogTimes times) {
    QString out = QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Results log</title>\n</head>\n"
        "<body>\n<pre>\n");
    for (const LogFileLine& line : lines) {
        out += TimePrefix(line, times);
        // Black lines (the top byte is ignored) and empty lines are written without a span. Every
        // other line is wrapped in one of its colour.
        if ((line.colour & 0xFFFFFFu) == 0 || line.text.isEmpty()) {
            out += toolkit::HtmlText(line.text);
        } else {
            out += QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(ColourName(line.colour), toolkit::HtmlText(line.text));
        }
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("</pre>\n</body>\n</html>\n");
    return out.toUtf8();
}

bool WriteLogFile(const QString& path, const QList<LogFileLine>& lines, QString* error,
                  LogTimes times) {
    const QByteArray bytes = LogFileTypeFor(path) == LogFileType::Html ? LogAsHtml(lines, times)
                                                                       : LogAsText(lines, times);
    toolkit::DurableFile file(path);
    // The || chain stops at the first failed step, and error is dereferenced without a check, so
    // it must point to a string.
    if (!file.open() || !file.write(bytes) || !file.commit()) {
        *error = QStringLiteral("Cannot save the log to %1: %2 (%3)")
                     .arg(path, file.reason(), file.outcome());
        return false;
    }
    return true;
}
