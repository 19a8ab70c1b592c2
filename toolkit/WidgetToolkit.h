#pragma once

#include "toolkit/SystemToolkit.h"

namespace toolkit {

// The application's toolkit: message boxes are modal QMessageBoxes without an icon;
// file dialogs are QFileDialogs.
class WidgetToolkit : public SystemToolkit {
public:
    Answer messageBox(const QString& text, const QString& title, Buttons buttons) override;
    QString openFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileNameTitled(const QString& title, const QString& directory,
                               const QString& filter, const QString& defaultSuffix) override;
};

}  // namespace toolkit
