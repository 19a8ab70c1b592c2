/*
 * A SystemToolkit for tests that can keep its own clock. With Clock::Test, nowNs_ moves only
 * through advanceNs, sleepMs and waitMs; with Clock::Real, timing calls go to SystemToolkit.
 * Message boxes and file dialogs are recorded and answered from queues. Actions wait in a multimap
 * keyed by due time until runScheduled, called from waitMs or the scripted port's wait, runs them.
 * The wall clock is a fixed start plus monotonic time elapsed since it was set.
 */
#include "support/ScriptedToolkit.h"

namespace toolkit {

ScriptedToolkit::ScriptedToolkit(Clock clock)
    : clock_(clock), wallStart_(QDateTime(QDate(2011, 12, 14), QTime(9, 5))) {
    // clock_ is declared and set first, so monotonicNs already reads the right clock here; the
    // test clock starts at 1e9 ns.
    wallStartNs_ = monotonicNs();
}

ScriptedToolkit::~ScriptedToolkit() {
    // Only an installed toolkit uninstalls itself, leaving any other installed one in place.
    if (&tk() == this) {
        install(nullptr);
    }
}

QStringList ScriptedToolkit::shownTexts() const {
    QStringList texts;
    for (const Shown& s : shown_) {
        texts << s.text;
    }
    return texts;
}

void ScriptedToolkit::advanceNs(std::int64_t ns) {
    if (ns > 0) {
        nowNs_ += ns;
    }
}

void ScriptedToolkit::schedule(std::int64_t afterMs, std::function<void()> action) {
    // For example, afterMs 250 at 1e9 ns becomes due at 1.25e9 ns. Equal times run in the order
    // they were scheduled.
    scheduled_.emplace(monotonicNs() + afterMs * 1000000, std::move(action));
}

std::int64_t ScriptedToolkit::nextScheduledNs() const {
    return scheduled_.empty() ? -1 : scheduled_.begin()->first;
}

void ScriptedToolkit::runScheduled() {
    while (!scheduled_.empty() && scheduled_.begin()->first <= monotonicNs()) {
        // The action is moved out and erased before it runs, so it may schedule more actions. Any
        // that are already due run in this same loop.
        const std::function<void()> action = std::move(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
        action();
    }
}

void ScriptedToolkit::setWallClock(const QDateTime& at) {
    wallStart_ = at;
    wallStartNs_ = monotonicNs();
}

Answer ScriptedToolkit::messageBox(const QString& text, const QString& title, Buttons buttons) {
    if (onMessage_) {
        // The hook runs before the box is recorded or answered.
        onMessage_();
    }
    shown_.push_back({text, title, buttons});
    if (!answers_.empty()) {
        Answer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // With an empty queue, only an OK box gets Ok; every other button set gets No.
    return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
}

QString ScriptedToolkit::openFileName(const QString&, const QString& filter,
                                      const QString& defaultSuffix) {
    lastFilter_ = filter;
    // The title is cleared so an untitled dialog never reports an earlier title.
    // saveFileNameTitled sets it after the call.
    lastTitle_.clear();
    lastSuffix_ = defaultSuffix;
    if (fileNames_.empty()) {
        return QString();
    }
    const QString path = fileNames_.front();
    fileNames_.pop_front();
    return path;
}

QString ScriptedToolkit::saveFileName(const QString& directory, const QString& filter,
                                      const QString& defaultSuffix) {
    return openFileName(directory, filter, defaultSuffix);
}

QString ScriptedToolkit::saveFileNameTitled(const QString& title, const QString& directory,
                                            const QString& filter, const QString& defaultSuffix) {
    const QString path = openFileName(directory, filter, defaultSuffix);
    lastTitle_ = title;
    return path;
}

void ScriptedToolkit::sleepMs(int ms) {
    if (clock_ == Clock::Real) {
        SystemToolkit::sleepMs(ms);
        return;
    }
    // Unlike waitMs, a sleep neither handles events nor runs scheduled actions.
    advanceMs(ms);
    if (onWait_) {
        onWait_();
    }
}

void ScriptedToolkit::waitMs(int ms) {
    if (clock_ == Clock::Real) {
        SystemToolkit::waitMs(ms);
        return;
    }
    // The order is events, then the clock moves, then due actions run, then the hook.
    processEvents();
    advanceMs(ms);
    runScheduled();
    if (onWait_) {
        onWait_();
    }
}

QDateTime ScriptedToolkit::wallClock() {
    // Integer division truncates, so 1,999,999 ns elapsed adds 1 ms.
    const std::int64_t elapsedMs = (monotonicNs() - wallStartNs_) / 1000000;
    return wallStart_.addMSecs(elapsedMs);
}

std::int64_t ScriptedToolkit::monotonicNs() {
    return clock_ == Clock::Real ? SystemToolkit::monotonicNs() : nowNs_;
}

}  // namespace toolkit
