#pragma once

// The binary journal copy: from a start address the operator types in hexadecimal, the
// journal is asked for 64 bytes at a time (command 119 "R,Q<address>,64") and each block
// is appended to a file, until an answer carries no block or the operator stops.

#include <QByteArray>
#include <QString>
#include <cstdint>

class QIODevice;

// Set by Stop and by closing the window; cleared when the window is shown; tested before
// every block.
extern bool ReadKlenStopRequested;

constexpr int KlenAddressMaxLength = 9;
constexpr int KlenBlockBytes = 64;

// The start address: at most 9 characters, each "0" to "9" or "A" to "F"; the empty text
// is 0. False for anything else (lower-case letters, blanks and signs included).
bool ParseKlenStartAddress(const QString& text, std::uint64_t* address);

// "R,Q%LX,64": the address in upper-case hexadecimal without leading zeros.
QByteArray KlenRequestData(std::uint64_t address);

// "Address: %09LX   Read: %ld ", with the next address and the bytes read so far.
QByteArray KlenProgressText(std::uint64_t nextAddress, std::int64_t bytesRead);

enum class KlenAnswer {
    Block,     // "P", any second character, then 128 hexadecimal digits
    End,       // the first character is not "P": the journal has no more blocks
    Malformed  // "P", but fewer than 128 digits follow, or a character is not a digit
};
// Reads the answer in `responseData`; for a block, fills `bytes` (64 bytes).
KlenAnswer ParseKlenAnswer(const char* responseData, std::uint8_t* bytes);

// What the read loop asks of its window.
class KlenView {
public:
    virtual ~KlenView() = default;
    virtual void setProgressText(const QByteArray& text) = 0;
};

enum class KlenEnd {
    EndOfJournal,  // an answer that does not begin with "P"
    Stopped,       // Stop or the close box
    NoAnswer,      // the exchange brought no new answer
    Malformed,     // an answer beginning with "P" that does not carry a whole block
    WriteFailed,   // the file did not take a block
};

struct KlenResult {
    KlenEnd end = KlenEnd::EndOfJournal;
    std::uint64_t nextAddress = 0;
    std::int64_t bytesRead = 0;  // 64 bits: a journal may hold more than 2 GiB
    QString writeError;          // for WriteFailed, the system's words
};

// The read loop: one exchange per block from `start`, each block written to `file` as it
// arrives. Pending window events are handled after every block.
KlenResult ReadKlenBlocks(std::uint64_t start, QIODevice& file, KlenView& view);

// What the end of a read tells the operator, empty when it needs no message.
QString KlenEndMessage(const KlenResult& result);

// Start: checks the address text, asks for the file (and before overwriting one), opens
// it and runs the read, telling the operator what went wrong. True when the window is to
// close (the read ran, or the save dialog was cancelled); false when it stays open for
// another try.
bool RunKlenStart(const QString& addressText, KlenView& view);

// The save dialog's title and filter (in Qt's form).
extern const QString KlenSaveTitle;
extern const QString KlenSaveFilter;
