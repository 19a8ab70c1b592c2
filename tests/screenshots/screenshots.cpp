// Renders each window against the simulated printer, offscreen, into small PNG files for
// the operator's pages (docs/operator.md): the main window with a coloured log, the command dialog,
// the status dialog, a memory reader in the middle of a read, the binary journal reader, the
// journal window after a check, and the station waiting, running, and after a pass and a failure.
//
//     screenshots OUTPUT_FOLDER
//
// Run through tools/screenshots, which builds it and sets the platform and the folders.

#include "app/CommandFrm.h"
#include "app/ResultsLogView.h"
#include "app/StationForm.h"
#include "app/TestForm.h"
#include "app/VerdictPanel.h"
#include "app/Windows.h"
#include "journal/Journal.h"
#include "journal/JournalAuditForm.h"
#include "link/LinkState.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "link/StatusDlg.h"
#include "readers/DumpForms.h"
#include "readers/ReadKlenBin.h"
#include "sim/Simulator.h"
#include "state/AppState.h"
#include "state/Windows.h"
#include "support/ScriptedToolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

QString OutputFolder;
int Failures = 0;

// A palette image at the highest compression: a window's few colours fit 256 entries and
// the file stays a few tens of kilobytes.
void Save(QWidget* window, const QString& name) {
    QApplication::processEvents();
    const QImage image = window->grab().toImage().convertToFormat(
        QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    const QString path = QDir(OutputFolder).filePath(name + QStringLiteral(".png"));
    QImageWriter writer(path, "png");
    writer.setQuality(0);  // the PNG writer's strongest compression
    if (!writer.write(image)) {
        std::fprintf(stderr, "screenshots: %s: %s\n", qPrintable(path),
                     qPrintable(writer.errorString()));
        ++Failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Calls `act` once `ready` holds, from the event loop a running operation keeps turning
// (the exchange waits in it), so the window is caught in the middle of its work.
void WhenReady(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
        if (ready()) {
            timer->stop();
            timer->deleteLater();
            act();
        }
    });
    timer->start();
}

void MainWindow() {
    TestForm->resize(860, 520);
    TestForm->ShowTimesM->setChecked(true);
    TestForm->ScrMemo->setPlainText(QStringLiteral(
        "@Serial numbers and the clock\n45,Hello\n+1;91,QX000100\n48,Refused\n^Check the "
        "paper\n#800\n74\n"));
    // The editor caught during the wait line, which it marks as the line being executed.
    WhenReady([] { return TestForm->ScrMemo->executingLine() == 5; },
              [] {
                  TestForm->MemoPages->setCurrentIndex(0);
                  QEventLoop settle;
                  QTimer::singleShot(100, &settle, &QEventLoop::quit);
                  settle.exec();
                  Save(TestForm, QStringLiteral("script-editor"));
                  TestForm->MemoPages->setCurrentIndex(1);
              });
    TestForm->ExecuteBt->click();
    TestForm->MemoPages->setCurrentIndex(1);
    Save(TestForm, QStringLiteral("main-window"));
}

void CommandDialog() {
    CommandFrm->CmdBox->setText(QStringLiteral("90"));
    CommandFrm->DataBox->setText(QStringLiteral("Test\\tdata"));
    CommandFrm->show();
    CommandFrm->ExecuteBt->click();
    Save(CommandFrm, QStringLiteral("command-dialog"));
    CommandFrm->hide();
}

void StatusDialog() {
    const std::uint8_t bytes[6] = {0xA0, 0x82, 0x80, 0x88, 0x80, 0x80};
    std::copy(std::begin(bytes), std::end(bytes), StatusBytes);
    StatusDlg->show();
    Save(StatusDlg, QStringLiteral("status-dialog"));
    StatusDlg->hide();
}

// The readers run on a line paced at its real speed, so that they are caught mid-read.
void MemoryReader(fpsim::Simulator& sim) {
    sim.setPacing(true);
    CodeForm->show();
    WhenReady([] { return CodeForm->PrgBar->value() >= 40; },
              [] {
                  Save(CodeForm, QStringLiteral("memory-reader"));
                  CodeForm->CancelBt->click();
              });
    CodeForm->ReadBt->click();
    CodeForm->hide();
    sim.setPacing(false);
}

void BinaryJournalReader(fpsim::Simulator& sim, toolkit::ScriptedToolkit& tk,
                         const QTemporaryDir& scratch) {
    sim.setPacing(true);
    tk.queueFileName(scratch.filePath(QStringLiteral("journal.bin")));
    ReadKlenFrm->AddrEdit->setText(QStringLiteral("0"));
    ReadKlenFrm->show();
    QElapsedTimer started;
    started.start();
    WhenReady([started] { return started.elapsed() > 1500; },
              [] {
                  Save(ReadKlenFrm, QStringLiteral("binary-journal-reader"));
                  ReadKlenFrm->CancelBt->click();
              });
    ReadKlenFrm->StartBt->click();
    ReadKlenFrm->hide();
    sim.setPacing(false);
}

void JournalWindow() {
    JournalForm->show();
    JournalForm->InputBox->setText(QStringLiteral("Z2"));
    JournalForm->ReadBt->click();
    JournalForm->JnlData->selectAll();
    JournalForm->ShaBt->click();
    Save(JournalForm, QStringLiteral("journal-read"));
    JournalForm->CheckBt->click();
    Save(JournalForm, QStringLiteral("journal-check"));
    JournalForm->AuditBt->click();
    if (auto* audit = JournalForm->findChild<TJournalAuditForm*>()) {
        audit->StartBt->click();
        Save(audit, QStringLiteral("journal-audit"));
        audit->hide();
    }
    JournalForm->hide();
}

// Turns the event loop until `done` holds or `ms` have passed.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return done();
}

