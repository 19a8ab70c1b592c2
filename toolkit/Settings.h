#pragma once

// The application's settings store, shared by everything that remembers a choice.

#include <QSettings>
#include <memory>

namespace toolkit {

// The settings of organisation "VORSKA", application "VORSKA Tarvik"
// (~/.config/VORSKA/VORSKA Tarvik.conf).
std::unique_ptr<QSettings> OpenSettings();

}  // namespace toolkit
