#include "readers/CodeRead.h"

#include "link/Exchange.h"
#include "link/ExchangeCancel.h"
#include "link/LinkState.h"
#include "link/SerialPort.h"
#include "toolkit/DurableFile.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Hex.h"
#include "toolkit/Overwrite.h"
#include "toolkit/Toolkit.h"

#include <QFile>
#include <cstdio>
#include <cstring>

#include <unistd.h>

std::uint8_t DumpBuffer[DumpBufferSize];
std::int32_t DumpLength = 0;
bool DumpCancelRequested = false;

namespace {

constexpr int ReadinessCommand = 74;
constexpr int BlockBytes = 64;
constexpr int FinalBlockBytes = 48;
constexpr int LineBytes = 16;
constexpr int ProgressSteps = 256;
constexpr int SizeMarkOffset = 8;
// The ErrorFlags bit of the printer's "Common fiscal error" (S4 bit 5).
constexpr std::uint32_t CommonFiscalError = 0x40000000u;

// Appends the lines of `count` bytes just stored at DumpBuffer[stored], read from
// `address` on, whose response text is `hexText`.
void AppendLines(DumpView& view, std::int32_t address, const char* hexText, int stored, int count) {
    char line[DumpLineLength + 1];
    for (int j = 0; j * LineBytes < count; ++j) {
        FormatDumpLine(line, address + LineBytes * j, hexText + 2 * LineBytes * j,
                       DumpBuffer + stored + LineBytes * j);
        view.appendLine(line);
    }
}

QByteArray RequestData(const char* format, std::int32_t address) {
    char data[16];
    std::snprintf(data, sizeof data, format, static_cast<unsigned>(address));
    return QByteArray(data);
}

// The response text holds at least `pairs` pairs of hexadecimal digits, converted into
// DumpBuffer at DumpLength.
bool TakeBlock(int pairs) {
    if (qstrnlen(ResponseData, sizeof ResponseData) < static_cast<size_t>(2 * pairs) ||
        DumpLength + pairs > DumpBufferSize) {
        return false;
    }
    QByteArray bytes;
    if (!toolkit::HexPairsToBytes(QByteArray::fromRawData(ResponseData, 2 * pairs), bytes)) {
        return false;
    }
    std::memcpy(DumpBuffer + DumpLength, bytes.constData(), pairs);
    return true;
}

}  // namespace

const DumpVariant CodeMemoryDump = {
    "Read code memory (Firmware)",
    121,
    "%04X,64",
    3072,
    false,
    true,
    false,
    "File exists. Rewrite?",
    "Save Code Memory Data",
    "Code memory data (*.bin)",
    "BIN",
};

const DumpVariant FiscalMemoryDump = {
    "Read Fiscal Memory",
    116,
    "%05X,64",
    2048,
    true,
    false,
    true,
    "File exists. Overwrite?",
    "Save Fiscal Printer Data",
    "Fiscal memory data (*.rom)",
    "ROM",
};

void FormatDumpLine(char* line, std::int32_t address, const char* hexText,
                    const std::uint8_t* bytes) {
    char head[16];
    std::snprintf(head, sizeof head, "%05X", static_cast<unsigned>(address) & 0xFFFFFu);
    std::memcpy(line, head, 5);
    char* out = line + 5;
    *out++ = ' ';
    *out++ = ' ';
    for (int k = 0; k < LineBytes; ++k) {
        if (k > 0) {
            *out++ = ' ';
        }
        *out++ = hexText[2 * k];
        *out++ = hexText[2 * k + 1];
    }
    *out++ = ' ';
    *out++ = ' ';
    for (int k = 0; k < LineBytes; ++k) {
        *out++ = bytes[k] < 0x20 ? '.' : static_cast<char>(bytes[k]);
    }
    *out = '\0';
}

int BlockCountFromSizeMark(std::uint8_t mark) {
    switch (mark) {
        case '5':
            return 1024;
        case '6':
            return 2048;
        default:
            return 4096;
    }
}

