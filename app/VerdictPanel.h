#pragma once

// The verdict of a run shown large, and the panel beside the results log that shows the
// last run's verdict, what it stands on, and the way to its first failure.

#include "app/RunVerdict.h"

#include <QFrame>
#include <QLabel>

class QPushButton;

// A word and a symbol on a coloured ground: it reads from across the bench and does not
// rest on colour alone. Its accessible name says the same, for a screen reader.
class VerdictBanner : public QLabel {
    Q_OBJECT
public:
    enum class Look { None, Waiting, Running, Pass, Fail, Cancelled };

    VerdictBanner(int pixelSize, QWidget* parent = nullptr);
    // Shows `word` after its symbol in the look's colours; `spoken` is added to the
    // accessible name ("Verdict: FAIL, 12 commands, 2 failed").
    void showLook(Look look, const QString& word, const QString& symbol,
                  const QString& spoken = QString());
    Look look() const { return look_; }
    QString word() const { return word_; }

private:
    Look look_ = Look::None;
    QString word_;
};

// The banner's look for a run's verdict.
VerdictBanner::Look LookOf(const RunVerdict& verdict);

class VerdictPanel : public QFrame {
    Q_OBJECT
public:
    explicit VerdictPanel(QWidget* parent = nullptr);

    void showRunning();
    void showVerdict(const RunVerdict& verdict);
    // The first failure can no longer be found in the log (the log was cleared).
    void firstFailureGone();

    VerdictBanner* banner() const { return banner_; }
    QLabel* detail() const { return detail_; }
    QPushButton* firstFailureButton() const { return firstFailureBt_; }

signals:
    void goToFirstFailure();

private:
    VerdictBanner* banner_;
    QLabel* detail_;
    QPushButton* firstFailureBt_;
};
