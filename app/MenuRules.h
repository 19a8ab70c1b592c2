#pragma once

// Which commands of the main window are enabled, and the limits of its size.

#include <QSize>

struct MenuState {
    bool TestM;
    bool CommandM;
    bool ReadFirmwareM;
    bool ReadFMemM;
    bool JournalM;
    bool ReadKlenBinM;
    bool LoadScriptM;
    bool RepeatM;
    bool CheckScriptM;
    bool ExecuteBt;
    bool HelpM;
    bool ClearBt;
    bool SaveLogM;
    bool ConnectBt;
};

// The enabled state from Connected, ScriptRunning and ScriptLoaded.
MenuState ComputeMenuState(bool connected, bool running, bool loaded);

// A proposed window size is refused when it leaves less than 16 pixels right of the Clear
// button (whose right edge, as left plus width, is `clearRight`) or is under 320 high.
bool CanResize(int clearRight, int width, int height);
// The smallest size CanResize accepts.
QSize MinimumWindowSize(int clearRight);

// The main window opens at 7/8 of the screen in each direction.
QSize InitialWindowSize(const QSize& screen);
