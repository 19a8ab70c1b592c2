/*
 * Resets the link and application state, installs the fixture's toolkit and scripted port, and
 * opens the port at 9600. The destructor uninstalls both before the members are destroyed.
 */
#include "support/LinkFixture.h"

#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "state/AppState.h"

LinkFixture::LinkFixture() {
    ResetLinkState();
    ResetAppState();
    toolkit::install(&tk);
    InstallPortDevice(&port);
    port.open(QStringLiteral("/dev/ttyTEST"), 9600, nullptr);
}

LinkFixture::~LinkFixture() {
    InstallPortDevice(nullptr);
    toolkit::install(nullptr);
}

ScriptedPort::Responder LinkFixture::Answering(const QByteArray& data, const QByteArray& status) {
    // SEQ and command are read from each request, so one responder fits any request.
    return [data, status](const QByteArray& request) {
        return Answer{{5, ResponseFrame(RequestSeq(request), RequestCmd(request), data, status)}};
    };
}
