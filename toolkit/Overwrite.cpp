/*
 * Asks the operator only when the path already exists; an absent file is writable at once.
 */
#include "toolkit/Overwrite.h"

#include "toolkit/Toolkit.h"

#include <QFileInfo>

namespace toolkit {

bool ConfirmOverwrite(const QString& path, const QString& title, const QString& text) {
    if (!QFileInfo::exists(path)) {
        return true;
    }
    return tk().messageBox(text, title, Buttons::YesNo) == Answer::Yes;
}

}  // namespace toolkit
