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

QString MarkLineBreaks(const QString& line) {
    const auto isMarked = [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; };
    if (std::none_of(line.begin(), line.end(), isMarked)) {
        return line;  // shared, not copied: the common case costs one scan
    }
    QString marked = line;
    for (QChar& c : marked) {
        if (c == u'\r') {
            c = QChar(CrMark);
        } else if (c == u'\n') {
            c = QChar(LfMark);
        } else if (c == u'\0') {
            c = QChar(NulMark);
        }
    }
    return marked;
}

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
    QByteArray bytes(2 * qsizetype(end - start), Qt::Uninitialized);
    char* out = bytes.data();
    const QChar* chars = text.constData();
    for (int i = start; i < end; ++i) {
        const char16_t c = chars[i].unicode();
        const int byte = c < 0x80 ? int(c) : Cp1251ByteOf(c);
        if (byte >= 0 && c != u'\r' && c != u'\n') {
            *out++ = static_cast<char>(byte);
            continue;
        }
        if (c == CrMark || c == LfMark || c == NulMark) {
            *out++ = c == CrMark ? '\r' : c == LfMark ? '\n' : '\0';
        } else if (c == u'\r' && i + 1 < end && chars[i + 1] == u'\n') {
            *out++ = '\r';
            *out++ = '\n';
            ++i;
        } else if (c == u'\r' && i + 1 == end && i + 1 < size && chars[i + 1] == u'\n') {
            *out++ = '\r';  // the selection ends between a stored CR and its LF
        } else if (c == u'\n' && i == start && i > 0 && chars[i - 1] == u'\r') {
            *out++ = '\n';  // the selection starts between a stored CR and its LF
        } else if (IsBreak(QChar(c))) {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            // No Windows-1251 byte: one '?', a surrogate pair included.
            if (QChar::isHighSurrogate(c) && i + 1 < end && chars[i + 1].isLowSurrogate()) {
                ++i;
            }
            *out++ = '?';
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

}  // namespace toolkit
