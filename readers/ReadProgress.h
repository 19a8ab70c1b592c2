#pragma once

// The texts that tell how far a long read has come and how long it takes: the memory
// readers' progress bar and the binary journal reader's rate.

#include <QString>
#include <cstdint>

// While reading: "37%, 72,704 of 196,608 bytes, 0:28 left". The time left is the time so
// far scaled to the bytes still to come; it is left out until the first bytes are in.
QString ReadProgressText(std::int64_t done, std::int64_t total, double elapsedSeconds);

// At the end: "196,608 bytes in 44.80 seconds" for a whole memory; a read that was
// cancelled or ended early says so: "Partial image: 12,288 of 196,608 bytes in 10.20
// seconds".
QString ReadDoneText(std::int64_t done, std::int64_t total, double seconds);

// The bytes read and the rate so far: "12,288 bytes, 2,150 bytes/s".
QString ReadRateText(std::int64_t bytes, double elapsedSeconds);

// Numbers as the texts above write them, thousands grouped by commas.
QString GroupedNumber(std::int64_t value);
