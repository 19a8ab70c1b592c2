#include "script/NumberKeeper.h"

#include "script/ScriptLanguage.h"
#include "state/AppState.h"
#include "toolkit/Toolkit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace script {

namespace {

// The lead of a line used again in a run, before any wait for the disk doubles it.
constexpr int RepeatLead = 32;

QByteArray Incremented(const QByteArray& stored) {
    return ApplyIncrements(stored, ParseCommandLine(EffectiveLine(stored)).steps);
}

}  // namespace

// Rewrites the file from its own thread, one rewrite at a time; a rewrite asked for while
// another is under way replaces any that has not started.
struct NumberKeeper::Worker {
    struct Job {
        QByteArray bytes;
        QHash<int, std::int64_t> held;  // the increment each tracked line holds in `bytes`
        std::int64_t seq = 0;
    };

    explicit Worker(KeptScriptFile& file) : file(file), thread([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return quit || hasJob; });
            if (!hasJob) {
                return;
            }
            Job job = std::move(next);
            hasJob = false;
            lock.unlock();
            QString why;
            const bool ok = file.writeBytes(job.bytes, &why);
            lock.lock();
            if (ok) {
                durable = std::move(job.held);
            } else if (error.isEmpty()) {
                error = why;
            }
            done = job.seq;
            lock.unlock();
            wake.notify_all();
            lock.lock();
        }
    }

    KeptScriptFile& file;
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    bool hasJob = false;
    Job next;
    std::int64_t asked = 0;  // the last job's number
    std::int64_t done = 0;   // the last finished job's number
    QHash<int, std::int64_t> durable;
    QString error;
    std::thread thread;
};

NumberKeeper::NumberKeeper(KeptScriptFile& file)
    : file_(file), worker_(std::make_unique<Worker>(file)) {}

NumberKeeper::~NumberKeeper() = default;

void NumberKeeper::start() {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    text_ = file_.text();
    lines_.clear();
    worker_->durable.clear();
}

std::int64_t NumberKeeper::durable(int i) const {
    return worker_->durable.value(i, 0);
}

void NumberKeeper::submit() {
    ScriptFileText text = text_;
    QHash<int, std::int64_t> held;
    for (auto it = lines_.cbegin(); it != lines_.cend(); ++it) {
        const Line& line = it.value();
        held.insert(it.key(), line.asked);
        if (line.asked > line.applied) {
            QByteArray ahead = line.text;
            for (std::int64_t k = line.applied; k < line.asked; ++k) {
                ahead = Incremented(ahead);
            }
            text.replaceLine(it.key(), ahead);
        }
    }
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->next = Worker::Job{text.bytes(), std::move(held), ++worker_->asked};
        worker_->hasJob = true;
    }
    worker_->wake.notify_all();
}

bool NumberKeeper::reserve(int i, const QByteArray& stored, QString* error) {
    auto found = lines_.find(i);
    if (found == lines_.end()) {
        found = lines_.insert(i, Line{});
        found->text = stored;
    }
    Line& line = *found;
    ++line.uses;
    const std::int64_t need = line.applied + 1;
    if (line.uses > 1) {
        line.lead = std::max(line.lead, RepeatLead);
    }
    Worker& w = *worker_;
    std::unique_lock<std::mutex> lock(w.mutex);
    if (!w.error.isEmpty()) {
        *error = w.error;
        return false;
    }
    if (durable(i) < need) {
        // The run waits for the disk: a line used again is written further ahead.
        if (line.uses > 2) {
            line.lead = std::min(line.lead * 2, MaxLead);
        }
        if (line.asked < need) {
            line.asked = line.applied + line.lead;
            lock.unlock();
            submit();
            lock.lock();
        }
        while (durable(i) < need && w.error.isEmpty()) {
            w.wake.wait_for(lock, std::chrono::milliseconds(10));
            lock.unlock();
            toolkit::tk().processEvents();
            lock.lock();
            if (CancelRequested && durable(i) < need) {
                error->clear();
                return false;
            }
        }
        if (!w.error.isEmpty()) {
            *error = w.error;
            return false;
        }
    }
    lock.unlock();
    // Half the lead used: the next rewrite goes on while the exchanges do.
    if (line.uses > 1 && line.asked - need < line.lead / 2) {
        line.asked = need + line.lead;
        submit();
    }
    return true;
}

void NumberKeeper::changed(int i, const QByteArray& text) {
    text_.replaceLine(i, text);
    const auto found = lines_.find(i);
    if (found == lines_.end()) {
        return;
    }
    Line& line = *found;
    if (Incremented(line.text) == text && line.applied < line.asked) {
        line.text = text;
        ++line.applied;
        return;
    }
    // Not the next number of what the file holds ahead: the line starts afresh, and a
    // rewrite puts it in the file as it is.
    std::int64_t base = 0;
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        base = std::max(line.asked, durable(i));
    }
    line.text = text;
    line.applied = base;
    line.asked = base;
    submit();
}

bool NumberKeeper::finish(QString* error) {
    Worker& w = *worker_;
    std::unique_lock<std::mutex> lock(w.mutex);
    // Nothing to write when the file already holds exactly the run's lines.
    bool exact = w.done == w.asked;
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        exact = exact && it->asked == it->applied && durable(it.key()) == it->applied;
        it->asked = it->applied;
    }
    if (!exact) {
        lock.unlock();
        submit();
        lock.lock();
    }
    const std::int64_t last = w.asked;
    w.wake.wait(lock, [&] { return w.done >= last; });
    if (!w.error.isEmpty()) {
        *error = w.error;
        return false;
    }
    return true;
}

}  // namespace script
