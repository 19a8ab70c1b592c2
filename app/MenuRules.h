#pragma once

// Which commands of the main window are enabled, the limits of its size, and the texts of
// its status bar.

#include <QSize>
#include <QString>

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

// The status bar's script text: the file's name without its folder ("Untitled" for text
// from no file), followed by " *" while the editor holds unsaved changes.
QString ScriptFileStatus(const QString& path, bool modified);
// The status bar's port text: "PORT, SPEED bit/s" while connected, "Not connected"
// otherwise.
QString PortStatus(bool connected, const QString& port, const QString& speed);
