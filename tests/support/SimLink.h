#pragma once

// The simulated printer on a real pseudo-terminal, opened as the serial port through the
// application's own serial device, with a scripted toolkit on the real clock. Link and
// window flags start from their start-up values.

#include "link/SerialDevice.h"
#include "sim/Simulator.h"
#include "support/ScriptedToolkit.h"

// Options of a simulated printer that publishes its port, so that the stable name a station
// waits on leads to it.
inline fpsim::Options PublishedSimulator() {
    fpsim::Options options;
    options.publish = true;
    return options;
}

struct SimLink {
    SimLink();
    ~SimLink();

    // Starts the simulated printer and opens its port at `speed`. False, with `error` set,
    // when either fails.
    bool open(const QString& speed = QStringLiteral("9600"), QString* error = nullptr);

    toolkit::ScriptedToolkit tk{toolkit::ScriptedToolkit::Clock::Real};
    fpsim::Simulator sim;
    SerialDevice device;
};
