#include "toolkit/PublishedPorts.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>

namespace toolkit {

QString PublishedPortsDir() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/fpsim");
    }
    return QStringLiteral("/tmp/fpsim-%1").arg(getuid());
}

QStringList ListPublishedPorts() {
    QDir dir(PublishedPortsDir());
    QStringList ports;
    const QFileInfoList entries = dir.entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A link left behind by a simulator that was killed points at a pty that is gone.
        if (entry.isSymLink() && QFileInfo::exists(entry.absoluteFilePath())) {
            ports << entry.absoluteFilePath();
        }
    }
    return ports;
}

}  // namespace toolkit
