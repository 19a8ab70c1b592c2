#include "app/CommandFrm.h"
#include "app/TestForm.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "link/StatusDlg.h"
#include "readers/DumpForms.h"
#include "readers/ReadKlenBin.h"
#include "state/Windows.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <exception>

namespace {

// An exception that escapes an event handler is shown to the operator and the
// application goes on, instead of unwinding through the event loop.
class TarvikApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            toolkit::ShowError(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            toolkit::ShowError(QStringLiteral("Unexpected error"));
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    TarvikApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    toolkit::WidgetToolkit widgetToolkit;
    toolkit::install(&widgetToolkit);
    SerialDevice serialDevice;
    InstallPortDevice(&serialDevice);

    try {
        // The windows, in their fixed order; the first is the main window.
        TestForm = new TTestForm;
        CommandFrm = new TCommandFrm;
        StatusDlg = new TStatusDlg;
        CodeForm = new TCodeForm;
        MemForm = new TMemForm;
        ReadKlenFrm = new TReadKlenFrm;
        TestForm->show();
        const int result = QApplication::exec();
        delete ReadKlenFrm;
        ReadKlenFrm = nullptr;
        delete MemForm;
        MemForm = nullptr;
        delete CodeForm;
        CodeForm = nullptr;
        delete StatusDlg;
        StatusDlg = nullptr;
        delete CommandFrm;
        CommandFrm = nullptr;
        delete TestForm;
        TestForm = nullptr;
        InstallPortDevice(nullptr);
        return result;
    } catch (const std::exception& e) {
        toolkit::ShowError(QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
