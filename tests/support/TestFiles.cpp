// Whole files read and written by tests.

#include "support/TestFiles.h"

#include <QFile>

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // An unopened file gives the marker bytes rather than an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write also counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
