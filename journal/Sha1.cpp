#include "journal/Sha1.h"

#include <cstring>

namespace {

constexpr std::uint32_t InitialHash[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                          0xC3D2E1F0u};
constexpr std::uint32_t RoundConstant[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};

inline std::uint32_t RotateLeft(std::uint32_t word, int bits) {
    return (word << bits) | (word >> (32 - bits));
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
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        const std::uint8_t* b = context->Block + 4 * t;
        w[t] = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
               (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
    }
    for (int t = 16; t < 80; ++t) {
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    std::uint32_t a = context->Hash[0];
    std::uint32_t b = context->Hash[1];
    std::uint32_t c = context->Hash[2];
    std::uint32_t d = context->Hash[3];
    std::uint32_t e = context->Hash[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f;
        if (t < 20) {
            f = (b & c) | (~b & d);
        } else if (t < 40 || t >= 60) {
            f = b ^ c ^ d;
        } else {
            f = (b & c) | (b & d) | (c & d);
        }
        const std::uint32_t temp = RotateLeft(a, 5) + f + e + w[t] + RoundConstant[t / 20];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    context->Hash[0] += a;
    context->Hash[1] += b;
    context->Hash[2] += c;
    context->Hash[3] += d;
    context->Hash[4] += e;
    context->BlockIndex = 0;
}
