#pragma once

#include "toolkit/Toolkit.h"

namespace toolkit {

// Real clocks, real sleeps and the Qt event loop. Message boxes and file dialogs need
// widgets, which this layer does not link: a message goes to standard error and is
// answered No (OK, or Cancel to a question about unsaved changes); a file dialog is
// cancelled.
// The application replaces it with the widget toolkit.
class SystemToolkit : public Toolkit {
public:
    Answer messageBox(const QString& text, const QString& title, Buttons buttons) override;
    QString openFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileName(const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    void processEvents() override;
    void sleepMs(int ms) override;
    void waitMs(int ms) override;
    QDateTime wallClock() override;
    std::int64_t monotonicNs() override;
};

SystemToolkit& defaultToolkit();

}  // namespace toolkit
