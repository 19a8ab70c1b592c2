#pragma once

// A file written whole or not at all, with every failure said and its reason given. The
// bytes go to a temporary file beside the target; only once every write has succeeded and
// the bytes are synced to the disk does it take the target's name (the target's
// permissions kept, a symbolic link written through). A write, flush or sync that fails
// leaves no empty or torn file under the name: the file that was there before stays, or,
// where an earlier file would be taken for this one's (a run's report), it is removed.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace toolkit {

class DurableFile {
public:
    // What a failure leaves under the target's name.
    enum class OnFailure {
        KeepPrevious,    // the file as it was before (or none)
        RemovePrevious,  // no file: an earlier one is removed
    };

    explicit DurableFile(const QString& path, OnFailure onFailure = OnFailure::KeepPrevious);
    // Without a commit the target stays as it was.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Creates the temporary file. False when it cannot be made (see reason()); the target
    // is then left as it is, whatever OnFailure says.
    bool open();
    bool isOpen() const { return file_.isOpen(); }
    // Appends the bytes (gathered in memory, written a block at a time). After a failure
    // nothing more is written and the failure stays.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Writes what is gathered, syncs it and puts the file in place of the target. False
    // when any step failed, this one or an earlier write; the target is then left as
    // OnFailure says.
    bool commit();
    // Drops the file; the target stays as it was.
    void cancel();
    // Drops the file as failed, for `reason` when nothing failed before (a spool that
    // could not be read back); the target is then left as OnFailure says.
    void abandon(const QString& reason = {});

    bool failed() const { return !reason_.isEmpty(); }
    QString path() const { return path_; }
    // Why it failed, as the system says it: "No space left on device".
    QString reason() const { return reason_; }
    // What the failure left under the name: "the earlier file is kept", "the earlier file
    // was removed", "no file was made".
    QString outcome() const;
    // "cannot write PATH: REASON (OUTCOME)".
    QString errorText() const;

    // The size of the blocks written.
    static constexpr qint64 BlockBytes = 64 * 1024;

private:
    bool flushBuffer();
    void fail(const QString& reason);
    void settleFailure();

    QString path_;
    OnFailure onFailure_;
    QSaveFile file_;
    QByteArray buffer_;
    QString reason_;
    bool existed_ = false;  // a file of that name was there when it was opened
    bool settled_ = false;  // the failure's outcome has been made (and outcome_ says it)
    QString outcome_;
};

}  // namespace toolkit
