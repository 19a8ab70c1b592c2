/*
 * Forwards the station's pending runs to the line database on a worker thread, with at most one
 * thread at a time. forward stores the latest paths. If a thread is already running, it only sets
 * again_. ended runs on this object's thread after the worker finishes: it joins and deletes the
 * thread, starts a new one with the latest paths if asked, then emits the finished result. The
 * destructor sets stop_, which the worker's stop callback reads, and waits for the thread.
 */
#include "app/LineForwarder.h"

#include "records/LineDatabase.h"
#include "records/RunWriter.h"
#include "records/StationRecord.h"

#include <QThread>

LineForwarder::LineForwarder(QObject* parent) : QObject(parent) {}

LineForwarder::~LineForwarder() {
    if (thread_) {
        stop_ = true;
        thread_->wait();
        delete thread_;
    }
}

LineForwarder::Result LineForwarder::ForwardNow(const QString& stationPath, const QString& lineUrl,
                                                const std::function<bool()>& stop) {
    Result result;
    records::LineAddress address;
    // A bad URL does not return at once: the station is still opened so that the pending count can
    // be reported along with the error.
    if (!records::ParseLineUrl(lineUrl, &address, &result.error)) {
        result.error = QStringLiteral("the line database: %1").arg(result.error);
    }
    // Connections of this thread's own: a connection belongs to the thread that made it.
    records::StationRecord station;
    QString error;
    if (!station.open(stationPath, &error)) {
        result.error = QStringLiteral("the results database %1: %2").arg(stationPath, error);
        // -1 marks the pending count as unknown, because the station itself could not be opened.
        result.pending = -1;
        return result;
    }
    if (!result.error.isEmpty()) {
        result.pending = records::PendingCount(station, &error);
        return result;
    }
    records::LineDatabase line;
    line.setAddress(address);
    const records::ForwardResult forwarded = records::ForwardPending(station, line, stop);
    result.sent = forwarded.sent;
    result.pending = forwarded.pending;
    result.error = forwarded.error;
    return result;
}

void LineForwarder::forward(const QString& stationPath, const QString& lineUrl) {
    stationPath_ = stationPath;
    lineUrl_ = lineUrl;
    if (thread_) {
        again_ = true;
        return;
    }
    start();
}

void LineForwarder::start() {
    again_ = false;
    const QString path = stationPath_;
    const QString url = lineUrl_;
    thread_ = QThread::create(
        [this, path, url] { result_ = ForwardNow(path, url, [this] { return stop_.load(); }); });
    // The connection is queued so that ended runs on this object's thread, not on the worker that
    // emits finished.
    connect(thread_, &QThread::finished, this, &LineForwarder::ended, Qt::QueuedConnection);
    thread_->start();
}

void LineForwarder::ended() {
    if (!thread_) {
        return;
    }
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // The result is copied before start, because the new worker writes result_ and could overwrite
    // it before the signal goes out.
    const Result result = result_;
    if (again_) {
        start();
    }
    emit forwarded(result.sent, result.pending, result.error);
}
