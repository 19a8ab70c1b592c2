#pragma once

// Flags of the main window that say what the operator may do next. One copy each,
// false at start; UpdateMenus recomputes the window's commands whenever one changes.

extern bool Connected;        // the serial port is open
extern bool ScriptRunning;    // a script run is in progress
extern bool ScriptLoaded;     // the editor holds a script that may be run
extern bool CancelRequested;  // the operator asked to stop the running script

// Back to the start-up values (for tests).
void ResetAppState();
