// Bytes written as hexadecimal text in tests.

#include "support/HexBytes.h"

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}
