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
