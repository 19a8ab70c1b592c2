#include "script/ScriptFiles.h"

#include "toolkit/Cp1251.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace script {

// Qt matches "*.inp" regardless of case in its own dialog; "*.INP" is listed as well for
// desktop dialogs that match case.
const QString ScriptFileFilter = QStringLiteral("FP commands (*.inp *.INP);;All files (*)");
const QString ScriptFileSuffix = QStringLiteral("INP");

namespace {
const QChar LoneCrSymbol(0x240D);
}

QString ScriptTextToEditor(const QByteArray& text) {
    QString shown = FromCp1251(text);
    shown.replace(QLatin1Char('\r'), LoneCrSymbol);
    return shown;
}

QByteArray EditorTextToScript(const QString& text) {
    QString script = text;
    script.replace(LoneCrSymbol, QLatin1Char('\r'));
    return ToCp1251(script);
}

QList<QByteArray> SplitScriptLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lf = text.indexOf('\n', start);
        if (lf < 0) {
            lines.append(text.mid(start));
            break;
        }
        qsizetype end = lf;
        if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.append(text.mid(start, end - start));
        start = lf + 1;
    }
    return lines;
}

QByteArray JoinScriptLines(const QList<QByteArray>& lines) {
    QByteArray text;
    for (const QByteArray& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool ReadScriptFile(const QString& path, QByteArray* bytes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open the script file %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read the script file %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = all;
    return true;
}

bool WriteScriptFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error =
            QStringLiteral("Cannot create the script file %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error =
            QStringLiteral("Cannot write the script file %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

QByteArray ScriptDescription(const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        if (line.startsWith('@')) {
            // A text buffer: a zero byte ends it.
            const QByteArray text = line.mid(1);
            const qsizetype nul = text.indexOf('\0');
            return text.left(nul < 0 ? text.size() : nul).left(MaxDescriptionLength);
        }
    }
    return QByteArray();
}

QString ScriptStatusCaption(const QString& path, const QByteArray& description) {
    QString caption = QFileInfo(path).fileName();
    if (!description.isEmpty()) {
        caption += QStringLiteral("   (") + FromCp1251(description) + QLatin1Char(')');
    }
    return caption;
}

}  // namespace script
