#pragma once

// Script files: bytes in Windows-1251, one script line per text line, each line ended by
// CR LF when saved. Reading and writing work on bytes; the editor converts at its edge.

#include "toolkit/Cp1251.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace script {

// The file dialogs' filter and the suffix added to a name typed without one.
extern const QString ScriptFileFilter;
extern const QString ScriptFileSuffix;

// The description buffer holds at most this many bytes.
constexpr int MaxDescriptionLength = 255;

// Splits script text into its lines. CR LF, a lone LF or a lone CR ends a line; a line end
// at the very end of the text does not start another, empty line ("AB\r\nCD\r\n" and
// "AB\rCD" are both two lines; an empty text has none). Every other byte stays in its line.
QList<QByteArray> SplitScriptLines(const QByteArray& text);

// The lines as a file stores them: each followed by CR LF.
QByteArray JoinScriptLines(const QList<QByteArray>& lines);

// The longest script file that is read, by the window and by tarvik-run (from a file or a
// pipe): far beyond any script (a thousand lines take a few tens of kilobytes), and small
// enough to hold in the editor at once.
constexpr qint64 MaxScriptFileBytes = qint64(8) << 20;

// Reads a whole file: a regular file of at most MaxScriptFileBytes. On failure `error`
// gets a text for the operator, saying why.
bool ReadScriptFile(const QString& path, QByteArray* bytes, QString* error);

// Writes a whole file through a temporary file that replaces the target only once it is
// complete, so a failed write leaves the old file (or none) behind, never half a file.
bool WriteScriptFile(const QString& path, const QByteArray& bytes, QString* error);

// The text after the '@' of the first line whose first byte is '@', exactly as stored
// (nothing trimmed, control bytes kept) up to a zero byte, cut to MaxDescriptionLength
// bytes; empty when there is no such line.
QByteArray ScriptDescription(const QList<QByteArray>& lines);

// Script text with every line end (CR LF, lone LF, lone CR) made one LF, as the editor
// takes it.
QByteArray ScriptTextWithLfLineEnds(const QByteArray& text);

// The first character that Windows-1251 does not have, and its code point's text: the
// shared helpers, under the script's names.
using ::CodePointText;
using ::FirstUnencodable;
using ::Unencodable;
// The same for a line of the editor, converted as EditorTextToScript converts it.
Unencodable FirstUnencodableInEditorLine(const QString& editorLine);

// The editor's text and the script's bytes. A CR inside a line is shown as the symbol
// U+240D and written back as CR. (Loaded text holds none: there a lone CR ends a line.)
QString ScriptTextToEditor(const QByteArray& text);
QByteArray EditorTextToScript(const QString& text);

// The status line for a script file: the file name without its folder, followed, when
// there is a description, by three blanks and the description in parentheses.
QString ScriptStatusCaption(const QString& path, const QByteArray& description);

}  // namespace script
