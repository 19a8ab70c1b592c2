// The journal window's text files: loading a saved journal text in pieces, and saving
// the text shown.

#include "journal/Journal.h"

#include "journal/JournalLogic.h"
#include "toolkit/FileBytes.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Overwrite.h"
#include "toolkit/RegularFile.h"
#include "toolkit/ScreenRate.h"
#include "toolkit/Toolkit.h"

#include <QFile>
#include <QLabel>
#include <algorithm>

using toolkit::tk;

namespace {

// A journal text file is read in pieces of this size.
constexpr qint64 LoadPieceBytes = qint64(4) << 20;

}  // namespace

void TJournalForm::LoadBtClick() {
    const QString path = toolkit::ChooseFileToOpen(toolkit::FileKind::JournalText,
                                                   JournalFileFilter, QStringLiteral("TXT"));
    if (path.isEmpty()) {
        return;
    }
    QFile file;
    const toolkit::RegularFileOpen opened =
        toolkit::OpenRegularFile(file, path, MaxJournalFileBytes);
    if (!opened.ok) {
        toolkit::ShowError(opened.opened
                               ? QStringLiteral("Cannot load file %1: %2").arg(path, opened.reason)
                               : QStringLiteral("Cannot open file %1").arg(path));
        return;
    }
    // Whether the file ends its lines with CR LF only, as Save writes them: its first CR
    // LF tells (files that have one have it at the end of their first line, as a rule).
    bool crLfOnly = false;
    {
        char previous = '\0';
        QByteArray piece;
        while (!crLfOnly && !(piece = file.read(LoadPieceBytes)).isEmpty()) {
            crLfOnly = (previous == '\r' && piece.startsWith('\n')) || piece.contains("\r\n");
            previous = piece.back();
        }
    }
    if (file.error() != QFileDevice::NoError || !file.seek(0)) {
        toolkit::ShowError(QStringLiteral("Cannot read file %1").arg(path));
        return;
    }

    // Read in pieces, each shown before the next is read, with the share read so far in
    // the status line: the view holds the file's bytes and where each line starts, little
    // more than the file's size, and the window stays alive. Cancel or a close stops the
    // load before the next piece; a partial text is not left in the view to pass for the
    // file's. The status line and the buttons then get back what they showed.
    beginOperation(true);
    const QString status = StatusPn->text();
    JnlData->clearLines();
    JournalFileSplitter splitter(crLfOnly);
    qint64 done = 0;
    bool failed = false;
    auto show = [this](const QList<QByteArray>& lines) {
        for (const QByteArray& line : lines) {
            JnlData->appendLine(line);
        }
    };
    toolkit::ScreenRate progress;
    for (;;) {
        if (stopRequested()) {
            break;
        }
        const QByteArray piece = file.read(LoadPieceBytes);
        if (file.error() != QFileDevice::NoError) {
            failed = true;
            break;
        }
        if (piece.isEmpty() || done + piece.size() > MaxJournalFileBytes) {
            failed = !piece.isEmpty();  // the file grew beyond the limit meanwhile
            break;
        }
        done += piece.size();
        show(splitter.feed(piece));
        if (opened.size > LoadPieceBytes && progress.due()) {
            StatusPn->setText(
                QStringLiteral("Loading: %1%").arg(done * 100 / std::max(done, opened.size)));
        }
        // Cancel and a close are seen here.
        tk().processEvents();
    }
    const bool stopped = stopRequested();
    if (stopped) {
        JnlData->clearLines();
    } else {
        show(splitter.finish());
    }
    JnlData->flush();
    StatusPn->setText(stopped ? QStringLiteral("Load cancelled: nothing loaded") : status);
    restoreButtons();
    if (stopped) {
        UpdateJournalButtons(true);  // nothing to save or hash any more
    } else {
        clearDigest();
    }
    endOperation();
    if (failed && !stopped) {
        toolkit::ShowError(QStringLiteral("Cannot read file %1").arg(path));
    }
}

void TJournalForm::SaveBtClick() {
    const QString path = toolkit::ChooseFileToSave(
        toolkit::FileKind::JournalText, JournalFileFilter, QStringLiteral("TXT"),
        toolkit::DatedFileName(QStringLiteral("journal"), QStringLiteral("txt"), tk().wallClock()));
    if (path.isEmpty() || !toolkit::ConfirmOverwrite(path)) {
        return;
    }
    QString error;
    if (!toolkit::WriteWholeFile(path, JnlData->bytes(), &error)) {
        toolkit::ShowError(error);
    }
}