// The station in its states: waiting for a printer, running, a pass and a failure.
void Station(fpsim::Simulator& sim, QTemporaryDir& scratch) {
    const QString path = scratch.filePath(QStringLiteral("line-3.inp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("@Line 3 final test\n+1;46,label 004711\n74\n48,check\n") < 0) {
        ++Failures;
        return;
    }
    file.close();
    TestForm->LoadScriptFile(path);
    // The printer goes; the station waits for the next one.
    TestForm->ConnectBt->click();
    sim.setPresent(false);
    TestForm->StationM->trigger();
    TStationForm* station = TestForm->findChild<TStationForm*>();
    if (!station) {
        std::fprintf(stderr, "screenshots: the station did not open\n");
        ++Failures;
        return;
    }
    station->resize(900, 620);
    Save(station, QStringLiteral("station-waiting"));

    auto test = [&](const QString& unit, bool failing, const QString& name) {
        sim.setErrorCommand(48, failing);
        sim.setAnswerDelay(250);
        // As a barcode scanner types: the identity, then Enter.
        station->UnitEd->setText(unit);
        emit station->UnitEd->returnPressed();
        const int tested = station->day().tested();
        if (name == QLatin1String("station-pass")) {
            WhenReady(
                [station] { return station->machine().phase() == StationMachine::Phase::Running; },
                [station] { Save(station, QStringLiteral("station-running")); });
        }
        sim.setPresent(true);
        if (!WaitUntil([&] { return station->day().tested() > tested; }, 20000)) {
            std::fprintf(stderr, "screenshots: the station did not test %s\n", qPrintable(unit));
            ++Failures;
            return;
        }
        sim.setAnswerDelay(0);
        Save(station, name);
        sim.setPresent(false);
        WaitUntil([&] { return station->machine().phase() == StationMachine::Phase::Waiting; },
                  5000);
    };
    test(QStringLiteral("QT410-00815"), false, QStringLiteral("station-pass"));
    test(QStringLiteral("QT410-00816"), true, QStringLiteral("station-fail"));
    station->close();
    sim.setPresent(true);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER\n");
        return 64;
    }
    OutputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(OutputFolder);
    QTemporaryDir scratch;

    // Message boxes are answered at once (OK, No) so that nothing waits for a hand.
    toolkit::ScriptedToolkit tk(toolkit::ScriptedToolkit::Clock::Real);
    toolkit::install(&tk);
    SerialDevice device;
    InstallPortDevice(&device);

    fpsim::Options options;
    options.publish = true;
    options.journal.lines = 300;
    options.journal.alteredZ = 3;
    fpsim::Simulator sim(options);
    sim.setErrorCommand(48);
    sim.setRawJournalSize(65536);
    sim.setJournal(options.journal);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "screenshots: the simulated printer did not start: %s\n",
                     qPrintable(error));
        return 1;
    }

    CreateWindows();
    TestForm->show();
    // The simulated printer is the last port listed; connect as the operator does.
    TestForm->PortNum->setCurrentIndex(TestForm->PortNum->count() - 1);
    TestForm->SpeedBox->setCurrentText(QStringLiteral("115200"));
    TestForm->ConnectBt->click();
    if (!Connected) {
        std::fprintf(stderr, "screenshots: could not connect to the simulated printer\n");
        return 1;
    }

    MainWindow();
    CommandDialog();
    StatusDialog();
    MemoryReader(sim);
    BinaryJournalReader(sim, tk, scratch);
    JournalWindow();
    Station(sim, scratch);

    TestForm->ScrMemo->document()->setModified(false);
    TestForm->close();
    DestroyWindows();
    ClosePort();
    InstallPortDevice(nullptr);
    toolkit::install(nullptr);
    return Failures == 0 ? 0 : 1;
}
