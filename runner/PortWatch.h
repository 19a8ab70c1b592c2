#pragma once

// A station's port watched for printers coming and going, so that none is skipped: every
// time the port appears (after an absence, or as a different device or link while the
// station was busy) is an appearance of its own, whether or not a run was waiting for it.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace runner {

// What tells one presence of a port from the next: the link's inode and change time when
// the port is a symbolic link (a stable name is made anew for each printer), and the
// device it leads to. Empty when the port is not there.
QString PortIdentity(const QString& path);

class PortWatch : public QObject {
    Q_OBJECT
public:
    struct Appearance {
        QString identity;
        QDateTime came;  // local time
        QDateTime went;  // null while it is there
    };

    // Watches `path` from now on: its folder's changes, and a look every `pollMs`.
    explicit PortWatch(const QString& path, int pollMs = 20);
    ~PortWatch() override;

    // Looks at the port now.
    void poll();
    // Every appearance so far, in order; the last one may still be there.
    const QList<Appearance>& appearances() const { return appearances_; }
    // Waits in the event loop until there are more than `count` appearances, or `stop`
    // says so (checked at every wake-up). True when there are.
    bool waitForMoreThan(int count, const std::function<bool()>& stop);

signals:
    void changed();

private:
    QString path_;
    QString current_;
    QList<Appearance> appearances_;
    QFileSystemWatcher* folder_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace runner
