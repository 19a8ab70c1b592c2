/*
 * Defines the four window-state flags, each false at start, and resets them together.
 */
#include "state/AppState.h"

bool Connected = false;
bool ScriptRunning = false;
bool ScriptLoaded = false;
bool CancelRequested = false;

void ResetAppState() {
    Connected = false;
    ScriptRunning = false;
    ScriptLoaded = false;
    CancelRequested = false;
}
