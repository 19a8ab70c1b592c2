#pragma once

// Opening a file that the operator named for reading: only a regular file (or a link to
// one) within a stated size is read. A FIFO, a device such as /dev/zero or a folder is
// refused at once, without waiting on it or reading from it without end.

#include <QFile>
#include <QString>

namespace toolkit {

struct RegularFileOpen {
    bool ok = false;
    bool opened = false;  // the system opened the path (false: it could not, see reason)
    qint64 size = 0;      // the file's size when it was opened
    QString reason;       // why it was refused, for the operator
};

// Opens `path` in `file` for reading when it is a regular file of at most `maxBytes`.
RegularFileOpen OpenRegularFile(QFile& file, const QString& path, qint64 maxBytes);

// Reads the whole of a file opened by OpenRegularFile, at most `maxBytes` (a file that has
// grown beyond them since it was opened is refused). False with `reason` on failure.
bool ReadRegularFile(QFile& file, qint64 maxBytes, QByteArray* bytes, QString* reason);

// Whether `a` and `b` name the same file, by any path: a link (symbolic or hard) to the
// other, "./x" and "x", or a folder reached by another way. Existing files are compared by
// their identity (device and inode), a file yet to be made by its canonical folder and name.
bool SameFile(const QString& a, const QString& b);

// "12,345,678 bytes".
QString ByteCountText(qint64 bytes);

}  // namespace toolkit
