/*
 * Runs a memory dump from the command line by being the DumpView that ReadDump drives. The drawing
 * callbacks do nothing, showStatus reports a refused block through the session, and closing lets a
 * stop or a lost link end the read. prepare picks the memory and loads any reference before the
 * printer is touched. run reads, saves the image, prints its digests and the comparison, sets the
 * status, adds one JUnit case and leaves DumpJson in the summary details.
 */
#include "runner/DumpMode.h"

#include "link/LinkState.h"
#include "runner/ConsoleText.h"
#include "runner/Verdict.h"
#include "state/AppState.h"

#include <QJsonArray>

namespace runner {

int DumpExitStatus(DumpEnd end, const ImageComparison* comparison) {
    // Every end but AllBlocks gives 2, a partial image included. Without a comparison the result
    // is never 1.
    if (end != DumpEnd::AllBlocks) {
        return ExitLinkFailed;
    }
    return comparison && !comparison->equal() ? ExitCommandFailed : ExitPassed;
}

QJsonObject DumpJson(const QString& memory, const ImageDigests& digests, bool partial,
                     const QString& referencePath, const ImageComparison* comparison) {
    QJsonObject o;
    o.insert(QStringLiteral("memory"), memory);
    o.insert(QStringLiteral("length"), digests.length);
    o.insert(QStringLiteral("sha256"), QString::fromLatin1(digests.sha256));
    o.insert(QStringLiteral("crc32"), QString::fromLatin1(Crc32Text(digests.crc32)));
    o.insert(QStringLiteral("partial"), partial);
    if (comparison) {
        QJsonObject verify;
        verify.insert(QStringLiteral("reference"), referencePath);
        verify.insert(QStringLiteral("equal"), comparison->equal());
        verify.insert(QStringLiteral("differing_bytes"), comparison->differingBytes);
        QJsonArray first;
        for (const qint64 address : comparison->firstDifferences) {
            first.append(address);
        }
        verify.insert(QStringLiteral("first_differences"), first);
        verify.insert(QStringLiteral("reference_length"), comparison->referenceLength);
        o.insert(QStringLiteral("verify"), verify);
    }
    return o;
}

DumpRun::DumpRun(const RunOptions& options, std::FILE* out) : options_(options), out_(out) {}

bool DumpRun::prepare(RunSession& session, RunSummary&) {
    // Any value other than "code" selects the fiscal memory.
    variant_ = options_.dumpMemory == QLatin1String("code") ? &CodeMemoryDump : &FiscalMemoryDump;
    // The reference is read here, so a bad --verify fails with ExitUsage before anything is read
    // from the printer.
    if (!options_.verifyPath.isEmpty()) {
        QString error;
        if (!ReadReferenceImage(options_.verifyPath, &reference_, &error)) {
            session.setupFailed(QStringLiteral("--verify: ") + error, ExitUsage);
            return false;
        }
    }
    return true;
}

QString DumpRun::subject(const RunSummary&) const {
    return QStringLiteral("%1 memory dump to %2%3")
        .arg(options_.dumpMemory, options_.outPath,
             options_.verifyPath.isEmpty()
                 ? QString()
                 : QStringLiteral(", checked against ") + options_.verifyPath);
}

void DumpRun::showStatus() {
    session_->printError(
        QStringLiteral("the printer refused the block: %1").arg(FlagsInWords(ErrorFlags)));
}

bool DumpRun::closing() const {
    // True when the session was stopped or the global Connected is false.
    return session_->stopped() || !Connected;
}

void DumpRun::print(const QByteArray& line, RunOutputs& outputs) {
    const LogText text(line);
    std::fputs(text.safeUtf8.constData(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    outputs.logLine(text);
}

void DumpRun::run(RunSession& session, RunOutputs& outputs, RunSummary& summary) {
    session_ = &session;
    const DumpEnd end = ReadDump(*variant_, *this);
    // Returns before saving, so a failed readiness check leaves no image file, no JUnit case and
    // no details.
    if (end == DumpEnd::CheckFailed) {
        session.printError(QStringLiteral("the printer is not ready: nothing was read"));
        session.raiseStatus(ExitLinkFailed);
        return;
    }
    // The image goes out as the window's Save writes it, partial or not; an image that
    // cannot be written leaves no earlier one to pass for it.
    QString reason;
    // Saving is tried for a partial image too. A failure sets ExitUsage, but the digests, the
    // comparison and the case still follow.
    if (SaveDump(options_.outPath, &reason, true) != SaveResult::Saved) {
        session.printError(QStringLiteral("cannot write %1: %2").arg(options_.outPath, reason));
        session.raiseStatus(ExitUsage);
    }
    const QByteArray image = DumpImage();
    const bool partial = IsPartialDump(end);
    const ImageDigests digests = DigestImage(image);
    QList<QByteArray> output;
    for (const QByteArray& line : ImageDigestLines(digests, end)) {
        print(line, outputs);
        output << line;
    }
    ImageComparison comparison;
    const bool verify = !options_.verifyPath.isEmpty();
    if (verify) {
        comparison = CompareImages(image, reference_);
        // The reference path is printed and logged but kept out of the case's output.
        print("Reference: " + options_.verifyPath.toLocal8Bit(), outputs);
        for (const QByteArray& line : ComparisonLines(comparison, end)) {
            print(line, outputs);
            output << line;
        }
    }
    // A run the user stopped is given ExitPassed here, whatever the dump's end.
    const int status =
        session.stopped() ? ExitPassed : DumpExitStatus(end, verify ? &comparison : nullptr);
    session.raiseStatus(status);

    CheckCase check;
    check.name = QStringLiteral("%1 memory").arg(options_.dumpMemory);
    check.failureType = QStringLiteral("image");
    // A partial image becomes an error case. A full image that differs from the reference becomes
    // a failure case whose message is its comparison lines joined by "; ".
    if (partial) {
        check.error = QString::fromLatin1("partial image: " + PartialImageReason(end));
    } else if (verify && !comparison.equal()) {
        check.failure =
            QString::fromLatin1(ComparisonLines(comparison, DumpEnd::AllBlocks).join("; "));
    }
    check.output = output;
    outputs.addCheckCase(check);
    summary.details = DumpJson(options_.dumpMemory, digests, partial, options_.verifyPath,
                               verify ? &comparison : nullptr);
}

}  // namespace runner
