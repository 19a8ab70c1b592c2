/*
 * Wraps the file dialogs so that each FileKind starts in its own remembered folder. The folder is
 * kept in the settings under a per-kind key. Choosing a file updates that folder, and cancelling
 * leaves it as it was. LastFolder falls back to "." when nothing is stored or the stored folder no
 * longer exists as a directory.
 */
#include "toolkit/FileDialogs.h"

#include "toolkit/Settings.h"
#include "toolkit/Toolkit.h"

#include <QDir>
#include <QFileInfo>

namespace toolkit {

namespace {

// Each kind has its own settings key, so choosing a log does not move the folder used for scripts.
QString FolderKey(FileKind kind) {
    switch (kind) {
        case FileKind::Script:
            return QStringLiteral("Folders/Scripts");
        case FileKind::Log:
            return QStringLiteral("Folders/Logs");
        case FileKind::MemoryImage:
            return QStringLiteral("Folders/MemoryImages");
        case FileKind::BinaryJournal:
            return QStringLiteral("Folders/BinaryJournals");
        case FileKind::Audit:
            return QStringLiteral("Folders/Audits");
        case FileKind::JournalText:
            // JournalText falls through to the final return, which also serves any value outside
            // the enumerators.
            break;
    }
    return QStringLiteral("Folders/JournalTexts");
}

// What the dialog is given: the folder, or the proposed file in it.
QString DialogStart(FileKind kind, const QString& proposedName) {
    const QString folder = LastFolder(kind);
    // With a proposed name the dialog starts on that file inside the folder; otherwise it starts
    // on the folder alone.
    return proposedName.isEmpty() ? folder : QDir(folder).filePath(proposedName);
}

QString Remembered(FileKind kind, const QString& chosen) {
    // An empty result means the dialog was cancelled, and the stored folder stays unchanged.
    if (!chosen.isEmpty()) {
        RememberFolder(kind, chosen);
    }
    return chosen;
}

}  // namespace

QString LastFolder(FileKind kind) {
    const QString folder = OpenSettings()->value(FolderKey(kind)).toString();
    // A folder that was deleted or is now a file is treated as unset.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return QStringLiteral(".");
    }
    return folder;
}

void RememberFolder(FileKind kind, const QString& filePath) {
    // The folder stored is the absolute folder containing the chosen file, so a later dialog does
    // not depend on the current directory.
    OpenSettings()->setValue(FolderKey(kind), QFileInfo(filePath).absolutePath());
}

QString DatedFileName(const QString& stem, const QString& suffix, const QDateTime& at) {
    // The time uses '-' and '_' instead of ':' and spaces, and its fields run from year down to
    // second, so the names sort in time order.
    QString name = stem + QLatin1Char('_') + at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (!suffix.isEmpty()) {
        name += QLatin1Char('.') + suffix;
    }
    return name;
}

QString ChooseFileToOpen(FileKind kind, const QString& filter, const QString& defaultSuffix) {
    // An open dialog is not given a proposed name and starts in the folder alone.
    return Remembered(kind, tk().openFileName(LastFolder(kind), filter, defaultSuffix));
}

QString ChooseFileToSave(FileKind kind, const QString& filter, const QString& defaultSuffix,
                         const QString& proposedName, const QString& title) {
    const QString start = DialogStart(kind, proposedName);
    // The titled variant is used only when a title is given; either way the chosen path's folder
    // is remembered.
    return Remembered(kind, title.isEmpty()
                                ? tk().saveFileName(start, filter, defaultSuffix)
                                : tk().saveFileNameTitled(title, start, filter, defaultSuffix));
}

}  // namespace toolkit
