#pragma once

// Sends the station's waiting runs to the line's database away from the window's thread, so
// that a line that cannot be reached never holds the window up. One forwarding at a time:
// one asked for while another goes runs once that one has ended. Logic only.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class QThread;

class LineForwarder : public QObject {
    Q_OBJECT
public:
    explicit LineForwarder(QObject* parent = nullptr);
    // Stops a forwarding under way (after records::ForwardStopGraceMs, before its next run)
    // and waits for it: for the run being sent, or for a connection being made (at most the
    // line's connect timeout).
    ~LineForwarder() override;

    // Sends the waiting runs of the station's database at `stationPath` to the line at
    // `lineUrl` (a PostgreSQL URI).
    void forward(const QString& stationPath, const QString& lineUrl);
    bool busy() const { return thread_ != nullptr; }

    struct Result {
        int sent = 0;
        int pending = 0;  // runs still waiting after it
        QString error;    // why they wait; empty when none does
    };
    // One forwarding, on the calling thread; `stop` as records::ForwardPending takes it.
    static Result ForwardNow(const QString& stationPath, const QString& lineUrl,
                             const std::function<bool()>& stop = {});

signals:
    // A forwarding has ended.
    void forwarded(int sent, int pending, const QString& error);

private:
    void start();
    void ended();

    QThread* thread_ = nullptr;
    Result result_;
    QString stationPath_;
    QString lineUrl_;
    bool again_ = false;
    std::atomic<bool> stop_{false};
};
