// The journal window's operations on the printer: reading journal text, printing a part
// of it, the information report and the Z-report checks.

#include "journal/Journal.h"

#include "journal/JournalLogic.h"
#include "link/Exchange.h"
#include "link/LinkState.h"
#include "toolkit/Cp1251.h"
#include "toolkit/Toolkit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using toolkit::tk;

namespace {

// The status line changes at most this often during a read: faster than the eye, and far
// slower than a fast line delivers document marks.
constexpr std::int64_t StatusIntervalNs = 33 * 1000000LL;

// A journal exchange failed: the command failed, or no answer of its own arrived (then
// ResponseData still holds an earlier answer and must not be taken for this one).
bool JournalExchangeFailed() {
    return CommandFailed() || !ExchangeAnswered();
}

bool SendReadiness() {
    ExecFpCommand(ReadinessCommand, QByteArray());
    return !JournalExchangeFailed();
}

double SecondsSince(std::int64_t startNs) {
    return (tk().monotonicNs() - startNs) / 1e9;
}

}  // namespace

void TJournalForm::ReadBtClick() {
    const JournalRequest request = BuildJournalRequest(ReadPrefix, ToCp1251(InputBox->text()));
    if (request.empty || refuseRequest(InputBox->text(), request)) {
        return;
    }
    beginOperation(true);
    const std::int64_t start = tk().monotonicNs();
    clock_.start();
    if (!SendReadiness() || stopRequested()) {
        restoreButtons();
        endOperation();
        return;
    }
    UpdateJournalButtons(false);

    ExecFpCommand(JournalCommand, request.data);
    if (JournalExchangeFailed()) {
        UpdateJournalButtons(true);
        CancelBt->setEnabled(false);
        if (!stopRequested()) {  // a request cut short by Cancel or a close failed by intent
            showRequestFailure();
        }
        endOperation();
        return;
    }

    StatusPn->clear();
    JnlData->clearLines();
    std::uint32_t documents = 0;
    std::int64_t lines = 0;
    bool lineFailed = false;
    QByteArray answer = ResponseBytes();
    // A document mark counts in every answer, the first one included.
    if (MarksDocument(answer)) {
        ++documents;
        showReadCount(documents, lines);
        lastStatusNs_ = tk().monotonicNs();
    }
    // A Cancel or a close during any exchange of the read, the first ones included, ends
    // it here: the answer that has just arrived is not shown (its mark is counted).
    while (!stopRequested() && !EndsJournalRead(answer)) {
        JnlData->appendLine(JournalLineOf(answer));
        ++lines;
        ExecFpCommand(JournalCommand, NextLineRequest);
        if (JournalExchangeFailed()) {
            lineFailed = true;
            break;
        }
        answer = ResponseBytes();
        if (MarksDocument(answer)) {
            ++documents;
        }
        // The documents and lines so far, at most at screen rate.
        const std::int64_t now = tk().monotonicNs();
        if (now - lastStatusNs_ >= StatusIntervalNs) {
            lastStatusNs_ = now;
            showReadCount(documents, lines);
            tk().processEvents();
        }
    }
    JnlData->flush();
    CancelBt->setEnabled(false);
    UpdateJournalButtons(true);
    // The next thing to do is with the lines read: select, digest, save.
    JnlData->setFocus();
    if (lineFailed) {
        // The status line keeps the count: shown as the last line arrived, had the count
        // not been held back to screen rate.
        showReadCount(documents, lines);
    } else {
        setStatus(ElapsedStatus(DocumentPrefix(documents), SecondsSince(start)));
    }
    endOperation();
}

void TJournalForm::sendSingleRequest(
    const char* prefix, bool clearView,
    const std::function<void(const JournalRequest&, double)>& answered) {
    const JournalRequest request = BuildJournalRequest(prefix, ToCp1251(InputBox->text()));
    if (request.empty || refuseRequest(InputBox->text(), request)) {
        return;
    }
    beginOperation(false);
    if (!SendReadiness() || stopRequested()) {
        restoreButtons();
        endOperation();
        return;
    }
    const std::int64_t start = tk().monotonicNs();
    UpdateJournalButtons(false);
    StatusPn->clear();
    if (clearView) {
        JnlData->clearLines();
    }

    ExecFpCommand(JournalCommand, request.data);
    if (JournalExchangeFailed()) {
        CancelBt->setEnabled(false);
        UpdateJournalButtons(true);
        if (!stopRequested()) {  // a request cut short by Cancel or a close failed by intent
            showRequestFailure();
        }
        endOperation();
        return;
    }
    UpdateJournalButtons(true);
    answered(request, SecondsSince(start));
    endOperation();
}

void TJournalForm::PrintBtClick() {
    sendSingleRequest(SmallFont->isChecked() ? PrintSmallPrefix : PrintLargePrefix, false,
                      [this](const JournalRequest&, double seconds) {
                          const auto documents =
                              static_cast<std::uint32_t>(ReadLong(ResponseBytes()));
                          setStatus(ElapsedStatus(DocumentPrefix(documents), seconds));
                      });
}

void TJournalForm::InfoBtClick() {
    // No second exchange may start on the shared buffers while these run: every button is
    // disabled, and afterwards each gets back the state it had.
    beginOperation(false);
    if (SendReadiness() && !stopRequested()) {
        // The view is replaced: a digest of its earlier text no longer stands for it.
        JnlData->clearLines();
        clearDigest();
        ExecFpCommand(JournalCommand, InfoRequest);
        if (!JournalExchangeFailed()) {
            for (const QByteArray& line : InfoReportLines(ResponseBytes())) {
                JnlData->appendLine(line);
            }
        }
    }
    restoreButtons();
    endOperation();
}

void TJournalForm::CheckBtClick() {
    // The view shows the check's report in place of what it held.
    sendSingleRequest(CheckPrefix, true, [this](const JournalRequest& request, double seconds) {
        setStatus(CheckTimeStatus(seconds));
        for (const QByteArray& line : CheckReportLines(request.text.at(0), ResponseBytes())) {
            JnlData->appendLine(line);
        }
    });
}
