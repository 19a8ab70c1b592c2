#include "link/Exchange.h"

#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "link/LinkTrace.h"
#include "link/SerialPort.h"
#include "link/StatusBits.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

using toolkit::tk;

namespace {
constexpr std::int64_t PumpIntervalNs = 5 * 1000000;
}

void PutFrameByte(std::uint8_t byte, bool summed) {
    if (TxLength >= static_cast<int>(sizeof TxFrame)) {
        return;  // cannot happen for data of at most 219 bytes; never write past the frame
    }
    TxFrame[TxLength++] = byte;
    if (summed) {
        FrameChecksum += byte;
    }
}

bool SendFrame(int command, const QByteArray& data) {
    const int n = static_cast<int>(qstrnlen(data.constData(), data.size()));
    TxLength = 0;
    FrameChecksum = 0;
    PutFrameByte(0x01, false);
    PutFrameByte(static_cast<std::uint8_t>((n + 0x24) & 0xFF), true);
    PutFrameByte(SeqNumber, true);
    PutFrameByte(static_cast<std::uint8_t>(command & 0xFF), true);
    for (int k = 0; k < n; ++k) {
        PutFrameByte(static_cast<std::uint8_t>(data[k]), true);
    }
    PutFrameByte(0x05, true);
    PutFrameByte(static_cast<std::uint8_t>(0x30 | ((FrameChecksum >> 12) & 0xFF)), false);
    PutFrameByte(static_cast<std::uint8_t>(0x30 | ((FrameChecksum >> 8) & 0x0F)), false);
    PutFrameByte(static_cast<std::uint8_t>(0x30 | ((FrameChecksum >> 4) & 0x0F)), false);
    PutFrameByte(static_cast<std::uint8_t>(0x30 | (FrameChecksum & 0x0F)), false);
    PutFrameByte(0x03, false);
    return WritePort();
}

bool CommandFailed() {
    return (ErrorFlags & AlarmMask) != 0;
}

bool ExchangeAnswered() {
    return AnswerAccepted;
}

namespace {

std::vector<const AnswerTimeWork*>& AnswerTimeWorks() {
    static std::vector<const AnswerTimeWork*> works;
    return works;
}

void RunAnswerTimeWorks() {
    // A copy: a work may end another's registration.
    const std::vector<const AnswerTimeWork*> works = AnswerTimeWorks();
    for (const AnswerTimeWork* work : works) {
        const auto& now = AnswerTimeWorks();
        if (std::find(now.begin(), now.end(), work) != now.end()) {
            work->run();
        }
    }
}

}  // namespace

AnswerTimeWork::AnswerTimeWork(std::function<void()> work) : work_(std::move(work)) {
    AnswerTimeWorks().push_back(this);
}

AnswerTimeWork::~AnswerTimeWork() {
    auto& works = AnswerTimeWorks();
    works.erase(std::remove(works.begin(), works.end(), this), works.end());
}

int ReceiveFrame(int max) {
    // The answer timer starts once the request has crossed the line.
    std::int64_t lastByte = std::max(tk().monotonicNs(), RequestGoneNs);
    std::int64_t lastPump = lastByte;
    RxTimedOut = false;
    RxCancelled = false;
    std::memset(RxFrame, 0, sizeof RxFrame);
    SynCount = 0;
    int i = 0;
    if (max <= 0) {
        return 0;
    }
    if (max > static_cast<int>(sizeof RxFrame)) {
        max = sizeof RxFrame;
    }
    // Once a cancel is seen: when it was, and how many bytes came after it.
    std::int64_t cancelNs = -1;
    int bytesAfterCancel = 0;
    bool answerBegun = false;
    auto cut = [&] {
        RxTimedOut = true;
        RxCancelled = true;
        return i;
    };
    for (;;) {
        // Every byte, a wait byte included, restarts the timeout, unless a cancel came.
        while (PortBytesWaiting() == 0) {
            const std::int64_t now = tk().monotonicNs();
            std::int64_t deadline = lastByte + ReceiveTimeoutNs;
            if (cancelNs < 0 && ExchangeCancelRequested()) {
                cancelNs = now;
            }
            // A printer that has only said it is still working is given a moment after a
            // cancel, not the whole timeout; one that has not said anything yet, or whose
            // answer is arriving, gets the usual timeout.
            const bool working = SynCount > 0 && !(i > 0 && RxFrame[0] == 0x01);
            if (cancelNs >= 0 && working) {
                deadline = std::min(deadline, std::max(lastByte, cancelNs) + CancelGraceNs);
            }
            if (now > deadline) {
                if (cancelNs >= 0 && working) {
                    return cut();
                }
                RxTimedOut = true;
                return i;
            }
            if (WaitForPortData(deadline - now + 1) == PortWait::Closed) {
                RxTimedOut = true;  // the port went away: nothing more can come
                return i;
            }
        }
        std::uint8_t c = 0;
        if (!ReadPortByte(&c)) {
            RxTimedOut = true;
            return i;
        }
        if (!answerBegun) {
            answerBegun = true;
            RunAnswerTimeWorks();
        }
        if (c == 0x16) {
            i = 0;
            SynCount = NextSynCount(SynCount);
        }
        // Window events are handled while waiting for bytes; within a burst of bytes that
        // are already waiting, they are handled once every few milliseconds instead of
        // after every byte, which would cost more than the reading itself.
        lastByte = tk().monotonicNs();
        if (lastByte - lastPump >= PumpIntervalNs) {
            tk().processEvents();
            lastPump = lastByte;
        }
        if (cancelNs < 0 && ExchangeCancelRequested()) {
            cancelNs = lastByte;
        }
        // After a cancel, a printer that only says it is still working is not waited for,
        // and no stream of bytes holds the attempt longer than one frame's worth.
        if (cancelNs >= 0 && (c == 0x16 || ++bytesAfterCancel > max)) {
            return cut();
        }
        if (c == 0x01) {
            i = 0;
        }
        RxFrame[i] = c;
        if (c == 0x03) {
            RxFrame[i] = 0;
            return i;
        }
        ++i;
        if (i >= max) {
            return i;
        }
    }
}

