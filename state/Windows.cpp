/*
 * Defines each window pointer, null until its window is created at start-up.
 */
#include "state/Windows.h"

TTestForm* TestForm = nullptr;
TCommandFrm* CommandFrm = nullptr;
TStatusDlg* StatusDlg = nullptr;
TCodeForm* CodeForm = nullptr;
TMemForm* MemForm = nullptr;
TJournalForm* JournalForm = nullptr;
TReadKlenFrm* ReadKlenFrm = nullptr;
