/*
 * Moves script text between three forms: the file's Windows-1251 bytes, the editor's QString and a
 * list of line byte arrays. It also reads and writes whole script files. Splitting first turns
 * every line end into LF, and joining puts CR LF after every line, so splitting and joining again
 * turns any mix of CR, LF and CR LF into CR LF. The editor conversions swap a CR inside a line for
 * the views' CR mark and back, and FirstUnencodableInEditorLine swaps it the same way before it
 * looks for characters the code page lacks.
 */
#include "script/ScriptFiles.h"

#include "toolkit/Cp1251.h"
#include "toolkit/FileBytes.h"
#include "toolkit/RegularFile.h"
#include "toolkit/ViewBytes.h"

#include <QFile>
#include <QFileInfo>

namespace script {

// Qt matches "*.inp" regardless of case in its own dialog; "*.INP" is listed as well for
// desktop dialogs that match case.
const QString ScriptFileFilter = QStringLiteral("FP commands (*.inp *.INP);;All files (*)");
const QString ScriptFileSuffix = QStringLiteral("INP");

namespace {
// A CR inside a line shows as the views' mark for it.
const QChar LoneCrSymbol(toolkit::CrMark);
}  // namespace

QString ScriptTextToEditor(const QByteArray& text) {
    QString shown = FromCp1251(text);
    // Replaced after decoding, so the swap works on characters; every CR in the text becomes the
    // mark.
    shown.replace(QLatin1Char('\r'), LoneCrSymbol);
    return shown;
}

QByteArray EditorTextToScript(const QString& text) {
    QString script = text;
    // Every mark in the editor text, typed or loaded, becomes a CR, and this happens before
    // encoding so the mark itself is never handed to the encoder.
    script.replace(LoneCrSymbol, QLatin1Char('\r'));
    return ToCp1251(script);
}

QByteArray ScriptTextWithLfLineEnds(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A CR LF pair gives one LF because the LF after the CR is skipped, so "A\r\nB\rC" becomes
        // "A\nB\nC"; a lone LF is copied by the other branch.
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

QList<QByteArray> SplitScriptLines(const QByteArray& text) {
    const QByteArray lf = ScriptTextWithLfLineEnds(text);
    QList<QByteArray> lines;
    qsizetype start = 0;
    // A final LF leaves start equal to the size and ends the loop, so no empty last line appears;
    // two LFs in a row do give an empty line, so "A\n\nB" gives "A", "" and "B".
    while (start < lf.size()) {
        const qsizetype end = lf.indexOf('\n', start);
        if (end < 0) {
            lines.append(lf.mid(start));
            break;
        }
        lines.append(lf.mid(start, end - start));
        start = end + 1;
    }
    return lines;
}

Unencodable FirstUnencodableInEditorLine(const QString& editorLine) {
    QString script = editorLine;
    script.replace(LoneCrSymbol, QLatin1Char('\r'));
    return FirstUnencodable(script);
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
    QFile file;
    const toolkit::RegularFileOpen opened =
        toolkit::OpenRegularFile(file, path, MaxScriptFileBytes);
    if (!opened.ok) {
        *error = QStringLiteral("Cannot open the script file %1: %2").arg(path, opened.reason);
        return false;
    }
    QString reason;
    if (!toolkit::ReadRegularFile(file, MaxScriptFileBytes, bytes, &reason)) {
        *error = QStringLiteral("Cannot read the script file %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

bool WriteScriptFile(const QString& path, const QByteArray& bytes, QString* error) {
    return toolkit::WriteWholeFile(path, bytes, error, QStringLiteral("the script file"));
}

QByteArray ScriptDescription(const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        if (line.startsWith('@')) {
            // A text buffer: a zero byte ends it.
            const QByteArray text = line.mid(1);
            // Only the first stored line starting with '@' counts, so "@Demo" followed by a zero
            // byte and more text gives "Demo".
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
