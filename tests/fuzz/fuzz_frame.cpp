// Frame reception: the bytes a printer (or line noise) could send, fed through the
// scripted port into a full exchange, and straight into frame validation.
//
// Input layout:
//   byte 0        command number of the request
//   byte 1        n, the length of the request data; then n data bytes
//   then chunks   [delay][length][bytes...]: `bytes` arrive `delay` x 10 ms after the
//                 previous chunk (the first: after the request). A delay of 0xFF ends the
//                 answer to the current request; later chunks answer the next attempt.
// The whole input is also validated as a received frame against its own SEQ and command,
// so that every later check of the validation is reached.

#include "link/Exchange.h"
#include "link/LinkState.h"
#include "support/LinkFixture.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    QByteArray bytes(std::size_t n) {
        n = std::min(n, size - std::min(at, size));
        QByteArray out(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n));
        at += n;
        return out;
    }
};

void ValidateRaw(const std::uint8_t* data, std::size_t size) {
    // Reception leaves at most 256 bytes in a zeroed buffer of 8192.
    static std::uint8_t frame[sizeof RxFrame];
    std::memset(frame, 0, sizeof frame);
    std::memcpy(frame, data, std::min<std::size_t>(size, 256));
    char responseData[256];
    std::uint8_t status[6];
    const std::uint8_t seq = size > 2 ? data[2] : 0x20;
    const int command = size > 3 ? data[3] : 0;
    const int check = ValidateResponse(frame, seq, command, responseData, status);
    FUZZ_CHECK(check >= 0 && check <= 10);
    if (check == 0) {
        FUZZ_CHECK(std::strlen(responseData) < sizeof responseData);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ValidateRaw(data, size);

    Reader in{data, size};
    const int command = in.byte();
    const QByteArray requestData = in.bytes(in.byte());
    QList<Answer> answers;
    answers.append(Answer());
    while (!in.done()) {
        const std::uint8_t delay = in.byte();
        if (delay == 0xFF) {
            answers.append(Answer());
            continue;
        }
        const QByteArray bytes = in.bytes(in.byte());
        answers.last().append({delay * 10, bytes});
    }

    LinkFixture f;
    int request = 0;
    f.port.setResponder([&](const QByteArray&) { return answers.value(request++); });
    const int result = ExecFpCommand(command, requestData);

    FUZZ_CHECK(result >= 0 && result <= 2);
    FUZZ_CHECK(result == ExchangeResult);
    FUZZ_CHECK(AttemptCount >= 0 && AttemptCount <= 2);
    FUZZ_CHECK(f.port.requests().size() <= 2);
    FUZZ_CHECK(TxLength <= static_cast<int>(sizeof TxFrame));
    FUZZ_CHECK(std::memchr(ResponseData, 0, sizeof ResponseData) != nullptr);
    if (result == 0) {
        FUZZ_CHECK((ErrorFlags & (ErrNoResponse | ErrProtocol | ErrPortNotOpen)) == 0);
    }
    return 0;
}
