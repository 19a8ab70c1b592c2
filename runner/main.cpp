// tarvik-run: runs a script against the printer without the window.

#include "runner/Runner.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik-run"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return runner::RunTarvik(arguments);
}
