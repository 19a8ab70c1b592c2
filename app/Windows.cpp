#include "app/Windows.h"

#include "app/CommandFrm.h"
#include "app/TestForm.h"
#include "link/StatusDlg.h"
#include "readers/DumpForms.h"
#include "readers/ReadKlenBin.h"
#include "state/Windows.h"

namespace {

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
    // The tool windows follow here, in this order, as they are built:
    // JournalForm (TJournalForm).
    ReadKlenFrm = new TReadKlenFrm;
}

void DestroyWindows() {
    // The tool windows go first, in the reverse order.
    Destroy(ReadKlenFrm);
    // JournalForm goes here once it is built.
    Destroy(MemForm);
    Destroy(CodeForm);
    Destroy(StatusDlg);
    Destroy(CommandFrm);
    Destroy(TestForm);
}
