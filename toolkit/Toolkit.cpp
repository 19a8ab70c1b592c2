#include "toolkit/Toolkit.h"

#include "toolkit/SystemToolkit.h"

namespace toolkit {

namespace {
Toolkit* installed = nullptr;
}

Toolkit& tk() {
    if (installed) {
        return *installed;
    }
    return defaultToolkit();
}

void install(Toolkit* toolkit) {
    installed = toolkit;
}

void ShowError(const QString& text) {
    tk().messageBox(text, QStringLiteral("Error"), Buttons::Ok);
}

bool AskError(const QString& text) {
    return tk().messageBox(text, QStringLiteral("Error"), Buttons::YesNo) == Answer::Yes;
}

}  // namespace toolkit
