#pragma once

// The memory dump mode of tarvik-run (--dump code|fiscal --out FILE [--verify REF]): the
// memory read as the window reads it, the image written as the window saves it, its
// length, SHA-256 and CRC-32 printed, and, with a reference, the comparison. One JUnit
// test case for the memory; the image's figures in the JSON summary.

#include "readers/CodeRead.h"
#include "readers/ImageCompare.h"
#include "runner/RunMode.h"

#include <QJsonObject>
#include <cstdio>

namespace runner {

// The exit status of a dump: 2 when the printer could not be read (the readiness check
// failed, or the image is partial), else 1 when it differs from the reference, else 0.
int DumpExitStatus(DumpEnd end, const ImageComparison* comparison);

// The image's figures for the JSON summary: "memory", "length", "sha256", "crc32",
// "partial", and with a reference "verify": "reference", "equal", "differing_bytes",
// "first_differences" (addresses), "reference_length".
QJsonObject DumpJson(const QString& memory, const ImageDigests& digests, bool partial,
                     const QString& referencePath, const ImageComparison* comparison);

class DumpRun : public RunMode, private DumpView {
public:
    DumpRun(const RunOptions& options, std::FILE* out);
    bool prepare(RunSession& session, RunSummary& summary) override;
    QString subject(const RunSummary& summary) const override;
    void run(RunSession& session, RunOutputs& outputs, RunSummary& summary) override;

private:
    void setButtons(bool, bool, bool) override {}
    void clearView() override {}
    void appendLine(const char*) override {}
    void setProgress(int) override {}
    void showStatus() override;
    bool closing() const override;
    void print(const QByteArray& line, RunOutputs& outputs);

    const RunOptions& options_;
    std::FILE* out_;
    const DumpVariant* variant_ = nullptr;
    QByteArray reference_;
    RunSession* session_ = nullptr;
};

}  // namespace runner
