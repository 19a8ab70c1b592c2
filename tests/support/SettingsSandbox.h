#pragma once

// The user's settings of a test program kept in a temporary folder of its own, and emptied
// before each test.

#include <QTemporaryDir>

// A test class derives from this beside QObject, and calls setUpSettings() from its
// initTestCase() and clearSettings() from its init().
class SettingsSandbox {
protected:
    void setUpSettings();
    void clearSettings();

private:
    QTemporaryDir configDir_;
};
