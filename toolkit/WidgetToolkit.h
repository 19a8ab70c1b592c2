#pragma once

#include "toolkit/SystemToolkit.h"

namespace toolkit {

// The application's toolkit: message boxes are modal QMessageBoxes without an icon.
class WidgetToolkit : public SystemToolkit {
public:
    Answer messageBox(const QString& text, const QString& title, Buttons buttons) override;
};

}  // namespace toolkit
