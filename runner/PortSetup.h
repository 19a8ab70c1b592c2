#pragma once

// The port of a run, shared by every mode: which port and speed, its stable name, the
// list of ports, waiting for a port to appear or go away, and opening it with the
// printer answering.

#include "runner/RunOptions.h"

#include <QString>
#include <functional>

class SerialDevice;

namespace runner {

// The port and speed of `options`, or those the window saved (read, never written).
void ResolvePortAndSpeed(RunOptions* options);

// A name for the port that stays the same when it comes back: the port itself when it is
// a symbolic link (/dev/serial/by-id/..., a simulated printer's published link), else a
// link in /dev/serial/by-id, /dev/serial/by-path or the simulated printers' folder that
// leads to it; empty when there is none.
QString StableName(const QString& port);

// One line per serial port, TAB-separated: the device, its stable name and its USB
// description ("-" for none).
QString PortListing();

// Waits in the event loop until `path` exists (`present`) or no longer exists, up to
// `timeoutMs` (-1: without limit) or until `stop` says so (checked at every wake-up).
// True when the state was reached.
bool WaitForPath(const QString& path, bool present, int timeoutMs,
                 const std::function<bool()>& stop);

// Opens `device` on the port of `options`. With `waitMs` (not 0; -1 without limit) it waits
// for the port to appear and for the printer to answer the readiness command (74) first,
// trying again until the time is up. False with `error` set.
bool OpenPrinterPort(SerialDevice& device, const RunOptions& options, int waitMs,
                     const std::function<bool()>& stop, QString* error);

}  // namespace runner
