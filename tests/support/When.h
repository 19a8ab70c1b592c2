#pragma once

// Calls an action once, as soon as a condition holds, from the event loop that a running
// operation pumps: how a test clicks Cancel or closes a window in the middle of a read.

#include <QObject>
#include <QTimer>
#include <functional>

class When : public QObject {
public:
    When(std::function<bool()> condition, std::function<void()> action)
        : condition_(std::move(condition)), action_(std::move(action)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!done_ && condition_()) {
                done_ = true;
                action_();
            }
        });
        timer_.start(0);
    }
    bool done() const { return done_; }

private:
    std::function<bool()> condition_;
    std::function<void()> action_;
    QTimer timer_;
    bool done_ = false;
};
