#pragma once

// The number and digest fields the journal audit reads, from the printer's answers, from
// a typed range and from digests files. Shared by the audit's own files only.

#include <QByteArray>
#include <cstdint>

namespace audit {

constexpr int MaxNumberDigits = 9;
constexpr int DigestDigits = 40;

// A Z-report number: 1 to MaxNumberDigits decimal digits, nothing else.
bool ParseNumber(const QByteArray& text, std::uint32_t* value);

// DigestDigits hexadecimal digits, in either case.
bool IsDigest(const QByteArray& text);

}  // namespace audit
