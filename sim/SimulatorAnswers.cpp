// The simulated printer's worker: reads request frames from the port and answers each
// one, with the delays, wait bytes and faults it has been told to add.

#include <cerrno>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "sim/SimulatorImpl.h"

namespace fpsim {

namespace {

constexpr qint64 kFrameGapNs = 500 * kMs;  // a frame whose bytes stop this long is dropped
constexpr quint8 kBit7 = 0x80;

}  // namespace

// Answers one valid request whose last byte arrived at `arrivedNs` (on the modelled
// line); false when stopped meanwhile.
bool Simulator::Impl::answer(const Request& request, qint64 arrivedNs) {
    traceLine("RX", request.frame, {});
    int delay = 0;
    Reply reply;
    StatusBytes status;
    FaultSet active{};
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++requestCount;
        lastRequest = request.frame;
        lastRequestData = request.data;
        reply = commands.run(state, request.cmd, request.data);
        if (serialCommand != 0 && request.cmd == serialCommand) {
            reply = Reply{};
            reply.data = "FPSIM," + SerialText(serial);
        }
        if (errorCommands.count(request.cmd)) {
            reply.status[0] |= 1 << kS0CommonError;
        }
        for (int i = 0; i < 6; ++i) {
            status[i] = kBit7 | state.status[i] | reply.status[i];
        }
        for (int i = 0; i < kFaultCount; ++i) {
            active[i] = faults[i] != 0;
            if (faults[i] > 0) {
                --faults[i];
            }
        }
        if (delayCount != 0) {
            delay = delayMs;
            if (delayCount > 0) {
                --delayCount;
            }
        }
    }
    // No answer before its request has arrived, and none before the delay is over.
    if (delay > 0) {
        traceLine("TX", {}, QStringLiteral("answer %1 ms late").arg(delay));
    }
    if (!waitUntil(arrivedNs + delay * kMs)) {
        return false;
    }
    if (!sendWaitBytes() || (reply.workMs > 0 && !sendWorkBytes(reply.workMs))) {
        return false;
    }
    if (active[static_cast<int>(Fault::NoAnswer)]) {
        traceLine("TX", {}, QStringLiteral("no answer; fault: ") + FaultList(active));
        return true;
    }
    QByteArray frame = FaultyResponse(request, reply.data, status, active);
    const QString faultNote = FaultList(active);
    traceLine("TX", frame, faultNote.isEmpty() ? QString() : "fault: " + faultNote);
    if (active[static_cast<int>(Fault::NoiseAfter)]) {
        // A second of line noise right behind the answer, in the same write.
        QByteArray burst(speed() / 10, '\0');
        for (char& c : burst) {
            c = static_cast<char>(noise() & 0xFF);
        }
        traceLine("TX", {}, QStringLiteral("%1 bytes of noise").arg(burst.size()));
        frame += burst;
    }
    return send(frame) || !stopping;
}

bool Simulator::Impl::handle(const QList<ReaderEvent>& events, qint64 arrivedNs) {
    for (const ReaderEvent& event : events) {
        if (event.kind == ReaderEvent::Ignored) {
            traceLine("RX", event.bytes, QStringLiteral("ignored: ") + event.reason);
        } else if (!answer(event.request, arrivedNs)) {
            return false;
        }
    }
    return true;
}

// Takes bytes read from the client. On a paced line each of them arrives one byte
// time after the one before, at the earliest one byte time after it was read.
bool Simulator::Impl::receive(const QByteArray& bytes) {
    const qint64 perByte = byteNs();
    if (perByte == 0) {
        return handle(reader.feed(bytes), NowNs());
    }
    qint64 at = qMax(rxLineNs, NowNs());
    for (char c : bytes) {
        at += perByte;
        rxLineNs = at;
        if (!handle(reader.feed(QByteArray(1, c)), at)) {
            return false;
        }
    }
    return true;
}

void Simulator::Impl::run() {
    // A paced byte must leave at its time: without this the kernel may wake the
    // thread up to 50 us late (the default timer slack), which a line does not do.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    QByteArray buffer(4096, '\0');
    qint64 frameDeadline = 0;
    while (!stopping) {
        int timeoutMs = -1;
        if (reader.hasPartialFrame()) {
            timeoutMs = static_cast<int>(qMax<qint64>(0, frameDeadline - NowNs()) / kMs + 1);
        }
        pollfd fds[2] = {{masterFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            traceLine("RX", {}, SystemError("poll failed"));
            return;
        }
        if (fds[1].revents & POLLIN) {
            drainWake();
        }
        if (stopping) {
            return;
        }
        if (ready == 0) {
            if (!handle(reader.expire(), NowNs())) {
                return;
            }
            frameDeadline = NowNs() + kFrameGapNs;
            continue;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(masterFd, buffer.data(), buffer.size());
            if (got > 0) {
                if (!receive(buffer.left(static_cast<int>(got)))) {
                    return;
                }
                frameDeadline = NowNs() + kFrameGapNs;
                continue;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // The own slave side stays open, so the port should never hang up; if it
            // does anyway, wait instead of spinning.
            if (sleepUntil(NowNs() + 100 * kMs) == Woke::Stop) {
                return;
            }
        }
    }
}

}  // namespace fpsim
