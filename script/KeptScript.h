#pragma once

// Keeping a script's numbers in its own file: the file rewritten after a number is used,
// every other byte as it was (line ends, Windows-1251 text, the description), so that the
// next run, the next printer and a station started again after a crash go on from the
// next number.
//
// - WriteFileDurably: a whole file replaced atomically and durably (a temporary file in
//   the same folder, written, synced, renamed over the target, the folder synced).
// - ScriptFileText: a file's bytes with its lines' places, so that one line is replaced
//   and nothing else changes.
// - KeptScriptFile: a script file held for keeping numbers: locked against a second
//   keeper (flock on the file itself, the lock moving to each new file as it replaces the
//   old one), its lines rewritten durably.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

namespace script {

// Replaces `path` with `bytes` so that a crash or a power cut at any moment leaves either
// the old file or the new one, never a torn one: a temporary file beside it (same folder),
// written whole, fsync'ed, renamed over `path`, and the folder fsync'ed. The new file gets
// the old one's permission bits (and owner, when allowed). A symbolic link is followed:
// the file it names is replaced. On failure (no space, no rights, ...) `error` says which
// file and why, and `path` is as it was.
bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error);

// A script file's bytes and where each of its lines lies. Lines are split as
// SplitScriptLines splits them (CR LF, a lone LF or a lone CR ends a line); replacing a
// line changes its bytes only, its line end and every other byte stay.
class ScriptFileText {
public:
    ScriptFileText() = default;
    explicit ScriptFileText(QByteArray bytes);

    const QByteArray& bytes() const { return bytes_; }
    int lineCount() const { return static_cast<int>(starts_.size()); }
    QByteArray line(int i) const;
    QList<QByteArray> lines() const;
    // Line i (0-based) becomes `text`, which should hold no line end. Out of range: nothing.
    void replaceLine(int i, const QByteArray& text);

private:
    QByteArray bytes_;
    QVector<qsizetype> starts_;  // where each line starts
    QVector<qsizetype> sizes_;   // its length without its line end
};

// A script file whose numbers are kept. While open it holds an exclusive flock on the
// script file, so a second keeper (another tarvik-run, a window keeping numbers) of the
// same file is refused at open; the lock follows the file across every rewrite, and the
// kernel releases it when the process ends, however it ends.
class KeptScriptFile {
public:
    KeptScriptFile() = default;
    ~KeptScriptFile();
    KeptScriptFile(const KeptScriptFile&) = delete;
    KeptScriptFile& operator=(const KeptScriptFile&) = delete;

    // Opens, locks and reads `path` (a regular file, writable, of at most `maxBytes`),
    // then writes it back durably as it is, so that a file that cannot be rewritten (no
    // space, no rights in its folder) is found before any number is used. False with the
    // reason in `error`, also "SCRIPT is in use: ..." when another keeper holds it.
    bool open(const QString& path, qint64 maxBytes, QString* error);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // The file as given, and the one replaced on every write (a link followed).
    QString path() const { return path_; }
    QString targetPath() const { return target_; }
    // The file's text as last written (or read).
    const ScriptFileText& text() const { return text_; }

    // Line i becomes `line` and the file is rewritten durably. When the write fails the
    // file and text() stay as they were, and `error` says why.
    bool writeLine(int i, const QByteArray& line, QString* error);
    // Every line i of `lines` that differs from the file's becomes lines[i] (lines beyond
    // the file's are ignored), in one durable rewrite; nothing is written when none
    // differs.
    bool writeLines(const QList<QByteArray>& lines, QString* error);
    // The whole file becomes `bytes` (a window's Save through the same lock).
    bool writeBytes(const QByteArray& bytes, QString* error);

private:
    bool replace(const QByteArray& bytes, QString* error);

    QString path_;
    QString target_;
    int fd_ = -1;
    ScriptFileText text_;
};

}  // namespace script
