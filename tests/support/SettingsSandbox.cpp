// The user's settings of a test program kept in a temporary folder of its own.

#include "support/SettingsSandbox.h"

#include "link/SerialPort.h"

#include <QSettings>
#include <QtTest>

void SettingsSandbox::setUpSettings() {
    QVERIFY(configDir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_.path());
}

void SettingsSandbox::clearSettings() {
    OpenSettingsStore()->clear();
}
