#pragma once

// The application's windows: one instance each, created at start-up in this order
// (TestForm, CommandFrm, StatusDlg, CodeForm, MemForm, JournalForm, ReadKlenFrm) and kept
// until the application ends. A window not built yet stays null.

class TTestForm;
class TCommandFrm;
class TStatusDlg;
class TCodeForm;
class TMemForm;
class TJournalForm;
class TReadKlenFrm;

extern TTestForm* TestForm;
extern TCommandFrm* CommandFrm;
extern TStatusDlg* StatusDlg;
extern TCodeForm* CodeForm;
extern TMemForm* MemForm;
extern TJournalForm* JournalForm;
extern TReadKlenFrm* ReadKlenFrm;
