/*
 * Reads and writes whole files while turning each failure into one operator message. Reading goes
 * through OpenRegularFile and then ReadRegularFile with the same size limit. Writing goes through
 * a DurableFile that keeps the previous file when it fails.
 */
#include "toolkit/FileBytes.h"

#include "toolkit/DurableFile.h"
#include "toolkit/RegularFile.h"

#include <QFile>

namespace toolkit {

bool ReadWholeFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error) {
    QFile file;
    const RegularFileOpen opened = OpenRegularFile(file, path, maxBytes);
    if (!opened.ok) {
        *error = opened.opened ? QStringLiteral("Cannot read file %1: %2").arg(path, opened.reason)
                               : QStringLiteral("Cannot open file %1").arg(path);
        return false;
    }
    QString reason;
    if (!ReadRegularFile(file, maxBytes, bytes, &reason)) {
        *error = QStringLiteral("Cannot read file %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error,
                    const QString& what) {
    // The default KeepPrevious means a failed write leaves the earlier file in place.
    DurableFile file(path);
    if (!file.open()) {
        *error = QStringLiteral("Cannot create %1 %2: %3").arg(what, path, file.reason());
        return false;
    }
    // A failed write has already settled the outcome and skips commit, so reason() and outcome()
    // describe whichever step failed.
    if (!file.write(bytes) || !file.commit()) {
        *error = QStringLiteral("Cannot write %1 %2: %3 (%4)")
                     .arg(what, path, file.reason(), file.outcome());
        return false;
    }
    return true;
}

}  // namespace toolkit
