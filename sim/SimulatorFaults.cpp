// The faults the simulated printer can be told to work into its answers: their names on
// the command line and in the trace, and how each one changes an answer frame.

#include <QStringList>

#include "sim/SimulatorImpl.h"

namespace fpsim {

namespace {

const char* const kFaultNames[kFaultCount] = {
    "no-answer",  "bad-checksum",   "wrong-seq",       "wrong-cmd",   "short-len",
    "syn-inside", "garbage-before", "byte-before-end", "noise-after",
};

constexpr char kShortLen = 0x2A;
constexpr char kByteBeforeEnd = 0x20;
const QByteArray kGarbage("\xAA\x55\xFF");

}  // namespace

QByteArray FaultyResponse(const Request& request, const QByteArray& data, const StatusBytes& status,
                          const FaultSet& faults) {
    auto has = [&](Fault fault) { return faults[static_cast<int>(fault)]; };
    quint8 seq = request.seq;
    quint8 cmd = request.cmd;
    if (has(Fault::WrongSeq)) {
        seq = seq == 0x7E ? 0x20 : seq + 1;
    }
    if (has(Fault::WrongCmd)) {
        cmd = static_cast<quint8>(cmd + 1);
    }
    QByteArray frame = BuildResponse(seq, cmd, data, status);
    if (has(Fault::ShortLen)) {
        // The checksum stays right, so the length is the only thing wrong.
        frame[1] = kShortLen;
        frame.replace(frame.size() - 5, 4, Checksum(frame.mid(1, frame.size() - 6)));
    }
    if (has(Fault::BadChecksum)) {
        frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] ^ 0x01);
    }
    if (has(Fault::ByteBeforeEnd)) {
        frame.insert(frame.size() - 1, kByteBeforeEnd);
    }
    if (has(Fault::SynInside)) {
        frame.insert(1, kWait);
    }
    if (has(Fault::GarbageBefore)) {
        frame.prepend(kGarbage);
    }
    return frame;
}

QString FaultList(const FaultSet& faults) {
    QStringList names;
    for (int i = 0; i < kFaultCount; ++i) {
        if (faults[i]) {
            names << QLatin1String(kFaultNames[i]);
        }
    }
    return names.join(QStringLiteral(", "));
}

QString FaultName(Fault fault) {
    return QLatin1String(kFaultNames[static_cast<int>(fault)]);
}

bool FaultFromName(const QString& name, Fault* fault) {
    for (int i = 0; i < kFaultCount; ++i) {
        if (name == QLatin1String(kFaultNames[i])) {
            *fault = static_cast<Fault>(i);
            return true;
        }
    }
    return false;
}

QStringList FaultNames() {
    QStringList names;
    for (const char* name : kFaultNames) {
        names << QLatin1String(name);
    }
    return names;
}

}  // namespace fpsim
