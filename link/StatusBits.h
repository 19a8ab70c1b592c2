#pragma once

// The printer's six status bytes S0..S5: which bits fold into ErrorFlags and what the
// status dialog calls them.

#include <QString>
#include <cstdint>

struct StatusBit {
    int byteIndex;        // S0..S5
    int bit;              // 0..7
    std::uint32_t flag;   // ErrorFlags bit, 0 for none
    const char* caption;  // UTF-8; nullptr for a mapped bit that has no caption
};

// Every mapped or shown bit, in the order S0.0 .. S5.5.
extern const StatusBit StatusBitTable[];
extern const int StatusBitCount;

// The ErrorFlags bits that six status bytes fold into.
std::uint32_t StatusFlags(const std::uint8_t status[6]);

// ORs the mapped bits of StatusBytes into ErrorFlags; never clears a bit.
void CollectErrorFlags();
