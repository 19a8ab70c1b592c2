#pragma once

// Text made safe for HTML element content: markup characters become entities, and control
// characters (a CR or LF from a printer's answer among them) become visible \xNN marks,
// so nothing in the text can start a tag or a line.

#include <QString>

namespace toolkit {

QString HtmlText(const QString& text);

}  // namespace toolkit
