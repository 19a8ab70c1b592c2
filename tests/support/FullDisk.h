#pragma once

// A small file system that is full, for tests of writes that fail: a tmpfs of a few
// kilobytes mounted on a temporary folder (which needs root; a test skips without it),
// filled to the last byte, and unmounted when the object goes.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class FullDisk {
public:
    FullDisk() = default;
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Mounts a tmpfs of `kib` KiB. False with `why` set when it cannot (not root, no
    // right to mount): the caller skips.
    bool mount(int kib, QString* why);
    // Fills what room is left. False when the file system has room after it.
    bool fill();
    // Makes room again (the filling removed), for files that must be there beforehand.
    void makeRoom();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

}  // namespace testsupport

// Skips the test when no full file system can be had.
#define REQUIRE_FULL_DISK(disk, kib)       \
    do {                                   \
        QString why_;                      \
        if (!(disk).mount((kib), &why_)) { \
            QSKIP(qPrintable(why_));       \
        }                                  \
    } while (false)
