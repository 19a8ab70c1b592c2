/*
 * Defines the one copy of the exchange's shared state with its start-up values, and
 * ResetLinkState, which puts every variable and buffer back to exactly those values.
 */
#include "link/LinkState.h"

#include <cstring>

std::uint8_t SeqNumber = 0x20;
std::uint8_t TxFrame[256];
int TxLength = 0;
std::uint32_t FrameChecksum = 0;
std::uint8_t RxFrame[8192];
bool RxTimedOut = false;
bool RxCancelled = false;
char ResponseData[256];
int ResponseLength = 0;
int ResponseCheck = 0;
std::uint8_t StatusBytes[6];
std::uint32_t ErrorFlags = 0;
int ExchangeResult = 0;
int AttemptCount = 0;
int SynCount = 0;
bool RetryRequested = false;
bool AnswerAccepted = false;
std::int64_t RequestGoneNs = 0;

void ResetLinkState() {
    // SEQ restarts at 0x20, the bottom of its 0x20..0x7E range, not at zero like the rest,
    // matching its initializer above.
    SeqNumber = 0x20;
    std::memset(TxFrame, 0, sizeof TxFrame);
    TxLength = 0;
    FrameChecksum = 0;
    std::memset(RxFrame, 0, sizeof RxFrame);
    RxTimedOut = false;
    RxCancelled = false;
    std::memset(ResponseData, 0, sizeof ResponseData);
    ResponseLength = 0;
    ResponseCheck = 0;
    std::memset(StatusBytes, 0, sizeof StatusBytes);
    ErrorFlags = 0;
    ExchangeResult = 0;
    AttemptCount = 0;
    SynCount = 0;
    RetryRequested = false;
    AnswerAccepted = false;
    RequestGoneNs = 0;
}
