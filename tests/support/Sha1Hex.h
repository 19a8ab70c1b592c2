#pragma once

// The SHA-1 digest tests compare with, as the journal and its audit write it.

#include <QByteArray>

// 40 upper-case hexadecimal digits.
QByteArray Sha1(const QByteArray& bytes);
