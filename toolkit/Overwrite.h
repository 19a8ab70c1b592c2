#pragma once

// The question asked before a file is overwritten.

#include <QString>

namespace toolkit {

// True when `path` may be written: no file of that name exists, or the operator answered
// Yes to `text` asked under `title` with the buttons Yes and No.
bool ConfirmOverwrite(const QString& path, const QString& title = QStringLiteral("Warning"),
                      const QString& text = QStringLiteral("File exists. Overwrite?"));

}  // namespace toolkit
