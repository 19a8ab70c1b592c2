#pragma once

// What the simulated printer does with each command.
//
// Adding a command is one entry in StandardCommands() (Commands.cpp): a function that gets
// the printer's state and the request data, may change the state, and returns the answer
// data and any status bits that belong to this answer only.

#include <QByteArray>
#include <functional>
#include <map>

#include "sim/Frame.h"
#include "sim/Journal.h"
#include "sim/Memories.h"

namespace fpsim {

// Everything the printer remembers between commands, in one place.
struct PrinterState {
    StatusBytes status{};        // standing status bits; bit 7 is added to every byte when sent
    qint64 clockOffsetSecs = 0;  // the printer's clock minus the host's local clock
    MemorySettings memories;     // sizes and unreadable areas of the memories
    Journal journal;             // the electronic journal as text
};

struct Reply {
    QByteArray data;
    StatusBytes status{};  // bits set in this answer only, on top of the standing ones
    int workMs = 0;        // the printer works this long before answering, sending wait bytes
};

using CommandHandler = std::function<Reply(PrinterState& state, const QByteArray& data)>;

// Status bits the command table uses.
constexpr int kS0SyntaxError = 0;
constexpr int kS0InvalidCommand = 1;
constexpr int kS0CommonError = 5;

class CommandTable {
public:
    void add(int cmd, CommandHandler handler) { handlers_[cmd] = std::move(handler); }
    // The entry of `cmd`, empty when it has none.
    CommandHandler handler(int cmd) const;

    // A command with an entry runs it; any other command from 32 up echoes its data;
    // commands below 32 are refused with "Invalid command" (S0 bit 1).
    Reply run(PrinterState& state, int cmd, const QByteArray& data) const;

private:
    std::map<int, CommandHandler> handlers_;
};

// The commands this printer knows.
CommandTable StandardCommands();

}  // namespace fpsim
