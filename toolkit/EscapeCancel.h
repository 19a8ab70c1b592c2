#pragma once

// Escape presses a window's Cancel button while that button is enabled (and, when given,
// while `active` says so). Otherwise Escape does what it did before: a dialog closes, a
// main window ignores it.

#include <functional>

class QAbstractButton;
class QWidget;

void BindEscapeToCancel(QWidget* window, QAbstractButton* cancel,
                        std::function<bool()> active = nullptr);
