#pragma once

// Puts the link into a known state with a scripted toolkit (test clock) and a scripted
// port, open, and undoes it afterwards.

#include "support/ScriptedPort.h"
#include "support/ScriptedToolkit.h"

struct LinkFixture {
    LinkFixture();
    ~LinkFixture();

    // An answer that echoes the request's SEQ and command, with the given data and status.
    static ScriptedPort::Responder Answering(const QByteArray& data = {},
                                             const QByteArray& status = QByteArray(6, char(0x80)));

    toolkit::ScriptedToolkit tk;
    ScriptedPort port{tk};
};
