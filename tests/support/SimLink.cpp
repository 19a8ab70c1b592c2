/*
 * Sets link and window state to start-up values and installs the scripted toolkit and serial
 * device on construction. Destruction closes the port and then uninstalls both.
 */
#include "support/SimLink.h"

#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "state/AppState.h"

SimLink::SimLink() {
    ResetLinkState();
    ResetAppState();
    toolkit::install(&tk);
    InstallPortDevice(&device);
}

SimLink::~SimLink() {
    ClosePort();
    InstallPortDevice(nullptr);
    toolkit::install(nullptr);
}

bool SimLink::open(const QString& speed, QString* error) {
    if (!sim.start(error)) {
        return false;
    }
    // The simulator's port becomes the only listed name, so index 0 opens it.
    PortNames = {sim.portPath()};
    if (!OpenPort(0, speed)) {
        if (error) {
            *error = QStringLiteral("the port of the simulated printer did not open");
        }
        return false;
    }
    return true;
}
