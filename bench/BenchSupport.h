#pragma once

// Pieces the benchmarks share: the simulated printer as a process of its own, and the
// bytes its trace shows on the line.

#include "support/Programs.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

// Starts fpsim (unpublished) with `args`; its port, or empty when it did not start.
inline QString StartSimulator(QProcess& process, const QStringList& args) {
    QString port;
    return testsupport::StartFpsim(process, QStringLiteral(FPSIM_PATH),
                                   QStringList{"--no-publish"} + args, &port)
               ? port
               : QString();
}

// Request and answer bytes in a trace of the simulator ("<time> RX|TX <hex bytes> ..."),
// and the number of requests; -1 when the trace cannot be read.
inline long long TracedBytes(const QString& path, int* requests) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    long long bytes = 0;
    *requests = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || (fields[1] != "RX" && fields[1] != "TX")) {
            continue;
        }
        int count = 0;
        for (int k = 2; k < fields.size() && fields[k].size() == 2; ++k) {
            ++count;
        }
        if (fields[1] == "RX" && count > 0) {
            ++*requests;
        }
        bytes += count;
    }
    return bytes;
}

}  // namespace bench
