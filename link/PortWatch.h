#pragma once

// Watches a port's name (a device path, or a stable name such as a /dev/serial/by-id link
// or a simulated printer's published link) for the device to go away or to come back,
// without holding up the caller: the folder's changes wake it at once, and a slow timer
// covers folders that cannot be watched and links whose target changes in place.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class PortWatch : public QObject {
    Q_OBJECT
public:
    explicit PortWatch(QObject* parent = nullptr);

    // Reports `absent()` each time `name` goes missing, and `present()` each time it exists
    // again after having been seen missing (a device that went away and came back, not one
    // still being taken down). Watching a name starts afresh.
    void watch(const QString& name);
    void stop();
    bool watching() const { return !name_.isEmpty(); }
    QString name() const { return name_; }
    // The name came back since it was last seen missing, and is there now.
    bool cameBack() const { return state_ == State::Back && Exists(name_); }

    static bool Exists(const QString& name);

signals:
    void absent();
    void present();

private:
    void look();

    enum class State { Unknown, Missing, Back };
    QString name_;
    State state_ = State::Unknown;
    QFileSystemWatcher folder_;
    QTimer tick_;
};
