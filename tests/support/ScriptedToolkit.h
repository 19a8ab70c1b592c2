#pragma once

#include "toolkit/SystemToolkit.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <map>

namespace toolkit {

// A toolkit for tests and benchmarks: message boxes are recorded and answered from a
// queue, and (with a test clock) sleeps and waits move a virtual clock instead of
// taking real time.
class ScriptedToolkit : public SystemToolkit {
public:
    enum class Clock { Test, Real };
    explicit ScriptedToolkit(Clock clock = Clock::Test);
    ~ScriptedToolkit() override;

    struct Shown {
        QString text;
        QString title;
        Buttons buttons;
    };

    // Answers for the next message boxes, in order. When the queue is empty, a box
    // with Yes and No is answered No and a box with OK is answered OK.
    void queueAnswer(Answer answer) { answers_.push_back(answer); }
    const std::deque<Shown>& shown() const { return shown_; }
    QStringList shownTexts() const;
    void clearShown() { shown_.clear(); }

    // Paths the next file dialogs return, in order; an empty queue cancels the dialog.
    void queueFileName(const QString& path) { fileNames_.push_back(path); }
    QString openFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileNameTitled(const QString& title, const QString& directory,
                               const QString& filter, const QString& defaultSuffix) override;
    // The filter, title and default suffix of the last file dialog shown.
    QString lastFileFilter() const { return lastFilter_; }
    QString lastFileTitle() const { return lastTitle_; }
    QString lastFileSuffix() const { return lastSuffix_; }

    // Moves the test clock forward (no effect with the real clock).
    void advanceNs(std::int64_t ns);
    void advanceMs(std::int64_t ms) { advanceNs(ms * 1000000); }
    void setWallClock(const QDateTime& at);
    bool usesTestClock() const { return clock_ == Clock::Test; }

    Answer messageBox(const QString& text, const QString& title, Buttons buttons) override;
    void sleepMs(int ms) override;
    // With the test clock: handles pending events once and moves the clock.
    void waitMs(int ms) override;
    // Called at each waitMs and sleepMs with the test clock, after the clock moved: lets a
    // test act "during" a wait (press Cancel, say).
    void setOnWait(std::function<void()> hook) { onWait_ = std::move(hook); }
    // Called as each message box is shown, before it is answered: lets a test act while
    // the box is up (in the middle of an exchange, say).
    void setOnMessage(std::function<void()> hook) { onMessage_ = std::move(hook); }
    // Runs `action` once the test clock has moved `afterMs` on from now, from the wait
    // that passes that moment (the scripted port's wait for bytes, waitMs), as a timer
    // event handled during a wait would run: how a test presses Cancel mid-exchange.
    void schedule(std::int64_t afterMs, std::function<void()> action);
    // The test-clock time of the next scheduled action; -1 when there is none.
    std::int64_t nextScheduledNs() const;
    // Runs the scheduled actions that are due.
    void runScheduled();
    QDateTime wallClock() override;
    std::int64_t monotonicNs() override;

private:
    Clock clock_;
    std::deque<Answer> answers_;
    std::deque<Shown> shown_;
    std::deque<QString> fileNames_;
    QString lastFilter_;
    QString lastTitle_;
    QString lastSuffix_;
    std::function<void()> onWait_;
    std::function<void()> onMessage_;
    std::multimap<std::int64_t, std::function<void()>> scheduled_;
    std::int64_t nowNs_ = 1000000000;
    QDateTime wallStart_;
    std::int64_t wallStartNs_ = 0;
};

}  // namespace toolkit
