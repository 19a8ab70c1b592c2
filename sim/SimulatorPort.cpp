// The simulated printer's port: the pseudo-terminal it answers on, and the link that
// publishes it where the tool looks for simulated printers.

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "sim/SimulatorImpl.h"
#include "toolkit/PublishedPorts.h"

namespace fpsim {

namespace {

bool MakeRaw(int fd) {
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, B9600);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Creates the missing folders of `path`, private to the user.
bool MakePrivateDirs(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    for (int i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native[i] == '/') {
            const QByteArray part = native.left(i);
            if (mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

bool IsDanglingLink(const QByteArray& path) {
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
           stat(path.constData(), &st) != 0;
}

std::atomic<int> publishedCount{0};

}  // namespace

QString SystemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

bool Simulator::Impl::openPort(QString* error) {
    masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
        *error = SystemError("pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(masterFd, name, sizeof name) != 0) {
        *error = SystemError("ptsname");
        return false;
    }
    // Held open for the simulator's whole life: clients may open and close the port
    // as often as they like without the master side ever seeing a hang-up.
    slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd < 0) {
        *error = SystemError(name);
        return false;
    }
    if (!MakeRaw(slaveFd) || !MakeRaw(masterFd)) {
        *error = SystemError("raw mode");
        return false;
    }
    const int flags = fcntl(masterFd, F_GETFL);
    if (flags < 0 || fcntl(masterFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = SystemError("non-blocking mode");
        return false;
    }
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        *error = SystemError("eventfd");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    portPath = QFile::decodeName(name);
    return true;
}

void Simulator::Impl::closeFds() {
    for (int* fd : {&masterFd, &slaveFd, &wakeFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool Simulator::Impl::publish(QString* error) {
    const QString dir = toolkit::PublishedPortsDir();
    if (!MakePrivateDirs(dir)) {
        *error = SystemError(QFile::encodeName(dir).constData());
        return false;
    }
    const QByteArray target = QFile::encodeName(portPath);
    QString name = keptName;
    if (name.isEmpty()) {
        const int number = publishedCount++;
        name = QStringLiteral("fpsim-%1").arg(getpid());
        if (number > 0) {
            name += QStringLiteral("-%1").arg(number);
        }
    }
    const QString link = dir + QLatin1Char('/') + name;
    const QByteArray native = QFile::encodeName(link);
    // A link of the same name left by a killed simulator points at a port that is gone.
    if (IsDanglingLink(native)) {
        ::unlink(native.constData());
    }
    if (::symlink(target.constData(), native.constData()) != 0) {
        *error = SystemError(native.constData());
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    publishedPath = link;
    return true;
}

void Simulator::Impl::unpublish() {
    QString link;
    {
        std::lock_guard<std::mutex> lock(mutex);
        link.swap(publishedPath);
    }
    if (link.isEmpty()) {
        return;
    }
    // Only remove the link while it is still ours.
    const QByteArray native = QFile::encodeName(link);
    char target[4096];
    const ssize_t size = ::readlink(native.constData(), target, sizeof target);
    if (size > 0 && QByteArray(target, static_cast<int>(size)) == QFile::encodeName(portPath)) {
        ::unlink(native.constData());
    }
}

}  // namespace fpsim
