/*
 * Turns the six status bytes into one 32-bit set of flags. Each table entry names a byte, a bit in
 * it and the flag that bit sets, and StatusFlags ORs together the flags of every set bit.
 */
#include "link/StatusBits.h"

#include "link/LinkState.h"

const StatusBit StatusBitTable[] = {
    {0, 0, 0x00000001u, "Syntax error"},
    {0, 1, 0x00000002u, "Invalid command"},
    {0, 2, 0x00000004u, "Date and time not correct"},
    {0, 3, 0x01000000u, "No display connected"},
    {0, 5, 0x20000000u, "Common error"},
    {0, 6, 0, "Cover open"},
    {1, 0, 0x00000010u, "Arithmetic overflow"},
    {1, 1, 0x00000020u, "Command not permitted"},
    {1, 2, 0x00000040u, nullptr},
    {1, 4, 0x00000100u, "RAM reset"},
    {1, 5, 0x02000000u, "Rotated receipt open"},
    {2, 0, 0x00000200u, "Out of paper"},
    {2, 1, 0x00001000u, "Paper near end"},
    {2, 2, 0x00000008u, "Край на контролна лента"},
    {2, 3, 0x00000400u, "Fiscal receipt open"},
    {2, 4, 0x00000080u, "Journal near end"},
    {2, 5, 0x00000800u, "Non-fiscal receipt open"},
    {4, 0, 0x00010000u, "Error writing to fiscal memory"},
    {4, 2, 0x00002000u, nullptr},
    {4, 3, 0x00100000u, "Less than 30 records in FM"},
    {4, 4, 0x00020000u, "Fiscal memori full"},
    {4, 5, 0x40000000u, "Common fiscal error"},
    {5, 0, 0x00040000u, "Fiscal memory is Read Only"},
    {5, 1, 0x00200000u, "Fiscal memory formatted"},
    {5, 2, 0x00080000u, nullptr},
    {5, 3, 0x00400000u, "Printer fiscalized"},
    {5, 4, 0x00008000u, "VAT rates set"},
    {5, 5, 0x00004000u, "Serial number set"},
};
const int StatusBitCount = sizeof StatusBitTable / sizeof StatusBitTable[0];

std::uint32_t StatusFlags(const std::uint8_t status[6]) {
    std::uint32_t flags = 0;
    for (const StatusBit& b : StatusBitTable) {
        // Example: status byte 2 equal to 0x03 sets bits 0 and 1, giving 0x00000200 | 0x00001000 =
        // 0x00001200. Bits with no entry, such as bit 6 of byte 1, are ignored, and byte 3 is
        // never looked at.
        if (status[b.byteIndex] & (1u << b.bit)) {
            flags |= b.flag;
        }
    }
    return flags;
}

void CollectErrorFlags() {
    // Adds to ErrorFlags without clearing it, so flags from earlier statuses accumulate.
    ErrorFlags |= StatusFlags(StatusBytes);
}
