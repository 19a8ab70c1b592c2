/*
 * Opens and reads operator-named files only when they are regular and within a size limit, and
 * tells whether two paths name one file. OpenRegularFile checks the type and size, and
 * ReadRegularFile then reads from the QFile it opened, refusing growth past the limit. On Unix the
 * checks are made on the open descriptor itself; elsewhere they use the path's file info before
 * opening. SameFile compares the identities of existing files and otherwise falls back to resolved
 * paths.
 */
#include "toolkit/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace toolkit {

namespace {

QString TooLarge(qint64 size, qint64 maxBytes) {
    return QStringLiteral("it holds %1, more than the %2 it may have")
        .arg(ByteCountText(size), ByteCountText(maxBytes));
}

}  // namespace

namespace {

// Where `path` would be: the canonical path of an existing file, else of its folder with
// its name (a dangling link's target, when it is one, so that the file it would make counts).
QString IntendedPath(const QString& path) {
    QFileInfo info(path);
    // Follows dangling links, at most 40 hops, so the path names what writing through them would
    // create.
    for (int hops = 0; hops < 40 && info.isSymLink() && !info.exists(); ++hops) {
        info = QFileInfo(info.absoluteDir(), info.symLinkTarget());
    }
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
        return canonical;
    }
    const QString folder = info.absoluteDir().canonicalPath();
    // Without an existing folder, the absolute path stands in for the canonical one.
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

}  // namespace

bool SameFile(const QString& a, const QString& b) {
#ifdef Q_OS_UNIX
    struct stat first;
    struct stat second;
    if (::stat(QFile::encodeName(a).constData(), &first) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &second) == 0) {
        // Both exist: the same device and inode mean one file, whatever links or paths lead to it.
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
#endif
    return IntendedPath(a) == IntendedPath(b);
}

QString ByteCountText(qint64 bytes) {
    return QLocale(QLocale::English).toString(bytes) + QStringLiteral(" bytes");
}

RegularFileOpen OpenRegularFile(QFile& file, const QString& path, qint64 maxBytes) {
    RegularFileOpen result;
#ifdef Q_OS_UNIX
    // Opened without blocking, so that a FIFO with no writer does not hold the window;
    // what it is, is then asked of the open file itself.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.reason = QString::fromLocal8Bit(strerror(errno));
        return result;
    }
    // Set once open succeeded, so a refusal below still reports the path as opened.
    result.opened = true;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.reason = QStringLiteral("it is not a regular file");
        return result;
    }
    result.size = info.st_size;
    if (result.size > maxBytes) {
        ::close(fd);
        result.reason = TooLarge(result.size, maxBytes);
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the file owns the descriptor from here; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.reason = file.errorString();
        return result;
    }
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        result.opened = true;
        result.reason = QStringLiteral("it is not a regular file");
        return result;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.reason = file.errorString();
        return result;
    }
    result.opened = true;
    result.size = file.size();
    if (result.size > maxBytes) {
        file.close();
        result.reason = TooLarge(result.size, maxBytes);
        return result;
    }
#endif
    result.ok = true;
    return result;
}

bool ReadRegularFile(QFile& file, qint64 maxBytes, QByteArray* bytes, QString* reason) {
    // One byte past the limit reveals growth: with maxBytes 100, reading 101 bytes means refusal.
    QByteArray all = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    if (all.size() > maxBytes) {
        *reason =
            QStringLiteral("it has grown beyond the %1 it may have").arg(ByteCountText(maxBytes));
        return false;
    }
    *bytes = std::move(all);
    return true;
}

}  // namespace toolkit
