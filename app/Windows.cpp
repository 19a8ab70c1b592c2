#include "app/Windows.h"

#include "app/CommandFrm.h"
#include "app/TestForm.h"
#include "link/StatusDlg.h"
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
    // The tool windows follow here, in this order, as they are built:
    // CodeForm (TCodeForm), MemForm (TMemForm), JournalForm (TJournalForm),
    // ReadKlenFrm (TReadKlenFrm).
}

void DestroyWindows() {
    // The tool windows go first, in the reverse order, as they are built:
    // ReadKlenFrm, JournalForm, MemForm, CodeForm.
    Destroy(StatusDlg);
    Destroy(CommandFrm);
    Destroy(TestForm);
}
