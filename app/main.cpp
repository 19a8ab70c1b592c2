#include "app/TestForm.h"
#include "app/Windows.h"
#include "link/LinkTrace.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "state/Windows.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QCommandLineParser>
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

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tests and services a fiscal printer."));
    parser.addHelpOption();
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Append every frame sent and every byte received to FILE, in the "
                       "simulated printer's trace format."),
        QStringLiteral("FILE"));
    parser.addOption(traceOption);
    parser.process(app);
    if (parser.isSet(traceOption)) {
        QString error;
        if (!StartLinkTrace(parser.value(traceOption), &error)) {
            // The tool still works without its trace; the operator is told why there is none.
            toolkit::ShowError(error);
        }
    }

    try {
        CreateWindows();
        TestForm->show();
        const int result = QApplication::exec();
        DestroyWindows();
        InstallPortDevice(nullptr);
        StopLinkTrace();
        return result;
    } catch (const std::exception& e) {
        toolkit::ShowError(QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
