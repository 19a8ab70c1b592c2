#pragma once

// Memory dumps: the code memory and fiscal memory windows read a memory area of the
// printer in blocks of 64 bytes into one shared buffer, show it as a hexadecimal view and
// save it as a raw image. The two windows differ only in what DumpVariant holds; the read
// itself (ReadDump) and saving (SaveDump) are shared and know nothing of widgets.

#include <QDateTime>
#include <QString>
#include <cstdint>

// The bytes of the last read: byte k is memory address k. Large enough for the biggest
// fiscal memory (4096 blocks of 64 bytes).
constexpr int DumpBufferSize = 262144;
extern std::uint8_t DumpBuffer[DumpBufferSize];
// Valid bytes in DumpBuffer; what Save writes.
extern std::int32_t DumpLength;
// Set by either window's Cancel; a read clears it before its first block and tests it
// before every block.
extern bool DumpCancelRequested;

// One view line: address, 16 hexadecimal groups and 16 characters.
constexpr int DumpLineLength = 72;
// Writes the line for 16 bytes at `address` into `line` (at least 73 characters) and a
// terminating NUL: "%05X", two blanks, the 16 groups of two characters of `hexText`
// exactly as sent, separated by blanks, two blanks, then each byte of `bytes` as itself,
// or "." when below 0x20.
void FormatDumpLine(char* line, std::int32_t address, const char* hexText,
                    const std::uint8_t* bytes);

// Everything in which the code memory and fiscal memory windows differ.
struct DumpVariant {
    const char* caption;
    int readCommand;          // 121 or 116
    const char* blockFormat;  // request data of one 64-byte block, from its byte address
    int initialBlocks;        // N before the first block has arrived
    bool blocksFromSizeMark;  // N follows the first block's ninth byte
    bool cancelDuringCheck;   // Cancel enabled (and the flag cleared) before the check
    bool clearViewOnShow;
    const char* overwriteQuestion;
    const char* saveTitle;
    const char* saveFilter;  // in Qt's form
    const char* defaultSuffix;
};
extern const DumpVariant CodeMemoryDump;
extern const DumpVariant FiscalMemoryDump;

// Request data of the final 48-byte block.
constexpr const char* FinalBlockFormat = "%05X,48";

// The fiscal memory's block count from the ninth byte of its first block: "5" 1024,
// "6" 2048, anything else 4096.
int BlockCountFromSizeMark(std::uint8_t mark);

// What a read asks of its window.
class DumpView {
public:
    virtual ~DumpView() = default;
    virtual void setButtons(bool read, bool cancel, bool save) = 0;
    virtual void clearView() = 0;
    // A line of DumpLineLength characters (Windows-1251 bytes).
    virtual void appendLine(const char* line) = 0;
    virtual void setProgress(int value) = 0;
    // The bytes read so far of all the read expects (known once the first block is in).
    virtual void setProgressBytes(std::int64_t /*done*/, std::int64_t /*total*/) {}
    // Shows the status bits of the failed block, modally.
    virtual void showStatus() = 0;
    // The window is being closed: the read stops as for Cancel.
    virtual bool closing() const { return false; }
};

enum class DumpEnd {
    CheckFailed,  // the readiness check failed: nothing else changed
    AllBlocks,
    Cancelled,
    BlockFailed,  // a block command failed; the final block was tried
    ShortAnswer,  // a block answer without 128 hexadecimal digits; the final block was tried
    PortLost,     // the port went away during a block: no status dialog, no final block
};

// The read of ReadBtClick: the readiness check, the block loop, the final 48-byte block,
// and the Done state. Exchanges go through ExecFpCommand.
DumpEnd ReadDump(const DumpVariant& variant, DumpView& view);

// Writes the DumpLength bytes of DumpBuffer to `path`, replacing what the file held
// (a longer file is cut), through a toolkit::DurableFile: a write that fails leaves no
// part of the image under `path`, but the earlier file (or, with `removeEarlier`, none).
// Open failures and write failures are told apart; `reason` gets the system's words and,
// for a write, what is left ("No space left on device; the earlier file is kept").
enum class SaveResult { Saved, OpenFailed, WriteFailed };
SaveResult SaveDump(const QString& path, QString* reason = nullptr, bool removeEarlier = false);

// The name Save proposes: "code-memory_" or "fiscal-memory_", the date and time `at`,
// "_partial" for an image whose read was cancelled or ended early, and the file type.
QString ProposedImageName(const DumpVariant& variant, const QDateTime& at, bool partial = false);

// Save: asks for the file with the window's dialog, asks before overwriting one, writes
// the dump and tells the operator when the file cannot be opened or written.
// `partial`: the image is not the whole memory (the proposed name says so).
void RunDumpSave(const DumpVariant& variant, bool partial = false);
