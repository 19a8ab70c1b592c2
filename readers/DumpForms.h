#pragma once

// The code memory and fiscal memory windows: twins over one form, TDumpForm, that differ
// only in the DumpVariant they are built with. Each reads its memory into the shared dump
// buffer, shows it as a hexadecimal view and saves it as a raw image.

#include "readers/CodeRead.h"
#include "readers/ImageCompare.h"
#include "state/MainWindowHooks.h"
#include "toolkit/LineView.h"
#include "toolkit/ScreenRate.h"
#include "toolkit/WindowGuard.h"

#include <QDialog>

class DumpVerifyPanel;
class QProgressBar;
class QPushButton;
class QWidget;

class TDumpForm : public QDialog, private DumpView {
    Q_OBJECT
public:
    TDumpForm(const DumpVariant& variant, QWidget* parent = nullptr);

    const DumpVariant& variant() const { return variant_; }

    QWidget* Panel1;
    LineView* FlashData;
    QPushButton* ReadBt;
    QPushButton* CancelBt;
    QPushButton* SaveBt;
    QProgressBar* PrgBar;
    // The image's length and digests after a read, and the comparison with a reference.
    DumpVerifyPanel* Verify;

    void FormShow();
    void ReadBtClick();
    void CancelBtClick();
    void SaveBtClick();

    // How the last read ended.
    DumpEnd lastEnd() const { return lastEnd_; }
    // The last read stored less than the whole memory (cancelled or ended early).
    bool partial() const { return IsPartialDump(lastEnd_); }

    // Escape closes the window like its close box: held back while a read runs.
    void reject() override;

signals:
    // A read starts, and has ended (lastEnd() says how): the main window records it.
    void readStarted();
    void readEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setButtons(bool read, bool cancel, bool save) override;
    void clearView() override;
    void appendLine(const char* line) override;
    void setProgress(int value) override;
    void setProgressBytes(std::int64_t done, std::int64_t total) override;
    void showStatus() override;
    bool closing() const override;
    // Puts the lines and the progress of the read on the view and the bar: at screen rate,
    // or now with `force`.
    void showProgress(bool force);

    const DumpVariant& variant_;
    WindowGuard* guard_;
    DumpEnd lastEnd_ = DumpEnd::AllBlocks;
    // What the last read expected, in bytes; its time runs on the main window's panel.
    std::int64_t total_ = 0;
    MainElapsedClock clock_;
    // The progress last reported by the read, shown at screen rate as an answer comes: a
    // block every few milliseconds must not repaint the bar.
    int progressValue_ = 0;
    std::int64_t progressDone_ = 0;
    bool progressBytesKnown_ = false;
    toolkit::ScreenRate progressRate_;
};

class TCodeForm : public TDumpForm {
    Q_OBJECT
public:
    explicit TCodeForm(QWidget* parent = nullptr) : TDumpForm(CodeMemoryDump, parent) {}
};

class TMemForm : public TDumpForm {
    Q_OBJECT
public:
    explicit TMemForm(QWidget* parent = nullptr) : TDumpForm(FiscalMemoryDump, parent) {}
};
