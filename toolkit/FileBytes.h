#pragma once

// Whole files as bytes, for the files an operator names: a file is read only when it is a
// regular file within a stated size (OpenRegularFile), and written through a temporary
// file that replaces the target only once it is complete.

#include <QByteArray>
#include <QString>

namespace toolkit {

// Reads the regular file `path` of at most `maxBytes` bytes. On failure `error` gets a
// text for the operator: "Cannot open file PATH", or "Cannot read file PATH: why".
bool ReadWholeFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error);

// Writes `bytes` to `path` through a DurableFile: a failed write leaves the old file (or
// none) behind, and `error` says why ("Cannot write file PATH: No space left on device
// (the earlier file is kept)"), naming the file as `what` ("Cannot create the script file
// PATH: why" with "the script file").
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error,
                    const QString& what = QStringLiteral("file"));

}  // namespace toolkit