int ValidateResponse(const std::uint8_t* frame, std::uint8_t seq, int command, char* responseData,
                     std::uint8_t* status, int* responseLength) {
    if (frame[0] != 0x01) {
        return 1;
    }
    const int len = frame[1];
    if (len < 0x2B) {
        return 2;
    }
    const int n = len - 43;
    if (frame[2] != seq) {
        return 3;
    }
    if (frame[3] != command) {
        return 4;
    }
    std::memcpy(responseData, frame + 4, n);
    responseData[n] = 0;
    if (responseLength) {
        *responseLength = n;
    }
    if (frame[4 + n] != 0x04) {
        return 6;
    }
    std::memcpy(status, frame + 5 + n, 6);
    if (frame[11 + n] != 0x05) {
        return 8;
    }
    std::uint32_t sum = 0;
    for (int k = 1; k <= 11 + n; ++k) {
        sum += frame[k];
    }
    std::uint32_t value = 0;
    for (int k = 12 + n; k <= 15 + n; ++k) {
        value = value * 16 + static_cast<std::uint8_t>(frame[k] - 0x30);
    }
    if (sum != value) {
        return 9;
    }
    if (frame[16 + n] != 0) {
        return 10;
    }
    return 0;
}

void NextSeq() {
    ++SeqNumber;
    if (SeqNumber >= 0x7F) {
        SeqNumber = 0x20;
    }
}

namespace {

// An ExecFpCommand is under way.
bool ExchangeRunning = false;

// The outcome of an exchange as callers read it. A call refused because another is under
// way (see ExecFpCommand) writes its own failed outcome; the exchange under way puts its
// own back after each point where window events run, so that neither sees the other's.
struct Outcome {
    int result = ExchangeResult;
    std::uint32_t flags = ErrorFlags;
    std::uint8_t status[6];
    char data[sizeof ResponseData];
    bool answered = AnswerAccepted;
    int attempts = AttemptCount;
    int check = ResponseCheck;
    int length = ResponseLength;

    Outcome() {
        std::memcpy(status, StatusBytes, sizeof status);
        std::memcpy(data, ResponseData, sizeof data);
    }
    void restore() const {
        ExchangeResult = result;
        ErrorFlags = flags;
        std::memcpy(StatusBytes, status, sizeof status);
        std::memcpy(ResponseData, data, sizeof data);
        AnswerAccepted = answered;
        AttemptCount = attempts;
        ResponseCheck = check;
        ResponseLength = length;
    }
};

// Nothing of an earlier exchange is left to be shown or logged as this one's answer.
void ForgetEarlierAnswer() {
    std::memset(StatusBytes, 0, sizeof StatusBytes);
    std::memset(ResponseData, 0, sizeof ResponseData);
    ResponseLength = 0;
}

// The failed outcome of a request that was refused before anything was sent.
int Refuse(const QString& message) {
    toolkit::ShowError(message);
    ForgetEarlierAnswer();
    ErrorFlags = ErrProtocol;
    ExchangeResult = 2;
    AttemptCount = 0;
    AnswerAccepted = false;
    ResponseCheck = -1;  // no frame was sent, so none came
    return ExchangeResult;
}

}  // namespace

bool ExchangeInProgress() {
    return ExchangeRunning;
}

bool ExchangeFailed() {
    return !ExchangeAnswered();
}

static_assert(RunAlarmMask == (AlarmMask | ErrCommon), "the run's mask adds the red answer");

