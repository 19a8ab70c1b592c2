#pragma once

// Widening a selection of a view's text to the whole lines it touches.

#include <QString>

namespace toolkit {

struct TextSelection {
    int start = 0;
    int length = 0;
};

// Widens a selection of `text` (lines ended by CR LF, positions counting CR and LF) to
// whole lines: it then starts at the start of its first line and ends with the LF that
// ends its last line, or at the end of the text. A selection start below 2 counts as 0.
// An empty selection comes back unchanged; one reaching past the text is first cut to
// the text.
TextSelection WidenToWholeLines(const QString& text, int start, int length);

}  // namespace toolkit
