/*
 * Converts between bytes and hexadecimal text: either case is accepted on input, and output is
 * upper case.
 */
#include "toolkit/Hex.h"

namespace toolkit {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool HexPairsToBytes(const QByteArray& hex, QByteArray& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    QByteArray out(hex.size() / 2, '\0');
    for (qsizetype k = 0; k < out.size(); ++k) {
        // Pair k is digits 2k and 2k+1: "1f" gives 1 * 16 + 15 = 31.
        const int high = HexDigitValue(hex[2 * k]);
        const int low = HexDigitValue(hex[2 * k + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[k] = static_cast<char>(high * 16 + low);
    }
    // Written only after every pair parsed, so a failure leaves bytes as it was.
    bytes = out;
    return true;
}

QByteArray BytesToHex(const QByteArray& bytes) {
    return bytes.toHex().toUpper();
}

}  // namespace toolkit
