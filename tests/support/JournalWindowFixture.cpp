// The journal window's test fixture: the printer, link and window of each test.

#include "support/JournalWindowFixture.h"

#include "state/AppState.h"
#include "toolkit/Cp1251.h"

// The timer polls the simulator's request count every millisecond from the event loop. It is
// stopped before the action runs, so the action runs once, when the count first reaches count.
AtRequest::AtRequest(fpsim::Simulator& sim, int count, std::function<void()> action)
    : sim_(sim), count_(count), action_(std::move(action)) {
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (sim_.requestCount() >= count_) {
            timer_.stop();
            action_();
        }
    });
    timer_.start();
}

// link_ owns the simulator and toolkit, and sim_ and tk_ only point into it. Connected is set by
// hand once the port opens. A failed QVERIFY2 returns early, so no folder or window is created.
void JournalWindowFixture::setUp() {
    link_ = std::make_unique<SimLink>();
    sim_ = &link_->sim;
    tk_ = &link_->tk;
    QString error;
    QVERIFY2(link_->open(QStringLiteral("115200"), &error), qPrintable(error));
    Connected = true;
    dir_ = std::make_unique<QTemporaryDir>();
    form_ = std::make_unique<TJournalForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The window goes first, then the link that owns what sim_ and tk_ point to; those two pointers
// are not cleared.
void JournalWindowFixture::tearDown() {
    form_.reset();
    link_.reset();
    dir_.reset();
}

// Reads the view line by line, by index, from 0 to lineCount() - 1.
QStringList JournalWindowFixture::viewLines() const {
    QStringList lines;
    const int count = form_->JnlData->lineCount();
    for (int k = 0; k < count; ++k) {
        lines << form_->JnlData->lineText(k);
    }
    return lines;
}

QStringList JournalWindowFixture::journalLines(int first, int end) const {
    const fpsim::Journal journal = sim_->journal();
    QStringList lines;
    for (int i = first; i < end; ++i) {
        lines << FromCp1251(journal.line(i));
    }
    return lines;
}
