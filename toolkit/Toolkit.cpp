/*
 * Keeps a pointer to the installed toolkit and falls back to the process-wide system toolkit when
 * none is installed. Also gives the answers that unanswered message boxes return.
 */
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

Answer UnansweredBox(Buttons buttons, Answer unsaved) {
    switch (buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::YesNo:
            return Answer::No;
        case Buttons::SaveDiscardCancel:
            // Leaves the switch, so the caller's `unsaved` answer (Cancel by default) is returned.
            break;
    }
    return unsaved;
}

void ShowError(const QString& text) {
    tk().messageBox(text, QStringLiteral("Error"), Buttons::Ok);
}

bool AskError(const QString& text) {
    return tk().messageBox(text, QStringLiteral("Error"), Buttons::YesNo) == Answer::Yes;
}

}  // namespace toolkit
