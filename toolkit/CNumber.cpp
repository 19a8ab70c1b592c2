/*
 * Reads an integer the way C's strtol family does and turns the result into int or quint64 values.
 * ReadCNumber skips white space, takes a sign, settles the base, and then gathers digits into an
 * unsigned magnitude that saturates on overflow. It keeps the sign and overflow apart for the
 * caller. CNumberToInt and CNumberToUInt64 then apply the range rules of each target type to that
 * one result.
 */
#include "toolkit/CNumber.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace toolkit {

namespace {

// The white space of C's isspace in the "C" locale.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of `c` as a digit, or 36 when it is none in any base.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    // 36 is at least any allowed base, so the callers' single test `digit >= base` rejects every
    // non-digit byte.
    return 36;
}

}  // namespace

CNumber ReadCNumber(const QByteArray& text, int from, int base) {
    CNumber number;
    number.end = from;
    // An invalid base reads nothing and leaves `end` at `from`, exactly as when no digit is found.
    if (base != 0 && (base < 2 || base > 36)) {
        return number;
    }
    const int size = static_cast<int>(text.size());
    // A negative `from` is read as if it were 0, but `end` still reports `from` when nothing is
    // read.
    int pos = std::max(from, 0);
    while (pos < size && IsSpace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the '0' alone is
    // the number and the 'x' ends it.
    const bool hexPrefix = pos + 2 < size && text[pos] == '0' &&
                           (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
                           DigitValue(text[pos + 2]) < 16;
    if (base == 0) {
        if (hexPrefix) {
            base = 16;
        } else if (pos < size && text[pos] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    }
    // An explicit base 16 also skips "0x"; with base 0 a prefix has just set base 16, so it is
    // skipped too.
    if (base == 16 && hexPrefix) {
        pos += 2;
    }
    // "09" with base 0 picks base 8, reads the '0' and stops at '9'; "0xg" reads the '0' and stops
    // at 'x'.
    if (pos >= size || DigitValue(text[pos]) >= base) {
        return number;
    }
    constexpr quint64 kMax = UINT64_MAX;
    const auto b = static_cast<quint64>(base);
    quint64 value = 0;
    bool overflow = false;
    while (pos < size) {
        const int digit = DigitValue(text[pos]);
        if (digit >= base) {
            break;
        }
        const auto d = static_cast<quint64>(digit);
        // This is the test of value * b + d > kMax, written so that it cannot wrap. In base 10,
        // 1844674407370955161 with digit 6 would give 2^64, so it overflows; with digit 5 it gives
        // exactly kMax.
        if (value > (kMax - d) / b) {
            // The loop keeps consuming digits after overflow, so `end` still lands past the whole
            // digit run.
            value = kMax;
            overflow = true;
        } else {
            value = value * b + d;
        }
        ++pos;
    }
    number.found = true;
    number.negative = negative;
    number.magnitude = value;
    number.overflow = overflow;
    number.end = pos;
    return number;
}

int CNumberToInt(const CNumber& number) {
    if (!number.found) {
        return 0;
    }
    if (number.negative) {
        // INT_MIN's magnitude is INT_MAX + 1.
        if (number.magnitude > static_cast<quint64>(INT_MAX) + 1) {
            return INT_MIN;
        }
        // The magnitude is at most INT_MAX + 1 here, so its negation fits in int; "-2147483648"
        // gives INT_MIN exactly.
        return static_cast<int>(-static_cast<qint64>(number.magnitude));
    }
    // An overflowed magnitude is kMax and clamps to INT_MAX here as well.
    return static_cast<int>(std::min<quint64>(number.magnitude, INT_MAX));
}

quint64 CNumberToUInt64(const CNumber& number) {
    if (!number.found) {
        return 0;
    }
    if (number.overflow) {
        return UINT64_MAX;
    }
    // The subtraction wraps modulo 2^64, so "-1" gives UINT64_MAX and "-0" gives 0.
    return number.negative ? 0 - number.magnitude : number.magnitude;
}

}  // namespace toolkit
