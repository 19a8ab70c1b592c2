#include "app/TestForm.h"
#include "app/Windows.h"
#include "link/LinkTrace.h"
#include "link/SerialDevice.h"
#include "link/SerialPort.h"
#include "state/Windows.h"
#include "toolkit/FocusStyle.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Version.h"
#include "toolkit/WidgetToolkit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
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

const QCommandLineOption traceOption(
    QStringLiteral("trace"),
    QStringLiteral("Append every frame sent and every byte received to FILE, in the "
                   "simulated printer's trace format."),
    QStringLiteral("FILE"));

// The command line; the same for the look ahead without a display and the real reading.
void DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Tests and services a fiscal printer over a serial port: single "
                       "commands, command scripts, memory dumps and the electronic journal."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(traceOption);
}

void SetNames() {
    QCoreApplication::setApplicationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(toolkit::VersionText()));
}

// --help and --version print their text and end the program before any window system is
// needed, so that they work without a display (in a terminal over ssh, or when the manual
// page is made). The options the window system takes (-platform, -display, ...) are left
// for QApplication: single-dash words are read as long names here, so that "-reverse" is
// not taken for -r -e -v.
void AnswerTextOptions(int argc, char* argv[]) {
    QStringList arguments;
    for (int k = 0; k < argc; ++k) {
        arguments << QString::fromLocal8Bit(argv[k]);
    }
    QCommandLineParser parser;
    DescribeOptions(parser);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(arguments);  // errors are reported by the real reading below
    const bool help = parser.isSet(QStringLiteral("help"));
    if (!help && !parser.isSet(QStringLiteral("version"))) {
        return;
    }
    QCoreApplication app(argc, argv);
    SetNames();
    if (help) {
        parser.showHelp(0);
    }
    parser.showVersion();
}

}  // namespace

int main(int argc, char* argv[]) {
    AnswerTextOptions(argc, argv);
    TarvikApplication app(argc, argv);
    SetNames();
    QApplication::setStyle(new toolkit::FocusStyle);
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vorska.tarvik"));
    toolkit::WidgetToolkit widgetToolkit;
    toolkit::install(&widgetToolkit);
    SerialDevice serialDevice;
    InstallPortDevice(&serialDevice);

    QCommandLineParser parser;
    DescribeOptions(parser);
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
        const QString traceError = SyncLinkTrace();
        if (!traceError.isEmpty()) {
            std::fprintf(stderr, "tarvik: %s\n", qPrintable(traceError));
        }
        StopLinkTrace();
        return result;
    } catch (const std::exception& e) {
        toolkit::ShowError(QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
