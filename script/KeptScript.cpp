#include "script/KeptScript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace script {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

int Close(int fd) {
    return fd >= 0 ? ::close(fd) : 0;
}

// The file a path names, a symbolic link followed; the path itself when it does not
// exist yet (or its folder cannot be resolved).
QString TargetOf(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, syncing the
// file before and the folder after. `like` (may be -1) is an open descriptor of the file
// replaced, whose permission bits and owner the new file takes. With `keepFd` the new
// file stays open, locked exclusively, in *keepFd.
bool ReplaceDurably(const QString& target, const QByteArray& bytes, int like, int* keepFd,
                    QString* error) {
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot create a file in %1: %2")
                     .arg(info.absolutePath(), SystemError(errno));
        return false;
    }
    auto fail = [&](const QString& what, int code) {
        ::unlink(temp.constData());
        Close(fd);
        *error = QStringLiteral("cannot write %1: %2: %3").arg(target, what, SystemError(code));
        return false;
    };
    if (keepFd && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(QStringLiteral("locking the new file"), errno);
    }
    struct stat old {};
    const bool hasOld = like >= 0 ? ::fstat(like, &old) == 0
                                  : ::stat(QFile::encodeName(target).constData(), &old) == 0;
    if (hasOld) {
        // An owner that cannot be given (not root) leaves the writer's; the bits follow.
        if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // The file stays the writer's; nothing is lost.
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            return fail(QStringLiteral("setting its permissions"), errno);
        }
    } else {
        // As a file created with open(): 0666 less the umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) {
            return fail(QStringLiteral("setting its permissions"), errno);
        }
    }
    if (!WriteAll(fd, bytes)) {
        return fail(QStringLiteral("writing"), errno);
    }
    if (::fsync(fd) != 0) {
        return fail(QStringLiteral("syncing"), errno);
    }
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        return fail(QStringLiteral("renaming the new file over it"), errno);
    }
    // The new file is in place: its descriptor (and lock) is handed over even when the
    // folder's sync fails below.
    if (keepFd) {
        *keepFd = fd;
    } else {
        Close(fd);
    }
    // The rename is durable only once the folder is.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int synced = dir >= 0 && ::fsync(dir) == 0 ? 0 : errno;
    Close(dir);
    if (synced != 0) {
        *error = QStringLiteral("cannot write %1: syncing its folder: %2")
                     .arg(target, SystemError(synced));
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error) {
    return ReplaceDurably(TargetOf(path), bytes, -1, nullptr, error);
}

ScriptFileText::ScriptFileText(QByteArray bytes) : bytes_(std::move(bytes)) {
    const qsizetype size = bytes_.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes_[end] != '\r' && bytes_[end] != '\n') {
            ++end;
        }
        starts_.append(start);
        sizes_.append(end - start);
        if (end < size && bytes_[end] == '\r' && end + 1 < size && bytes_[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
}

QByteArray ScriptFileText::line(int i) const {
    if (i < 0 || i >= starts_.size()) {
        return {};
    }
    return bytes_.mid(starts_[i], sizes_[i]);
}

QList<QByteArray> ScriptFileText::lines() const {
    QList<QByteArray> out;
    out.reserve(starts_.size());
    for (int i = 0; i < starts_.size(); ++i) {
        out.append(line(i));
    }
    return out;
}

void ScriptFileText::replaceLine(int i, const QByteArray& text) {
    if (i < 0 || i >= starts_.size()) {
        return;
    }
    bytes_.replace(starts_[i], sizes_[i], text);
    const qsizetype delta = text.size() - sizes_[i];
    sizes_[i] = text.size();
    if (delta != 0) {
        for (qsizetype k = i + 1; k < starts_.size(); ++k) {
            starts_[k] += delta;
        }
    }
}

KeptScriptFile::~KeptScriptFile() {
    close();
}

void KeptScriptFile::close() {
    Close(fd_);
    fd_ = -1;
}

bool KeptScriptFile::open(const QString& path, qint64 maxBytes, QString* error) {
    close();
    path_ = path;
    target_ = TargetOf(path);
    const QByteArray name = QFile::encodeName(target_);
    auto fail = [&](const QString& why) {
        close();
        *error = QStringLiteral("cannot keep the numbers in %1: %2").arg(path, why);
        return false;
    };
    // The lock is taken on the file the name leads to now; a keeper that replaced it in the
    // meantime leaves the old one behind, so the lock is taken again on the new one.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            return fail(SystemError(errno));
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            Close(fd);
            return fail(QStringLiteral("it is not a regular file"));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            Close(fd);
            if (code == EWOULDBLOCK) {
                return fail(QStringLiteral(
                    "it is in use: another tarvik-run (or a window) keeps its numbers; two "
                    "stations never share one script file"));
            }
            return fail(QStringLiteral("cannot lock it: %1").arg(SystemError(code)));
        }
        struct stat now {};
        if (::stat(name.constData(), &now) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino) {
            fd_ = fd;
            if (held.st_size > maxBytes) {
                return fail(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
            }
        } else {
            Close(fd);
            if (attempt >= 100) {
                return fail(QStringLiteral("it keeps being replaced"));
            }
        }
    }
    if (::access(name.constData(), W_OK) != 0) {
        return fail(SystemError(errno));
    }
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(SystemError(errno));
        }
        if (n == 0) {
            break;
        }
        if (bytes.size() + n > maxBytes) {
            return fail(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
        }
        bytes.append(block, n);
    }
    text_ = ScriptFileText(bytes);
    // Written back as it is: a file that cannot be rewritten fails here, before any number
    // is used, rather than after the first.
    QString why;
    if (!replace(bytes, &why)) {
        close();
        *error = QStringLiteral("cannot keep the numbers: %1").arg(why);
        return false;
    }
    return true;
}

bool KeptScriptFile::replace(const QByteArray& bytes, QString* error) {
    if (fd_ < 0) {
        *error = QStringLiteral("%1 is not open").arg(path_);
        return false;
    }
    int fresh = -1;
    const bool written = ReplaceDurably(target_, bytes, fd_, &fresh, error);
    if (fresh >= 0) {
        // The new file holds the lock from before the rename; the old one's goes with it.
        Close(fd_);
        fd_ = fresh;
    }
    return written;
}

bool KeptScriptFile::writeLine(int i, const QByteArray& line, QString* error) {
    ScriptFileText changed = text_;
    changed.replaceLine(i, line);
    if (!replace(changed.bytes(), error)) {
        return false;
    }
    text_ = std::move(changed);
    return true;
}

bool KeptScriptFile::writeLines(const QList<QByteArray>& lines, QString* error) {
    ScriptFileText changed = text_;
    bool differs = false;
    const int count = std::min<int>(changed.lineCount(), static_cast<int>(lines.size()));
    for (int i = 0; i < count; ++i) {
        if (changed.line(i) != lines[i]) {
            changed.replaceLine(i, lines[i]);
            differs = true;
        }
    }
    if (!differs) {
        return true;
    }
    if (!replace(changed.bytes(), error)) {
        return false;
    }
    text_ = std::move(changed);
    return true;
}

bool KeptScriptFile::writeBytes(const QByteArray& bytes, QString* error) {
    if (!replace(bytes, error)) {
        return false;
    }
    text_ = ScriptFileText(bytes);
    return true;
}

}  // namespace script
