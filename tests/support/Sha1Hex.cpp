// The SHA-1 digest tests compare with, computed by Qt.

#include "support/Sha1Hex.h"

#include <QCryptographicHash>

QByteArray Sha1(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper();
}
