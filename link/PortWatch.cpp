/*
 * Follows one name's existence and turns it into absent and present signals: watch() stores the
 * name and resets the state, and both a 250 ms timer and changes in the name's folder run look().
 * look() compares existence with the remembered state, so each change is signalled once however
 * often it runs.
 */
#include "link/PortWatch.h"

#include <QFileInfo>

PortWatch::PortWatch(QObject* parent) : QObject(parent) {
    tick_.setInterval(250);
    connect(&tick_, &QTimer::timeout, this, &PortWatch::look);
    connect(&folder_, &QFileSystemWatcher::directoryChanged, this, &PortWatch::look);
}

bool PortWatch::Exists(const QString& name) {
    // A link counts only while the device it leads to is there.
    return !name.isEmpty() && QFileInfo::exists(name);
}

void PortWatch::watch(const QString& name) {
    stop();
    name_ = name;
    state_ = State::Unknown;
    const QString folder = QFileInfo(name).absolutePath();
    // A folder that does not exist is not watched, and the timer alone notices changes.
    if (QFileInfo(folder).isDir()) {
        folder_.addPath(folder);
    }
    tick_.start();
    // Reported from the event loop, never from inside this call.
    QTimer::singleShot(0, this, &PortWatch::look);
}

void PortWatch::stop() {
    tick_.stop();
    if (!folder_.directories().isEmpty()) {
        folder_.removePaths(folder_.directories());
    }
    name_.clear();
    state_ = State::Unknown;
}

void PortWatch::look() {
    if (name_.isEmpty()) {
        return;
    }
    // A name that exists while the state is Unknown or Back signals nothing; only a return after
    // Missing signals present.
    if (!Exists(name_)) {
        if (state_ != State::Missing) {
            state_ = State::Missing;
            emit absent();
        }
    } else if (state_ == State::Missing) {
        state_ = State::Back;
        emit present();
    }
}
