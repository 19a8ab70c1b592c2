#pragma once

#include "toolkit/Toolkit.h"

namespace toolkit {

// Real clocks, real sleeps and the Qt event loop. Message boxes need widgets, which
// this layer does not link: it writes them to standard error and answers No (or OK).
// The application replaces it with the widget toolkit.
class SystemToolkit : public Toolkit {
public:
    Answer messageBox(const QString& text, const QString& title, Buttons buttons) override;
    void processEvents() override;
    void sleepMs(int ms) override;
    QDateTime wallClock() override;
    std::int64_t monotonicNs() override;
};

SystemToolkit& defaultToolkit();

}  // namespace toolkit
