/*
 * Mounts a tmpfs of the requested size over the temporary folder, fills it to the last byte
 * through one file, and can delete that file to free the room again. The destructor detaches the
 * mount only if mount() succeeded. mount() must come before fill(), or the filling lands on the
 * file system under the temporary folder.
 */
#include "support/FullDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {
const char* const kFillName = ".fill";
}

// MNT_DETACH unmounts lazily, so the unmount goes through even while a file on it is still open.
FullDisk::~FullDisk() {
    if (mounted_) {
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
}

bool FullDisk::mount(int kib, QString* why) {
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // For example, kib 16 gives "size=16k".
    const QByteArray options = "size=" + QByteArray::number(kib) + "k";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        *why = QStringLiteral("cannot mount a small tmpfs: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mounted_ = true;
    return true;
}

bool FullDisk::fill() {
    const int fd = ::open(QFile::encodeName(file(QString::fromLatin1(kFillName))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    char block[512] = {};
    // Page by page, then byte by byte: no room is left at all.
    for (const size_t size : {sizeof block, size_t(1)}) {
        while (::write(fd, block, size) > 0) {
        }
    }
    // errno comes from the last failing write, and a write that returns 0 does not set it. Only an
    // ENOSPC failure reports the disk as full; any other failure returns false.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// Deleting the filling file frees all the room fill() took, while files made before it stay.
void FullDisk::makeRoom() {
    QFile::remove(file(QString::fromLatin1(kFillName)));
}

}  // namespace testsupport
