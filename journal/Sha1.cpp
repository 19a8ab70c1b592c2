#include "journal/Sha1.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t InitialHash[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                          0xC3D2E1F0u};
constexpr std::uint32_t RoundConstant[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};

inline std::uint32_t RotateLeft(std::uint32_t word, int bits) {
    return (word << bits) | (word >> (32 - bits));
}

// Step T of the 80 (FIPS 180-1), unrolled at compile time. The message schedule is kept
// as its last 16 words: word T replaces word T - 16. Rather than moving the five working
// values along after each step, the step names them in turn: at step T, "a" is v[A] and
// b to e follow it round the five.
template <int T>
inline void Steps(std::uint32_t (&v)[5], std::uint32_t (&w)[16]) {
    if constexpr (T < 80) {
        constexpr int A = (5 - T % 5) % 5;
        std::uint32_t& a = v[A];
        std::uint32_t& b = v[(A + 1) % 5];
        std::uint32_t& c = v[(A + 2) % 5];
        std::uint32_t& d = v[(A + 3) % 5];
        std::uint32_t& e = v[(A + 4) % 5];
        std::uint32_t word;
        if constexpr (T < 16) {
            word = w[T];
        } else {
            word = RotateLeft(w[(T - 3) % 16] ^ w[(T - 8) % 16] ^ w[(T - 14) % 16] ^ w[T % 16], 1);
            w[T % 16] = word;
        }
        std::uint32_t f;
        if constexpr (T < 20) {
            f = (b & c) | (~b & d);
        } else if constexpr (T < 40 || T >= 60) {
            f = b ^ c ^ d;
        } else {
            f = (b & c) | (b & d) | (c & d);
        }
        e += RotateLeft(a, 5) + f + word + RoundConstant[T / 20];
        b = RotateLeft(b, 30);
        Steps<T + 1>(v, w);
    }
}

}  // namespace

std::int32_t Sha1Init(Sha1Context* context) {
    if (!context) {
        return Sha1Null;
    }
    std::memcpy(context->Hash, InitialHash, sizeof context->Hash);
    context->BitCountLow = 0;
    context->BitCountHigh = 0;
    context->BlockIndex = 0;
    context->Computed = 0;
    context->Corrupted = 0;
    return Sha1Success;
}

std::int32_t Sha1Update(Sha1Context* context, const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) {
        return Sha1Success;
    }
    if (!context || !data) {
        return Sha1Null;
    }
    if (context->Computed) {
        context->Corrupted = Sha1StateError;
        return Sha1StateError;
    }
    if (context->Corrupted) {
        return context->Corrupted;
    }
    while (length > 0 && context->Corrupted == 0) {
        // A whole block at once when it starts a block and the bit count cannot overflow
        // within it: the same as byte by byte, without the per-byte bookkeeping.
        if (context->BlockIndex == 0 && length >= 64 && context->BitCountHigh != 0xFFFFFFFFu) {
            std::memcpy(context->Block, data, 64);
            data += 64;
            length -= 64;
            const std::uint32_t low = context->BitCountLow;
            context->BitCountLow = low + 512;
            if (context->BitCountLow < low) {
                ++context->BitCountHigh;
            }
            Sha1ProcessBlock(context);
            continue;
        }
        // As many bytes as the block has room for at once, when the bit count cannot
        // overflow within them.
        if (context->BitCountHigh != 0xFFFFFFFFu) {
            const std::uint32_t take =
                std::min<std::uint32_t>(length, std::uint32_t(64 - context->BlockIndex));
            std::memcpy(context->Block + context->BlockIndex, data, take);
            context->BlockIndex += std::int32_t(take);
            data += take;
            length -= take;
            const std::uint32_t low = context->BitCountLow;
            context->BitCountLow = low + 8 * take;
            if (context->BitCountLow < low) {
                ++context->BitCountHigh;
            }
            if (context->BlockIndex == 64) {
                Sha1ProcessBlock(context);
            }
            continue;
        }
        context->Block[context->BlockIndex++] = *data++;
        --length;
        context->BitCountLow += 8;
        if (context->BitCountLow == 0) {
            ++context->BitCountHigh;
            if (context->BitCountHigh == 0) {
                context->Corrupted = Sha1Null;  // the message is longer than 2^64 bits
            }
        }
        if (context->BlockIndex == 64) {
            Sha1ProcessBlock(context);
        }
    }
    return Sha1Success;
}

std::int32_t Sha1Final(Sha1Context* context, std::uint8_t digest[Sha1DigestSize]) {
    if (!context || !digest) {
        return Sha1Null;
    }
    if (context->Corrupted) {
        return context->Corrupted;
    }
    if (!context->Computed) {
        Sha1Pad(context);
        std::memset(context->Block, 0, sizeof context->Block);
        context->BitCountLow = 0;
        context->BitCountHigh = 0;
        context->Computed = 1;
    }
    for (int i = 0; i < Sha1DigestSize; ++i) {
        digest[i] = static_cast<std::uint8_t>(context->Hash[i / 4] >> (8 * (3 - i % 4)));
    }
    return Sha1Success;
}

void Sha1Pad(Sha1Context* context) {
    // The 0x80 marker, zeros, then the 64-bit length; when the length no longer fits
    // behind the marker, the zeros fill this block and the length goes into one more.
    if (context->BlockIndex > 55) {
        context->Block[context->BlockIndex++] = 0x80;
        while (context->BlockIndex < 64) {
            context->Block[context->BlockIndex++] = 0;
        }
        Sha1ProcessBlock(context);
        while (context->BlockIndex < 56) {
            context->Block[context->BlockIndex++] = 0;
        }
    } else {
        context->Block[context->BlockIndex++] = 0x80;
        while (context->BlockIndex < 56) {
            context->Block[context->BlockIndex++] = 0;
        }
    }
    for (int i = 0; i < 4; ++i) {
        context->Block[56 + i] = static_cast<std::uint8_t>(context->BitCountHigh >> (24 - 8 * i));
        context->Block[60 + i] = static_cast<std::uint8_t>(context->BitCountLow >> (24 - 8 * i));
    }
    Sha1ProcessBlock(context);
}

void Sha1ProcessBlock(Sha1Context* context) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
        const std::uint8_t* b = context->Block + 4 * t;
        w[t] = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
               (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
    }
    std::uint32_t v[5] = {context->Hash[0], context->Hash[1], context->Hash[2], context->Hash[3],
                          context->Hash[4]};
    Steps<0>(v, w);
    for (int i = 0; i < 5; ++i) {
        context->Hash[i] += v[i];
    }
    context->BlockIndex = 0;
}
