#pragma once

// Conversion between Windows-1251 bytes, the form every text takes on the wire and in
// files, and QString, the form the widgets show. The table is our own, so the result
// does not depend on which codecs the Qt build carries.
//
// Every byte 0x00..0xFF comes back unchanged from FromCp1251 followed by ToCp1251:
// 0x98, which has no character in Windows-1251, is shown as U+0098 and written back
// as 0x98. Characters that have no Windows-1251 byte are written as '?', one '?' for
// each character (a surrogate pair counts as one character).

#include <QByteArray>
#include <QString>

QString FromCp1251(const QByteArray& bytes);
QByteArray ToCp1251(const QString& text);

// The Windows-1251 byte of one UTF-16 unit, or -1 when Windows-1251 has none.
int Cp1251ByteOf(char16_t ch);

// The first character of `text` that has no Windows-1251 byte (ToCp1251 writes it as
// '?'): its position, which is also its byte position in the converted text (a surrogate
// pair counts as one), and the character. Position -1 when there is none.
struct Unencodable {
    int position = -1;
    QString character;
};
Unencodable FirstUnencodable(const QString& text);
// "U+00FC", or "U+1F600" for a character beyond the first 65,536.
QString CodePointText(const QString& character);
