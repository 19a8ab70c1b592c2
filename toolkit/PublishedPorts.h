#pragma once

// Simulated printers publish the serial port they offer as a symbolic link in a
// per-user folder; the application's port list shows the live ones after the
// machine's own serial ports.

#include <QString>
#include <QStringList>

namespace toolkit {

// $XDG_RUNTIME_DIR/fpsim when that variable is set, otherwise /tmp/fpsim-<uid>.
QString PublishedPortsDir();

// Paths of the published links whose port still exists, sorted by name.
QStringList ListPublishedPorts();

}  // namespace toolkit
