/*
 * Widens a character range of a text to whole lines by scanning back to the previous LF and
 * forward to the next one.
 */
#include "toolkit/LineSelection.h"

#include <algorithm>

namespace toolkit {

TextSelection WidenToWholeLines(const QString& text, int start, int length) {
    const int size = static_cast<int>(text.size());
    start = std::clamp(start, 0, size);
    length = std::min(length, size - start);
    if (length <= 0) {
        return {start, std::max(length, 0)};
    }
    const QChar lf(u'\n');
    const int s = start;
    int first = 0;
    if (s >= 2) {
        first = s;
        while (first > 0 && text[first - 1] != lf) {
            --first;
        }
    }
    // Example: in ab CR LF cd CR LF, start 5 with length 1 goes back to first 4 and forward to {4,
    // 4}, which is cd with its CR LF.
    int len = length + (s - first);
    int e = first + len - 1;
    while (e < size - 1 && text[e] != lf) {
        ++e;
        ++len;
    }
    return {first, len};
}

}  // namespace toolkit
