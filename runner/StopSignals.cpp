/*
 * SIGINT and SIGTERM reach the event loop through a self-pipe: OnSignal writes the signal number
 * as one byte into a non-blocking pipe, and readPipe, run by the socket notifier, drains it and
 * emits the last number. The pipe and the first signal live in file-scope state every instance
 * shares. The constructor resets that state and installs the handlers only when the pipe was made;
 * the destructor restores the default actions before closing the pipe.
 */
#include "runner/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace runner {

namespace {

int pipeFds[2] = {-1, -1};
// Holds the first signal's number, not a count; 0 while none has come.
volatile sig_atomic_t signalsSeen = 0;

void OnSignal(int signal) {
    if (signalsSeen > 0) {
        // The second signal: the default action, which ends the program.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    signalsSeen = signal;
    // errno is saved because write() may change it under the code the signal interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void SetHandler(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Neither signal interrupts the other's handler: the count stays exact.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = flags;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    signalsSeen = 0;
    // Without the pipe no handler is installed: signals keep their default action and wakeFd()
    // gives -1.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    SetHandler(SIGINT, OnSignal, SA_RESTART);
    SetHandler(SIGTERM, OnSignal, SA_RESTART);
}

StopSignals::~StopSignals() {
    SetHandler(SIGINT, SIG_DFL, 0);
    SetHandler(SIGTERM, SIG_DFL, 0);
    delete notifier_;
    for (int& fd : pipeFds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

int StopSignals::wakeFd() {
    return pipeFds[0];
}

int StopSignals::pending() {
    return signalsSeen;
}

void StopSignals::readPipe() {
    unsigned char byte = 0;
    int last = 0;
    // Drains every queued byte; the non-blocking read ends the loop once the pipe is empty.
    while (::read(pipeFds[0], &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0) {
        emit stopRequested(last);
    }
}

}  // namespace runner
