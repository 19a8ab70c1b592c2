/*
 * Creates the application's windows into their globals and destroys them in reverse order. After
 * creating the dump windows and the journal window it connects their start and end signals to the
 * main window, so TestForm must already exist when those connections are made.
 */
#include "app/Windows.h"

#include "app/CommandFrm.h"
#include "app/TestForm.h"
#include "journal/Journal.h"
#include "link/StatusDlg.h"
#include "readers/DumpForms.h"
#include "readers/ReadKlenBin.h"
#include "state/Windows.h"

namespace {

// Setting the global back to null keeps it from dangling; a second call deletes null, which does
// nothing.
template <typename T>
void Destroy(T*& window) {
    delete window;
    window = nullptr;
}

}  // namespace

void CreateWindows() {
    TestForm = new TTestForm;
    CommandFrm = new TCommandFrm;
    StatusDlg = new TStatusDlg;
    CodeForm = new TCodeForm;
    MemForm = new TMemForm;
    // The memory dumps are recorded with the main window's runs.
    for (TDumpForm* dump : {static_cast<TDumpForm*>(CodeForm), static_cast<TDumpForm*>(MemForm)}) {
        // Each lambda captures its own dump, so the main window is told which of the two reads
        // started or ended.
        QObject::connect(dump, &TDumpForm::readStarted, TestForm,
                         [dump] { TestForm->DumpStarted(*dump); });
        QObject::connect(dump, &TDumpForm::readEnded, TestForm,
                         [dump] { TestForm->DumpEnded(*dump); });
    }
    JournalForm = new TJournalForm;
    // So are the journal audits against the printer.
    QObject::connect(JournalForm, &TJournalForm::auditStarted, TestForm, &TTestForm::AuditStarted);
    QObject::connect(JournalForm, &TJournalForm::auditRowDone, TestForm, &TTestForm::AuditRowDone);
    QObject::connect(JournalForm, &TJournalForm::auditEnded, TestForm, &TTestForm::AuditEnded);
    ReadKlenFrm = new TReadKlenFrm;
}

void DestroyWindows() {
    // The tool windows go first, in the reverse order.
    Destroy(ReadKlenFrm);
    Destroy(JournalForm);
    Destroy(MemForm);
    Destroy(CodeForm);
    Destroy(StatusDlg);
    Destroy(CommandFrm);
    // The main window goes last, after every window whose signals reach it.
    Destroy(TestForm);
}
