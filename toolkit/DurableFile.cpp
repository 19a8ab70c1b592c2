#include "toolkit/DurableFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace toolkit {

DurableFile::DurableFile(const QString& path, OnFailure onFailure)
    : path_(path), onFailure_(onFailure), file_(path) {}

// QSaveFile drops a file that was not committed.
DurableFile::~DurableFile() = default;

bool DurableFile::open() {
    const QFileInfo target(path_);
    existed_ = target.exists();
    if (existed_ && !target.isFile()) {
        // A device, a FIFO or a folder would be replaced by a file, or never be written.
        fail(QStringLiteral("it is not a regular file"));
        outcome_ = QStringLiteral("nothing was written");
        settled_ = true;
        return false;
    }
    // Unbuffered: every write reaches the system at once and its failure is seen there;
    // the blocks are gathered here instead.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Nothing was written: a file that cannot be replaced (read-only, in a folder
        // without the right to write) is not removed either.
        fail(file_.errorString());
        outcome_ = existed_ ? QStringLiteral("the earlier file is kept")
                            : QStringLiteral("no file was made");
        settled_ = true;
        return false;
    }
    buffer_.reserve(BlockBytes);
    return true;
}

void DurableFile::fail(const QString& reason) {
    if (reason_.isEmpty()) {
        reason_ = reason.isEmpty() ? QStringLiteral("the write failed") : reason;
    }
}

bool DurableFile::flushBuffer() {
    qint64 done = 0;
    while (done < buffer_.size()) {
        const qint64 n = file_.write(buffer_.constData() + done, buffer_.size() - done);
        if (n <= 0) {
            fail(file_.errorString());
            break;
        }
        done += n;
    }
    buffer_.clear();
    return !failed();
}

bool DurableFile::write(const char* data, qint64 size) {
    if (failed() || !file_.isOpen()) {
        fail(QStringLiteral("the file is not open"));
        settleFailure();
        return false;
    }
    bool written = true;
    if (buffer_.size() + size > BlockBytes) {
        written = flushBuffer();
    }
    if (written && size >= BlockBytes) {
        buffer_ = QByteArray(data, size);
        written = flushBuffer();
    } else if (written) {
        buffer_.append(data, size);
    }
    if (!written) {
        // The file can no longer be whole: it goes now, and the target is settled.
        cancel();
        settleFailure();
    }
    return written;
}

bool DurableFile::commit() {
    if (!file_.isOpen()) {
        fail(QStringLiteral("the file is not open"));
        settleFailure();
        return false;
    }
    if (!failed()) {
        flushBuffer();
    }
#ifdef Q_OS_UNIX
    // The bytes reach the disk before the file takes the target's name; the commit syncs
    // too, but does not say when that fails.
    if (!failed() && ::fsync(file_.handle()) != 0 && errno != EINVAL) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
#endif
    if (failed()) {
        file_.cancelWriting();
        file_.commit();  // only drops the temporary file
        settleFailure();
        return false;
    }
    if (!file_.commit()) {
        fail(file_.errorString());
        settleFailure();
        return false;
    }
    return true;
}

void DurableFile::cancel() {
    if (file_.isOpen()) {
        file_.cancelWriting();
        file_.commit();
    }
    buffer_.clear();
}

void DurableFile::abandon(const QString& reason) {
    if (!reason.isEmpty()) {
        fail(reason);
    }
    fail(QStringLiteral("the file was not finished"));
    cancel();
    settleFailure();
}

void DurableFile::settleFailure() {
    if (settled_) {
        return;
    }
    settled_ = true;
    if (!existed_) {
        outcome_ = QStringLiteral("no file was made");
    } else if (onFailure_ == OnFailure::KeepPrevious) {
        outcome_ = QStringLiteral("the earlier file is kept");
    } else {
        // Removing needs no room on the disk.
        outcome_ = QFile::remove(path_) ? QStringLiteral("the earlier file was removed")
                                        : QStringLiteral("the earlier file could not be removed");
    }
}

QString DurableFile::outcome() const {
    return outcome_;
}

QString DurableFile::errorText() const {
    return QStringLiteral("cannot write %1: %2 (%3)").arg(path_, reason_, outcome_);
}

}  // namespace toolkit
