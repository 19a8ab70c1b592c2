#include "sim/Commands.h"

namespace fpsim {

namespace {

constexpr int kFirstCommand = 32;

// 74: readiness check; the answer is the status alone.
Reply ReadinessCheck(PrinterState&, const QByteArray&) {
    return {};
}

}  // namespace

Reply CommandTable::run(PrinterState& state, int cmd, const QByteArray& data) const {
    const auto handler = handlers_.find(cmd);
    if (handler != handlers_.end()) {
        return handler->second(state, data);
    }
    Reply reply;
    if (cmd < kFirstCommand) {
        reply.status[0] |= 1 << kS0InvalidCommand;
    } else {
        reply.data = data;
    }
    return reply;
}

CommandTable StandardCommands() {
    CommandTable table;
    table.add(74, ReadinessCheck);
    return table;
}

}  // namespace fpsim
