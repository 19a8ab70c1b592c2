// tarvik-run: runs a script against the printer without the window.

#include "runner/Runner.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // The plain Unix event loop: it waits for timers to the microsecond, where the GLib one
    // rounds every wait to whole milliseconds, which on a fast line costs about a
    // millisecond per exchange (the pauses while a request leaves the port).
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik-run"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return runner::RunTarvik(arguments);
}
