#pragma once

// SHA-1 (FIPS 180-1) over bytes: a context, an initialise, an update and a finish
// operation, and the two internal steps (padding and the compression of one block).
// The digest is the standard SHA-1 value. Errors are result codes; an error state lasts
// until the next Sha1Init.

#include <cstdint>

// Result codes.
constexpr std::int32_t Sha1Success = 0;
// A null context, data or digest pointer; also the sticky code after the bit count
// overflowed.
constexpr std::int32_t Sha1Null = 1;
// Sha1Update called after Sha1Final (sticky).
constexpr std::int32_t Sha1StateError = 3;

constexpr int Sha1DigestSize = 20;

struct Sha1Context {
    std::uint32_t Hash[5];       // intermediate hash value H0..H4
    std::uint32_t BitCountLow;   // message length in bits, low half
    std::uint32_t BitCountHigh;  // message length in bits, high half
    std::int32_t BlockIndex;     // bytes waiting in Block, 0..63 between calls
    std::uint8_t Block[64];      // the message block being filled
    std::int32_t Computed;       // nonzero once Sha1Final has padded the message
    std::int32_t Corrupted;      // sticky error: 0 none, 1 bit count overflow, 3 input after final
};

// Resets the context for a new message. 0, or 1 for a null context.
std::int32_t Sha1Init(Sha1Context* context);
// Feeds `length` bytes. A length of 0 returns 0 before any pointer is looked at.
std::int32_t Sha1Update(Sha1Context* context, const std::uint8_t* data, std::uint32_t length);
// Finishes the message if not done yet and writes the 20-byte digest.
std::int32_t Sha1Final(Sha1Context* context, std::uint8_t digest[Sha1DigestSize]);

// Internal steps, used only by the operations above.
void Sha1Pad(Sha1Context* context);
void Sha1ProcessBlock(Sha1Context* context);
