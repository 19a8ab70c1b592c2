// The main window's verdict of a script run: the panel above the results log, the status
// bar's text, and the way to the first failure.

#include "app/TestForm.h"
#include "app/VerdictPanel.h"
#include "state/AppState.h"
#include "toolkit/Cp1251.h"
#include "toolkit/ViewBytes.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

void TTestForm::buildVerdict() {
    VerdictPn = new VerdictPanel(ResultPg);
    // Above the log, never in it: the log keeps exactly the run's lines.
    static_cast<QVBoxLayout*>(ResultPg->layout())->insertWidget(0, VerdictPn);
    connect(VerdictPn, &VerdictPanel::goToFirstFailure, this, &TTestForm::GoToFirstFailure);
    FPData->setLineObserver([this](const QByteArray& text, LogColour colour, int line) {
        tally_.line(text, colour, line);
    });

    VerdictLb = new QLabel(this);
    VerdictLb->setTextFormat(Qt::PlainText);
    VerdictLb->setAccessibleName(QStringLiteral("Last run"));
    statusBar()->insertPermanentWidget(1, VerdictLb);

    FirstFailureM = ViewM->addAction(QStringLiteral("Go to First &Failure"));
    FirstFailureM->setShortcut(QKeySequence(Qt::Key_F8));
    FirstFailureM->setEnabled(false);
    connect(FirstFailureM, &QAction::triggered, this, &TTestForm::GoToFirstFailure);
}

void TTestForm::runStarted() {
    tally_.begin();
    VerdictPn->showRunning();
    VerdictLb->setText(QStringLiteral("RUNNING"));
    FirstFailureM->setEnabled(false);
}

void TTestForm::runEnded() {
    const RunVerdict& verdict = tally_.finish();
    VerdictPn->showVerdict(verdict);
    const QString text = VerdictStatusText(verdict);
    VerdictLb->setText(VerdictLb->fontMetrics().elidedText(text, Qt::ElideRight, 460));
    VerdictLb->setToolTip(text);
    FirstFailureM->setEnabled(verdict.firstFailureLine >= 0);
}

bool TTestForm::GoToFirstFailure() {
    const RunVerdict& verdict = tally_.verdict();
    if (ScriptRunning || verdict.firstFailureLine < 0) {
        return false;
    }
    // The log may have been cleared (and filled again) since the run.
    if (FPData->lineText(verdict.firstFailureLine) !=
        toolkit::MarkLineBreaks(FromCp1251(verdict.firstFailureText))) {
        VerdictPn->firstFailureGone();
        FirstFailureM->setEnabled(false);
        return false;
    }
    MemoPages->setCurrentIndex(1);
    FPData->selectLine(verdict.firstFailureLine);
    FPData->setFocus();
    return true;
}