bool CommandFails(bool exchangeFailed, std::uint32_t errorFlags, std::uint32_t alarmMask) {
    return exchangeFailed || (errorFlags & alarmMask) != 0;
}

QByteArray ResponseBytes() {
    return QByteArray(ResponseData, qBound(0, ResponseLength, int(sizeof ResponseData) - 1));
}

QByteArray ExchangeFaultText() {
    if (ExchangeAnswered()) {
        return QByteArray();
    }
    if (ErrorFlags & ErrPortNotOpen) {
        return "the serial port is not open";
    }
    if (ResponseCheck < 0) {
        return "the command was not sent";
    }
    if (ErrorFlags & ErrProtocol) {
        // The first check of the frame that failed, as the printer's bytes showed it.
        static const char* const checks[] = {
            nullptr,
            "no start byte",
            "a length below the shortest answer",
            "another sequence number",
            "another command number",
            nullptr,
            "no status separator",
            nullptr,
            "no end of the status bytes",
            "a wrong checksum",
            "bytes after the checksum",
        };
        const char* what = ResponseCheck > 0 && ResponseCheck < int(std::size(checks))
                               ? checks[ResponseCheck]
                               : nullptr;
        return what ? QByteArray("a garbled answer from the printer (") + what + ')'
                    : QByteArray("a garbled answer from the printer");
    }
    if (ErrorFlags & ErrNoResponse) {
        return "no answer from the printer";
    }
    return "the command was not sent";
}

int ExecFpCommand(int command, const QByteArray& data) {
    if (ExchangeRunning) {
        // Only one exchange at a time: a second one started from a window event handled
        // while the first waits would take the first one's answer.
        return Refuse(QStringLiteral("Command %1 not sent: the printer is still busy with the "
                                     "previous command.")
                          .arg(command));
    }
    ExchangeRunning = true;
    struct Running {
        ~Running() { ExchangeRunning = false; }
    } running;

    AttemptCount = 0;
    AnswerAccepted = false;
    ResponseCheck = 0;
    ForgetEarlierAnswer();
    const int length = static_cast<int>(qstrnlen(data.constData(), data.size()));
    if (command < 0 || command > 255 || length > MaxRequestData) {
        // Such a request cannot be framed: refuse it before anything is sent.
        return Refuse(
            command < 0 || command > 255
                ? QStringLiteral("Command number %1 cannot be sent: it must lie from 0 to 255.")
                      .arg(command)
                : QStringLiteral("Command data too long: %1 bytes, at most %2 can be sent.")
                      .arg(length)
                      .arg(MaxRequestData));
    }
    if (!PortIsOpen()) {
        toolkit::ShowError(QStringLiteral("Serial port not open"));
        ExchangeResult = 1;
        ErrorFlags |= ErrPortNotOpen;
        return 1;
    }
    bool cancelled = false;
    while (AttemptCount < 2 && !CancelRequested) {
        ExchangeResult = 0;
        ErrorFlags = 0;
        std::memset(StatusBytes, 0, sizeof StatusBytes);
        const Outcome attemptStart;
        SendFrame(command, data);
        ReceiveFrame(256);
        attemptStart.restore();
        if (ActiveLinkTrace) {
            ActiveLinkTrace->receptionEnded(RxTimedOut);
        }
        ResponseCheck = 0;
        if (RxTimedOut) {
            ErrorFlags |= ErrNoResponse;
            ExchangeResult = 1;
        } else if ((ResponseCheck = ValidateResponse(RxFrame, SeqNumber, command, ResponseData,
                                                     StatusBytes, &ResponseLength)) == 0) {
            AnswerAccepted = true;
            break;
        } else {
            ErrorFlags |= ErrProtocol;
            ExchangeResult = 2;
        }
        if (RxCancelled || ExchangeCancelRequested()) {
            // Cancelled during the attempt: no pause and no second attempt.
            cancelled = true;
            ++AttemptCount;
            break;
        }
        tk().sleepMs(AttemptPauseMs);
        ++AttemptCount;
    }
    CollectErrorFlags();
    if (!PortIsOpen()) {
        // The port went away during the exchange: the operator is told that, and a retry
        // could not help.
    } else if (cancelled || CancelRequested) {
        // The operator stopped it: asking whether to retry would contradict them.
    } else if (ErrorFlags & (ErrNoResponse | ErrProtocol)) {
        const Outcome beforeQuestion;
        const bool yes = toolkit::AskError((ErrorFlags & ErrNoResponse)
                                               ? QStringLiteral("No printer serponse. Retry?")
                                               : QStringLiteral("Bad protocol. Retry?"));
        beforeQuestion.restore();
        if (yes) {
            RetryRequested = true;
        }
    }
    NextSeq();
    return ExchangeResult;
}
