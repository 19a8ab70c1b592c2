#include "app/MenuRules.h"

MenuState ComputeMenuState(bool connected, bool running, bool loaded) {
    MenuState s{};
    s.TestM = !running;
    s.CommandM = connected;
    s.ReadFirmwareM = connected;
    s.ReadFMemM = connected;
    s.JournalM = !running;  // the journal window works without a printer too
    s.ReadKlenBinM = connected;
    s.LoadScriptM = !running;
    s.RepeatM = loaded && connected && !running;
    // A check sends nothing: no printer needed.
    s.CheckScriptM = loaded && !running;
    s.ExecuteBt = loaded && connected && !running;
    s.HelpM = !running;
    s.ClearBt = !running;
    // A file dialog opened during a run would hold the run inside it.
    s.SaveLogM = !running;
    s.ConnectBt = !running;
    return s;
}

bool CanResize(int clearRight, int width, int height) {
    return clearRight + 16 < width && height >= 320;
}

QSize MinimumWindowSize(int clearRight) {
    return QSize(clearRight + 17, 320);
}

QSize InitialWindowSize(const QSize& screen) {
    return QSize(screen.width() * 7 / 8, screen.height() * 7 / 8);
}
