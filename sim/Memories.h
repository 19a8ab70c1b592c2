#pragma once

// The printer's memories as its read commands see them: the code memory (its firmware),
// the fiscal memory and the electronic journal read as raw bytes.
//
// Their contents are fixed functions of the address, so that a dump saved by the tool can
// be compared with them byte for byte:
//
//   code memory, 196,608 bytes:   byte a = (a + a/256 + a/65536) mod 256
//   fiscal memory, 64/128/256 KiB: bytes 0..15 are the text "FPSIM-FM5-064KiB",
//                                  "FPSIM-FM6-128KiB" or "FPSIM-FM7-256KiB" (byte 8, the
//                                  size mark the tool reads, is "5", "6" or "7");
//                                  from byte 16 on, byte a = (255 - a - a/256 - a/65536) mod 256
//   raw journal, any size:         byte a = (7a + a/256) mod 256
//
// Commands:
//   121 "AAAA,N"    code memory, N (1..106) bytes from the hexadecimal address AAAA
//   116 "AAAAA,N"   fiscal memory, the same way
//   119 "R,QA,N"    raw journal, "P," and N (1..105) bytes from the hexadecimal address A
// Bytes are answered as two upper-case hexadecimal digits each, the lowest address first.
// A code or fiscal memory read that runs past the end answers the bytes up to the end; one
// that starts at or past the end, or touches an area made unreadable, is refused with
// "Command not permitted" (S1 bit 1) and no data (plus "Common fiscal error", S4 bit 5,
// when the area is set so). A journal read that starts at or past the end answers "E"; one
// that runs past it reads the bytes beyond the end as FF. Data of another form gets
// "Syntax error" (S0 bit 0).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace fpsim {

class CommandTable;
struct PrinterState;
struct Reply;

constexpr int kCodeMemorySize = 196608;
constexpr qint64 kDefaultJournalSize = 65536;
constexpr int kDefaultFiscalKiB = 128;

enum class Memory { Code, Fiscal };

// An address range [from, to) of one memory that cannot be read.
struct UnreadableArea {
    qint64 from = 0;
    qint64 to = 0;  // from == to: none
    bool fiscalError = false;
};

struct MemorySettings {
    int fiscalKiB = kDefaultFiscalKiB;  // 64, 128 or 256
    qint64 journalSize = kDefaultJournalSize;
    UnreadableArea unreadableCode;
    UnreadableArea unreadableFiscal;
};

bool IsFiscalMemorySize(int kib);

quint8 CodeMemoryByte(quint32 address);
quint8 FiscalMemoryByte(quint32 address, int fiscalKiB);
quint8 JournalByte(quint64 address);

// Whole images, as a complete dump or copy saves them.
QByteArray CodeMemoryImage();
QByteArray FiscalMemoryImage(int fiscalKiB);
QByteArray JournalImage(quint64 from, qint64 size);

// Parses "code:FROM-TO" or "fiscal:FROM-TO" (hexadecimal, TO exclusive), optionally
// followed by ":fiscal-error".
bool ParseUnreadableArea(const QString& text, Memory* memory, UnreadableArea* area);

// Answers a command 119 request for raw journal bytes; false, leaving `reply` alone, when
// `data` does not begin with "R,Q" (another kind of journal request).
bool AnswerRawJournalRead(const PrinterState& state, const QByteArray& data, Reply* reply);

// Adds commands 121, 116 and 119 to the table. Command 119 data other than "R,Q..." is
// echoed, as for any command without an entry.
void AddMemoryCommands(CommandTable& table);

}  // namespace fpsim
