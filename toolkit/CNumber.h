#pragma once

// Numbers read the way C's strtol family and scanf's integer conversions read them:
// white space skipped, an optional sign, then digits in the given base up to the first
// byte that is not one. Base 0 chooses the base from the text: "0x" or "0X" before a hex
// digit gives 16, another leading "0" gives 8, anything else 10. Base 16 also accepts the
// "0x" prefix. Without a digit nothing is read.

#include <QByteArray>

namespace toolkit {

struct CNumber {
    bool found = false;     // at least one digit was read
    bool negative = false;  // a '-' came before the digits
    quint64 magnitude = 0;  // the digits' value; held at the largest quint64 when larger
    bool overflow = false;  // the digits' value did not fit in 64 bits
    int end = 0;            // index after the last digit; the start index when nothing was read
};

// Reads a number from `text` at index `from`. `base` is 0, or 2 to 36.
CNumber ReadCNumber(const QByteArray& text, int from = 0, int base = 0);

// The value as strtol gives it for an int: held within the range of int; 0 when nothing
// was read.
int CNumberToInt(const CNumber& number);

// The value as strtoull gives it: a negative number is the magnitude negated modulo 2^64,
// a magnitude beyond 64 bits the largest value; 0 when nothing was read.
quint64 CNumberToUInt64(const CNumber& number);

}  // namespace toolkit
