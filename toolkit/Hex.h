#pragma once

// Hexadecimal text as the printer sends bytes: two digits per byte, either case, the
// byte at the lowest address first.

#include <QByteArray>

namespace toolkit {

// The value of a hexadecimal digit, or -1 when `c` is none.
int HexDigitValue(char c);

// Converts `hex`, two digits per byte, into `bytes`. Refuses (returns false and leaves
// `bytes` untouched) a text of odd length or with any character that is not a
// hexadecimal digit.
bool HexPairsToBytes(const QByteArray& hex, QByteArray& bytes);

// Two upper-case hexadecimal digits per byte, no separators.
QByteArray BytesToHex(const QByteArray& bytes);

}  // namespace toolkit
