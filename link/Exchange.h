#pragma once

// One command to the printer and its answer: the request frame, reception with the
// inter-byte timeout, validation, a second attempt, status folding and the retry
// prompt. The outcome is left in the shared state of LinkState.h.

#include <QByteArray>
#include <climits>
#include <cstdint>
#include <functional>

// Sends `command` (0..255) with `data` (text of at most 219 bytes; it ends at a 0x00
// byte) and returns ExchangeResult. A call made while another is under way (from a window
// event handled during its wait) is refused with a message and sends nothing: it fails
// as a protocol error, and the exchange under way goes on unharmed.
int ExecFpCommand(int command, const QByteArray& data);
// An ExecFpCommand is under way.
bool ExchangeInProgress();

// The command of the last exchange failed: ErrorFlags meets AlarmMask.
bool CommandFailed();
// The last ExecFpCommand accepted a new response frame, so ResponseData and StatusBytes
// belong to it. False after a failed or refused exchange; cleared as each call begins.
bool ExchangeAnswered();
// The one rule that the last exchange failed, for everything that shows its outcome: it
// brought no valid answer of its own (no response, a protocol error, the port not open, a
// refused or a cancelled call). Its response line is red.
bool ExchangeFailed();

// The error flags that fail a command of a script run unless a run says otherwise: the
// exchange's own AlarmMask and the printer's common error, the bit that logs an answer in
// red.
constexpr std::uint32_t RunAlarmMask = 0xB8000023u;
// The one rule that a command of a run failed, for the runner's verdict and the window's:
// its exchange failed (`exchangeFailed`, ExchangeFailed), whatever the mask, or its error
// flags meet `alarmMask`.
bool CommandFails(bool exchangeFailed, std::uint32_t errorFlags,
                  std::uint32_t alarmMask = RunAlarmMask);

// One more wait byte counted: held at the largest value instead of overflowing.
constexpr int NextSynCount(int count) {
    return count < INT_MAX ? count + 1 : count;
}

// Builds the request in TxFrame and writes it; true when the write was short.
bool SendFrame(int command, const QByteArray& data);
void PutFrameByte(std::uint8_t byte, bool summed);
// Fills RxFrame from the port; sets RxTimedOut. Returns the final write index.
int ReceiveFrame(int max);

// Work run once in each attempt of an exchange, as the printer's answer begins to come (its
// first byte, a wait byte included): the rest of the answer is still crossing the line, so
// work done then does not hold up the exchange (a record's commit, a progress bar's
// repaint). Work done between two exchanges delays the next request, and work done as the
// request leaves delays a printer that shares the processor (the simulated one). It runs
// while the object lives, after the works made before it, and must not start an exchange.
class AnswerTimeWork {
public:
    explicit AnswerTimeWork(std::function<void()> work);
    ~AnswerTimeWork();
    AnswerTimeWork(const AnswerTimeWork&) = delete;
    AnswerTimeWork& operator=(const AnswerTimeWork&) = delete;

    void run() const { work_(); }

private:
    std::function<void()> work_;
};
void NextSeq();

// Checks a received frame against the request's SEQ and command. Returns 0 for a valid
// frame, otherwise the number (1..10) of the first check that failed. Fills
// `responseData` (256 bytes) and `responseLength` once the header checks pass and `status`
// (6 bytes) once the 0x04 separator is found, as reception of a real answer does.
int ValidateResponse(const std::uint8_t* frame, std::uint8_t seq, int command, char* responseData,
                     std::uint8_t* status, int* responseLength = nullptr);

// The data of the last response frame, taken by the frame's length: a 0x00 byte in it is
// a byte of the answer, not its end. Whatever is hashed or compared reads the answer here.
QByteArray ResponseBytes();

// Why the last exchange brought no answer of its own, for a report: "no answer from the
// printer", "a garbled answer from the printer (bad checksum)", "the serial port is not
// open"; empty when it was answered.
QByteArray ExchangeFaultText();

// The inter-byte timeout of reception.
constexpr std::int64_t ReceiveTimeoutNs = 2000LL * 1000000LL;
// The pause after a failed attempt.
constexpr int AttemptPauseMs = 300;
// After a cancel, how long reception still waits on a printer that sends wait bytes.
constexpr std::int64_t CancelGraceNs = 100LL * 1000000LL;
