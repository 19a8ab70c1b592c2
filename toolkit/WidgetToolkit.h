#pragma once

#include "toolkit/SystemToolkit.h"

namespace toolkit {

// The application's toolkit: message boxes are modal QMessageBoxes without an icon;
// file dialogs are QFileDialogs. Before anything that waits or asks the operator, every
// line view shows the lines it still holds back, so the screen is up to date while the
// run stands still.
class WidgetToolkit : public SystemToolkit {
public:
    void sleepMs(int ms) override;
    void waitMs(int ms) override;
    Answer messageBox(const QString& text, const QString& title, Buttons buttons) override;
    QString openFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
};

}  // namespace toolkit
