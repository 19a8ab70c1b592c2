#include "toolkit/ViewBytes.h"

#include "toolkit/Cp1251.h"

#include <algorithm>

namespace toolkit {

namespace {

bool IsBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// How many positions the character at `i` takes (2 for CR LF kept as two characters
// and for a surrogate pair) and how many bytes it stands for.
struct Step {
    int positions;
    int bytes;
};
Step StepAt(const QString& text, int i) {
    const int size = static_cast<int>(text.size());
    const QChar c = text[i];
    if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') {
        return {2, 2};
    }
    if (IsBreak(c)) {
        return {1, 2};
    }
    if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
        return {2, 1};
    }
    return {1, 1};
}

}  // namespace

int ViewPosToByte(const QString& text, int pos) {
    const int size = static_cast<int>(text.size());
    pos = std::clamp(pos, 0, size);
    int byte = 0;
    int i = 0;
    while (i < pos) {
        const Step step = StepAt(text, i);
        if (step.positions == 2 && step.bytes == 2 && i + 1 == pos) {
            return byte + 1;  // between the CR and the LF of a stored CR LF
        }
        byte += step.bytes;
        i += step.positions;
    }
    return byte;
}

int ViewByteToPos(const QString& text, int byte) {
    const int size = static_cast<int>(text.size());
    if (byte <= 0) {
        return 0;
    }
    int at = 0;
    int i = 0;
    while (i < size) {
        const Step step = StepAt(text, i);
        if (step.positions == 2 && step.bytes == 2 && at + 1 == byte) {
            return i + 1;  // a stored CR LF: the LF has its own position
        }
        at += step.bytes;
        i += step.positions;
        if (at >= byte) {
            return i;
        }
    }
    return size;
}

QByteArray ViewBytes(const QString& text, int start, int end) {
    const int size = static_cast<int>(text.size());
    if (end < 0 || end > size) {
        end = size;
    }
    start = std::clamp(start, 0, end);
    QByteArray bytes;
    bytes.reserve(end - start + 16);
    int runStart = start;
    auto flushRun = [&](int runEnd) {
        if (runEnd > runStart) {
            bytes += ToCp1251(text.mid(runStart, runEnd - runStart));
        }
    };
    for (int i = start; i < end; ++i) {
        const QChar c = text[i];
        if (!IsBreak(c)) {
            continue;
        }
        flushRun(i);
        if (c == u'\r' && i + 1 < end && text[i + 1] == u'\n') {
            bytes += "\r\n";
            ++i;
        } else if (c == u'\r' && i + 1 == end && i + 1 < size && text[i + 1] == u'\n') {
            bytes += '\r';  // the selection ends between a stored CR and its LF
        } else if (c == u'\n' && i == start && i > 0 && text[i - 1] == u'\r') {
            bytes += '\n';  // the selection starts between a stored CR and its LF
        } else {
            bytes += "\r\n";
        }
        runStart = i + 1;
    }
    flushRun(end);
    return bytes;
}

}  // namespace toolkit
