/*
 * Shows a run's verdict as a coloured banner of symbol and word, with a detail line beside it and
 * a button that leads to the first failure. ColoursOf picks the ground and text colours for each
 * look, and showLook paints them into the label's palette and sets its text and accessible name.
 * LookOf turns a verdict into a look by comparing VerdictWord's result with three known words. The
 * panel starts hidden; showRunning and showVerdict fill it and show it. The button only re-emits
 * goToFirstFailure for the owner to act on, and firstFailureGone disables it.
 */
#include "app/VerdictPanel.h"

#include "toolkit/Fonts.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

struct Colours {
    QColor ground;
    QColor text;
};

// Waiting and None both fall through to the grey at the end, as would any value outside the enum.
Colours ColoursOf(VerdictBanner::Look look) {
    switch (look) {
        case VerdictBanner::Look::Pass:
            return {QColor(0, 128, 0), Qt::white};
        case VerdictBanner::Look::Fail:
            return {QColor(204, 0, 0), Qt::white};
        case VerdictBanner::Look::Cancelled:
            return {QColor(230, 170, 0), Qt::black};
        case VerdictBanner::Look::Running:
            return {QColor(0, 70, 160), Qt::white};
        case VerdictBanner::Look::Waiting:
        case VerdictBanner::Look::None:
            break;
    }
    return {QColor(90, 90, 90), Qt::white};
}

}  // namespace

VerdictBanner::VerdictBanner(int pixelSize, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // Without auto-fill the label does not paint its Window colour, and the coloured ground would
    // not show.
    setAutoFillBackground(true);
    QFont font = toolkit::ArialFont(pixelSize, true);
    setFont(font);
    // The margin grows with the font but is never under 4 pixels: 24 gives 24/6 = 4, and 36 gives
    // 6.
    setMargin(std::max(4, pixelSize / 6));
    setAccessibleName(QStringLiteral("Verdict"));
}

void VerdictBanner::showLook(Look look, const QString& word, const QString& symbol,
                             const QString& spoken) {
    look_ = look;
    word_ = word;
    const Colours colours = ColoursOf(look);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colours.ground);
    palette.setColor(QPalette::WindowText, colours.text);
    setPalette(palette);
    // With an empty symbol only the word is shown; otherwise the symbol, a space, then the word.
    setText(symbol.isEmpty() ? word : symbol + QLatin1Char(' ') + word);
    QString name = QStringLiteral("Verdict: ") + word;
    if (!spoken.isEmpty()) {
        name += QStringLiteral(", ") + spoken;
    }
    setAccessibleName(name);
}

// Any other word, including an empty one, gives None, which paints the grey ground.
VerdictBanner::Look LookOf(const RunVerdict& verdict) {
    const QString word = VerdictWord(verdict);
    if (word == QLatin1String("PASS")) {
        return VerdictBanner::Look::Pass;
    }
    if (word == QLatin1String("FAIL")) {
        return VerdictBanner::Look::Fail;
    }
    if (word == QLatin1String("CANCELLED")) {
        return VerdictBanner::Look::Cancelled;
    }
    return VerdictBanner::Look::None;
}

VerdictPanel::VerdictPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    banner_ = new VerdictBanner(24, this);
    banner_->setMinimumWidth(190);
    layout->addWidget(banner_);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(toolkit::ArialFont(16, true));
    detail_->setWordWrap(true);
    detail_->setAccessibleName(QStringLiteral("Verdict details"));
    // A stretch of 1 gives the detail all the spare width, so it wraps there rather than squeezing
    // the banner or the button.
    layout->addWidget(detail_, 1);
    firstFailureBt_ = new QPushButton(QStringLiteral("Go to First &Failure"), this);
    firstFailureBt_->setToolTip(QStringLiteral("Shows the first failed line in the log (F8)"));
    layout->addWidget(firstFailureBt_);
    connect(firstFailureBt_, &QPushButton::clicked, this, &VerdictPanel::goToFirstFailure);
    firstFailureBt_->setEnabled(false);
    // Hidden until the first run starts or ends.
    setVisible(false);
}

void VerdictPanel::showRunning() {
    banner_->showLook(VerdictBanner::Look::Running, QStringLiteral("RUNNING"),
                      QStringLiteral("\u25B6"));
    // Clears the last run's detail so it is not read as this run's.
    detail_->clear();
    firstFailureBt_->setEnabled(false);
    setVisible(true);
}

void VerdictPanel::showVerdict(const RunVerdict& verdict) {
    const QString detail = VerdictDetail(verdict);
    banner_->showLook(LookOf(verdict), VerdictWord(verdict), VerdictSymbol(verdict), detail);
    QString text = detail;
    if (verdict.firstFailureLine >= 0) {
        text += QStringLiteral("; first failure in log line %1").arg(verdict.firstFailureLine + 1);
    }
    detail_->setText(text);
    firstFailureBt_->setEnabled(verdict.firstFailureLine >= 0);
    setVisible(true);
}

void VerdictPanel::firstFailureGone() {
    firstFailureBt_->setEnabled(false);
}