DumpEnd ReadDump(const DumpVariant& variant, DumpView& view) {
    // Cancel counts from the moment its flag is cleared (the fiscal memory window clears
    // it only after the readiness check); a close counts at once.
    bool cancelArmed = variant.cancelDuringCheck;
    auto cancelled = [&] { return (cancelArmed && DumpCancelRequested) || view.closing(); };
    const ExchangeCancelScope cancelScope(cancelled);

    int blocks = variant.initialBlocks;
    view.setProgress(0);
    view.clearView();
    view.setButtons(false, variant.cancelDuringCheck, false);
    if (variant.cancelDuringCheck) {
        DumpCancelRequested = false;
    }

    for (int check = 0; check < 2; ++check) {
        ExecFpCommand(ReadinessCommand, QByteArray());
        if (CommandFailed() && !cancelled()) {
            return DumpEnd::CheckFailed;
        }
        if (view.closing() || CommandFailed()) {
            break;  // nothing more is sent once the window is to close or the check was cut
        }
    }

    if (!variant.cancelDuringCheck) {
        view.clearView();
        view.setButtons(false, true, false);
        DumpCancelRequested = false;
        cancelArmed = true;
    }

    DumpEnd end = DumpEnd::AllBlocks;
    int i = 0;
    DumpLength = 0;
    while (i < blocks && !cancelled()) {
        if (!PortIsOpen()) {
            // The port went away between two blocks, which the operator has been told.
            end = DumpEnd::PortLost;
            break;
        }
        const std::int32_t address = i * BlockBytes;
        ExecFpCommand(variant.readCommand, RequestData(variant.blockFormat, address));
        toolkit::tk().processEvents();
        if (CommandFailed()) {
            if (cancelled()) {
                break;  // cut by Cancel or a close: the read simply stops
            }
            if (!PortIsOpen()) {
                // The port went away, which the operator has been told: neither the status
                // bits nor a further request could add anything.
                end = DumpEnd::PortLost;
                break;
            }
            view.showStatus();
            end = DumpEnd::BlockFailed;
            break;
        }
        // A short answer, or one whose digits are not all hexadecimal, ends the loop; what
        // came before it stays. So does an exchange that brought no answer of its own.
        if (!ExchangeAnswered() || !TakeBlock(BlockBytes)) {
            end = DumpEnd::ShortAnswer;
            break;
        }
        const int stored = DumpLength;
        DumpLength += BlockBytes;
        if (variant.blocksFromSizeMark && i == 0) {
            blocks = BlockCountFromSizeMark(DumpBuffer[SizeMarkOffset]);
        }
        AppendLines(view, address, ResponseData, stored, BlockBytes);
        view.setProgress(i / (blocks / ProgressSteps));
        view.setProgressBytes(DumpLength, std::int64_t(blocks) * BlockBytes);
        ++i;
    }

    if (end == DumpEnd::PortLost) {
        // Nothing more can be asked.
    } else if (i < blocks && !cancelled()) {
        // The block that was not stored, asked for once more as 48 bytes. Its answer is
        // taken only when this exchange brought one, with 96 hexadecimal digits, and
        // unless a failure comes with the printer's "Common fiscal error".
        const std::int32_t address = i * BlockBytes;
        ExecFpCommand(variant.readCommand, RequestData(FinalBlockFormat, address));
        toolkit::tk().processEvents();
        const bool fiscalFailure = CommandFailed() && (ErrorFlags & CommonFiscalError) != 0;
        if (!fiscalFailure && ExchangeAnswered() && TakeBlock(FinalBlockBytes)) {
            const int stored = DumpLength;
            DumpLength += FinalBlockBytes;
            AppendLines(view, address, ResponseData, stored, FinalBlockBytes);
            view.setProgress(i / (blocks / ProgressSteps));
            view.setProgressBytes(DumpLength, std::int64_t(blocks) * BlockBytes);
        }
    } else if (i < blocks) {
        end = DumpEnd::Cancelled;
    }

    view.setButtons(true, false, true);
    return end;
}

SaveResult SaveDump(const QString& path, QString* reason, bool removeEarlier) {
    // The image takes the file's name only once it is written whole and synced, so the
    // file holds exactly the image (a longer older file is gone) or, when the write
    // fails, what it held before: never a part of the image.
    toolkit::DurableFile file(path, removeEarlier ? toolkit::DurableFile::OnFailure::RemovePrevious
                                                  : toolkit::DurableFile::OnFailure::KeepPrevious);
    if (!file.open()) {
        if (reason) {
            *reason = file.reason();
        }
        return SaveResult::OpenFailed;
    }
    const qint64 length = qBound(0, DumpLength, DumpBufferSize);
    if (!file.write(reinterpret_cast<const char*>(DumpBuffer), length) || !file.commit()) {
        if (reason) {
            *reason = file.reason() + QStringLiteral("; ") + file.outcome();
        }
        return SaveResult::WriteFailed;
    }
    return SaveResult::Saved;
}

QString ProposedImageName(const DumpVariant& variant, const QDateTime& at, bool partial) {
    const QString stem = &variant == &CodeMemoryDump ? QStringLiteral("code-memory")
                                                     : QStringLiteral("fiscal-memory");
    QString name =
        toolkit::DatedFileName(stem, QString::fromLatin1(variant.defaultSuffix).toLower(), at);
    if (partial) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        name.insert(dot, QStringLiteral("_partial"));
    }
    return name;
}

void RunDumpSave(const DumpVariant& variant, bool partial) {
    const QString path = toolkit::ChooseFileToSave(
        toolkit::FileKind::MemoryImage, QString::fromLatin1(variant.saveFilter),
        QString::fromLatin1(variant.defaultSuffix),
        ProposedImageName(variant, toolkit::tk().wallClock(), partial),
        QString::fromLatin1(variant.saveTitle));
    if (path.isEmpty()) {
        return;
    }
    if (!toolkit::ConfirmOverwrite(path, QStringLiteral("Warning"),
                                   QString::fromLatin1(variant.overwriteQuestion))) {
        return;
    }
    QString reason;
    switch (SaveDump(path, &reason)) {
        case SaveResult::Saved:
            break;
        case SaveResult::OpenFailed:
            toolkit::ShowError(QStringLiteral("Can't open output file"));
            break;
        case SaveResult::WriteFailed:
            toolkit::ShowError(QStringLiteral("Can't write output file (%1). The dump is still "
                                              "there to be saved again.")
                                   .arg(reason));
            break;
    }
}
