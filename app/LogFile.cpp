#include "app/LogFile.h"

#include "toolkit/HtmlText.h"

#include <QSaveFile>

const QString LogFileFilter =
    QStringLiteral("Text files (*.txt);;HTML files (*.html *.htm);;All files (*)");
const QString LogFileSuffix = QStringLiteral("txt");

namespace {

QString ColourName(LogColour colour) {
    return QStringLiteral("#") +
           QString::number(colour & 0xFFFFFFu, 16).rightJustified(6, QLatin1Char('0'));
}

}  // namespace

LogFileType LogFileTypeFor(const QString& path) {
    return path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
                   path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
               ? LogFileType::Html
               : LogFileType::Text;
}

QByteArray LogAsText(const QList<LogFileLine>& lines) {
    QByteArray out;
    for (const LogFileLine& line : lines) {
        out += line.text.toUtf8();
        out += "\r\n";
    }
    return out;
}

QByteArray LogAsHtml(const QList<LogFileLine>& lines) {
    QString out = QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Results log</title>\n</head>\n"
        "<body>\n<pre>\n");
    for (const LogFileLine& line : lines) {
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

bool WriteLogFile(const QString& path, const QList<LogFileLine>& lines, QString* error) {
    const QByteArray bytes =
        LogFileTypeFor(path) == LogFileType::Html ? LogAsHtml(lines) : LogAsText(lines);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot save the log to %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
