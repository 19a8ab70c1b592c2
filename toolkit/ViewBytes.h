#pragma once

// A text view's content as the bytes it stands for: Windows-1251, one byte per
// character, and every line break two bytes, CR LF, whatever the widget keeps inside
// (a paragraph separator, LF, a lone CR, or CR LF itself). Positions are the widget's
// own character positions (UTF-16 units); a surrogate pair is one character and one
// byte ('?').
//
// A CR, LF or 0x00 byte inside a line (in a printer's answer, a journal line, a script
// line) is data, not a line break or the end of the text: a view shows it as a visible
// mark, one character for its one byte, and the mark stands for that byte here. The marks
// are drawn by the views' fonts (Liberation Mono, which the symbols for control characters
// U+2400 to U+2426 are not in) and have no Windows-1251 byte of their own, so no byte from
// a printer or a file can be taken for one.

#include <QByteArray>
#include <QString>

namespace toolkit {

constexpr char16_t CrMark = 0x2190;   // "←": CR, the carriage going back
constexpr char16_t LfMark = 0x2193;   // "↓": LF, the paper going up a line
constexpr char16_t NulMark = 0x25CC;  // "◌": 0x00, a place holding nothing

// `line` with each CR, LF and 0x00 in it shown as its mark.
QString MarkLineBreaks(const QString& line);

// The byte offset at which character position `pos` starts; positions past the text
// give the length of the bytes.
int ViewPosToByte(const QString& text, int pos);

// The character position of byte offset `byte`. An offset inside a line break or a
// surrogate pair gives the position after it; offsets past the bytes give the text's
// length.
int ViewByteToPos(const QString& text, int byte);

// The bytes of the characters from position `start` up to `end` (not included), cut to
// the text; the whole text by default.
QByteArray ViewBytes(const QString& text, int start = 0, int end = -1);

}  // namespace toolkit
