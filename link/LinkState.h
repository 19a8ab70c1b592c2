#pragma once

// Shared state of the frame exchange: one copy, read by every caller of ExecFpCommand.

#include <cstdint>

extern std::uint8_t SeqNumber;       // SEQ of the current request, 0x20..0x7E
extern std::uint8_t TxFrame[256];    // request being sent
extern int TxLength;                 // bytes placed in TxFrame
extern std::uint32_t FrameChecksum;  // running sum while the request is built
extern std::uint8_t RxFrame[8192];   // bytes received in the current attempt
extern bool RxTimedOut;              // the last reception ended by timeout
extern bool RxCancelled;             // ... or was ended by a cancel (RxTimedOut is then set too)
extern char ResponseData[256];       // DATA of the last exchange's frame that passed the header
                                     // checks; empty when none did
extern int ResponseLength;           // its length as the frame gave it: a 0x00 in it is data
extern int ResponseCheck;            // the check the last attempt's frame failed; 0 none
extern std::uint8_t StatusBytes[6];  // S0..S5 of the last attempt
extern std::uint32_t ErrorFlags;     // exchange failure bits and folded printer status bits
extern int ExchangeResult;           // 0 valid, 1 no response or port not open, 2 invalid
extern int AttemptCount;             // failed attempts of the last exchange: 0, 1 or 2
extern int SynCount;                 // 0x16 bytes received during the last attempt
extern bool RetryRequested;          // the operator asked for the last command again
extern bool AnswerAccepted;          // the last ExecFpCommand accepted a response frame
extern std::int64_t RequestGoneNs;   // monotonic time by which the last request crossed the line

// Exchange failure bits of ErrorFlags.
constexpr std::uint32_t ErrPortNotOpen = 0x80000000u;
constexpr std::uint32_t ErrNoResponse = 0x10000000u;
constexpr std::uint32_t ErrProtocol = 0x08000000u;
// The printer's "Common error" bit (S0 bit 5).
constexpr std::uint32_t ErrCommon = 0x20000000u;

// A command failed when ErrorFlags meets this mask: the three exchange failures and the
// status bits "Command not permitted", "Invalid command" and "Syntax error".
constexpr std::uint32_t AlarmMask = 0x98000023u;

// The largest DATA one request frame carries.
constexpr int MaxRequestData = 219;

// Back to the start-up values (for tests).
void ResetLinkState();
