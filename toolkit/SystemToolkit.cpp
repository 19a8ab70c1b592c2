/*
 * Implements the toolkit without widgets, using real clocks, thread sleeps and the Qt event loop.
 * A message box prints "[title] text" to standard error and returns the unanswered default, and a
 * file dialog returns an empty path, which callers take as cancelled.
 */
#include "toolkit/SystemToolkit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace toolkit {

Answer SystemToolkit::messageBox(const QString& text, const QString& title, Buttons buttons) {
    std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(text));
    return UnansweredBox(buttons);
}

QString SystemToolkit::openFileName(const QString&, const QString&, const QString&) {
    return QString();
}

QString SystemToolkit::saveFileName(const QString&, const QString&, const QString&) {
    return QString();
}

void SystemToolkit::processEvents() {
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

void SystemToolkit::sleepMs(int ms) {
    if (ms > 0) {
        QThread::msleep(static_cast<unsigned long>(ms));
    }
}

void SystemToolkit::waitMs(int ms) {
    if (ms <= 0) {
        return;
    }
    // With no application object there is no event loop to run, so the wait becomes a plain sleep.
    if (!QCoreApplication::instance()) {
        sleepMs(ms);
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The precise timer keeps the wait close to `ms`, and the loop handles events until the single
    // shot quits it.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}

QDateTime SystemToolkit::wallClock() {
    return QDateTime::currentDateTime();
}

std::int64_t SystemToolkit::monotonicNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

SystemToolkit& defaultToolkit() {
    static SystemToolkit instance;
    return instance;
}

}  // namespace toolkit
