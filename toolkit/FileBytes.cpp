#include "toolkit/FileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace toolkit {

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("File not found: %1").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("Not a regular file: %1").arg(path);
        return false;
    }
    if (info.size() > maxBytes) {
        *error = QStringLiteral("File too large: %1 (%2 bytes, at most %3)")
                     .arg(path)
                     .arg(info.size())
                     .arg(maxBytes);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString());
        return false;
    }
    // Read one byte past the limit: a file that grew since it was looked at is refused too.
    QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read file %1: %2").arg(path, file.errorString());
        return false;
    }
    if (data.size() > maxBytes) {
        *error = QStringLiteral("File too large: %1 (more than %2 bytes)").arg(path).arg(maxBytes);
        return false;
    }
    *bytes = std::move(data);
    return true;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot create file %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace toolkit
