/*
 * Tracks the presence of one port path. PortIdentity fingerprints what the path leads to.
 * PortWatch reads it again on each folder change and timer tick: when the fingerprint changes it
 * closes the previous appearance, and it appends a new one when the port is there.
 */
#include "runner/PortWatch.h"

#include <sys/stat.h>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace runner {

QString PortIdentity(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    // lstat looks at the path itself and stat follows a link, so either one failing means no port.
    if (::lstat(name.constData(), &link) != 0) {
        return {};
    }
    struct stat target {};
    if (::stat(name.constData(), &target) != 0) {
        return {};  // a link whose device has gone
    }
    // Device 1234 with inode 56 gives "1234:56". A link adds its own inode and change time, so a
    // link made anew for the same device counts as a new appearance.
    QString id = QStringLiteral("%1:%2").arg(target.st_rdev).arg(target.st_ino);
    if (S_ISLNK(link.st_mode)) {
        id += QStringLiteral("@%1:%2.%3")
                  .arg(link.st_ino)
                  .arg(link.st_ctim.tv_sec)
                  .arg(link.st_ctim.tv_nsec);
    }
    return id;
}

PortWatch::PortWatch(const QString& path, int pollMs) : path_(path) {
    folder_ = new QFileSystemWatcher(this);
    folder_->addPath(QFileInfo(path).absolutePath());
    connect(folder_, &QFileSystemWatcher::directoryChanged, this, &PortWatch::poll);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &PortWatch::poll);
    timer_->start(pollMs);
    // The first look is made at once, so a port already there becomes the first appearance.
    poll();
}

PortWatch::~PortWatch() = default;

void PortWatch::poll() {
    const QString now = PortIdentity(path_);
    if (now == current_) {
        return;
    }
    const QDateTime at = QDateTime::currentDateTime();
    // Going straight from one identity to another closes the old appearance and opens a new one;
    // an absence only closes it.
    if (!current_.isEmpty() && !appearances_.isEmpty()) {
        appearances_.last().went = at;
    }
    current_ = now;
    if (!now.isEmpty()) {
        appearances_.append({now, at, QDateTime()});
    }
    emit changed();
}

bool PortWatch::waitForMoreThan(int count, const std::function<bool()>& stop) {
    QEventLoop loop;
    QTimer tick;
    connect(this, &PortWatch::changed, &loop, &QEventLoop::quit);
    connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(100);
    while (appearances_.size() <= count) {
        if (stop()) {
            return false;
        }
        loop.exec();
    }
    return true;
}

}  // namespace runner
