#pragma once

// The file dialogs of every window: each kind of file opens in the folder last used for
// that kind (remembered in the settings), and a save dialog can propose a name.

#include <QDateTime>
#include <QString>

namespace toolkit {

// The kinds of file the operator picks; each has a last folder of its own. Audit: the
// journal audit's digests and reports.
enum class FileKind { Script, Log, MemoryImage, BinaryJournal, JournalText, Audit };

// The folder the next dialog for `kind` opens in: the folder of the last file chosen for
// that kind while it still exists, otherwise "." (the current folder).
QString LastFolder(FileKind kind);
// Remembers the folder of `filePath` for `kind`.
void RememberFolder(FileKind kind, const QString& filePath);

// "<stem>_YYYY-MM-DD_HH-MM-SS" at `at`, followed by "." and `suffix` when there is one:
// a name that sorts by time and holds no character a file system refuses.
QString DatedFileName(const QString& stem, const QString& suffix, const QDateTime& at);

// An open dialog in the kind's last folder. Returns the chosen path (its folder is then
// remembered), or an empty string when the operator cancels.
QString ChooseFileToOpen(FileKind kind, const QString& filter, const QString& defaultSuffix);
// A save dialog in the kind's last folder with `proposedName` (a name without a folder;
// none when empty) filled in, under `title` when one is given.
QString ChooseFileToSave(FileKind kind, const QString& filter, const QString& defaultSuffix,
                         const QString& proposedName = QString(), const QString& title = QString());

}  // namespace toolkit
